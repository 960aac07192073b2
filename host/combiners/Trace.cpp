#include "host/combiners/Trace.h"

#include "host/combiners/ProgramKey.h"

namespace combiners {

PixelTrace TracePixel(const CombinerState& state, const Environment& env,
                      const TracedFragment& fragment, const TexelSource& texels) {
    PixelTrace t{};
    RegisterInputs& in = t.inputs;
    in.primary = fragment.primary;
    in.secondary = fragment.secondary;
    for (int u = 0; u < kMaxTextureUnits; ++u) {
        in.texel[u] = {0, 0, 0, 1};
        const GLenum target = u < env.textureUnits ? UnitTarget(env, u) : 0;
        if (target == 0) continue;
        Rgba texel;
        if (texels && texels(u, target, fragment.texCoord[u], texel, t.note)) in.texel[u] = texel;
    }
    if (MakeProgramKey(state, env).fogMode != 0) t.note += "The fog factor is taken as 1. ";
    in.fogColor = {0, 0, 0, 0};
    in.fogFactor = 1.0f;
    t.result = EvaluateReference(state, env, in, &t.steps);
    return t;
}

} // namespace combiners
