#include "host/combiners/Trace.h"

#include "host/combiners/ProgramKey.h"

#include <algorithm>

namespace combiners {

namespace {

// The texel the source gives, or (0, 0, 0, 1) where it cannot say.
Rgba Texel(const TexelSource& texels, int unit, GLenum target, const float (&coord)[3],
           std::string& note) {
    Rgba texel;
    if (texels && texels(unit, target, coord, texel, note)) return texel;
    return {0, 0, 0, 1};
}

// The stages' sampler: each unit's lookup, where it looked and what it read, kept for the trace.
// (A named type rather than a lambda: its name is in the program's type information.)
struct Recorder {
    const TexelSource& texels;
    PixelTrace& t;
    Rgba operator()(int u, GLenum target, const Vec3& at) const {
        ShaderStageTrace& s = t.shaders.unit[u];
        s.target = target;
        s.lookup = at;
        const float coord[3] = {at[0], at[1], at[2]};
        s.read = Texel(texels, u, target, coord, t.note);
        return s.read;
    }
};

// Every unit's stage, its register into the combiners' inputs. The combiners' model reads a unit's
// texel only where a target is enabled; with the stages on every unit's register is its stage's, so
// the environment it is given has one enabled on each.
void TraceShaders(const TextureShaderState& shaders, const ShaderTextures& textures,
                  const TracedFragment& fragment, const TexelSource& texels, PixelTrace& t,
                  Environment& env) {
    const int units = std::min(env.textureUnits, kMaxTextureUnits);
    ShaderTrace& st = t.shaders;
    st.on = true;
    ShaderFragment f{};
    for (int u = 0; u < kMaxTextureUnits; ++u) {
        const float* c = fragment.texCoord[u];
        f.coord[u] = {c[0], c[1], c[2], fragment.q[u]};
    }
    f.depth = fragment.depth;
    const ShaderResult r = EvaluateTextureShaders(shaders, units, textures, f, Recorder{texels, t});
    for (int u = 0; u < units; ++u) {
        ShaderStageTrace& s = st.unit[u];
        s.operation = shaders.unit[u].operation;
        s.consistent = (r.consistent >> u) & 1;
        s.coord = f.coord[u];
        s.handsOn = s.consistent && ResultKind(shaders, u, textures) != 0;
        s.handedOn = r.handedOn[u];
        s.dot = r.dot[u];
        s.reg = r.texel[u];
        st.depthReplaced |= s.consistent && s.operation == GL_DOT_PRODUCT_DEPTH_REPLACE_NV;
        t.inputs.texel[u] = r.texel[u];
        if (UnitTarget(env, u) == 0) env.texture2D[u] = true;
    }
    st.culled = r.culled;
    st.depth = r.depth;
}

} // namespace

PixelTrace TracePixel(const CombinerState& state, const Environment& env,
                      const TextureShaderState& shaders, const ShaderTextures& textures,
                      const TracedFragment& fragment, const TexelSource& texels) {
    PixelTrace t{};
    RegisterInputs& in = t.inputs;
    in.primary = fragment.primary;
    in.secondary = fragment.secondary;
    for (Rgba& texel : in.texel)
        texel = {0, 0, 0, 1};
    Environment combinersEnv = env;
    if (shaders.enabled) {
        TraceShaders(shaders, textures, fragment, texels, t, combinersEnv);
    } else {
        for (int u = 0; u < std::min(env.textureUnits, kMaxTextureUnits); ++u)
            if (const GLenum target = UnitTarget(env, u))
                in.texel[u] = Texel(texels, u, target, fragment.texCoord[u], t.note);
    }
    if (MakeProgramKey(state, env).fogMode != 0) t.note += "The fog factor is taken as 1. ";
    in.fogColor = {0, 0, 0, 0};
    in.fogFactor = 1.0f;
    t.result = EvaluateReference(state, combinersEnv, in, &t.steps);
    return t;
}

PixelTrace TracePixel(const CombinerState& state, const Environment& env,
                      const TracedFragment& fragment, const TexelSource& texels) {
    return TracePixel(state, env, InitialTextureShaderState(), ShaderTextures{}, fragment, texels);
}

} // namespace combiners
