#include "host/combiners/ProgramKey.h"

#include "host/combiners/TextureEnvironment.h"
#include "host/combiners/TextureShader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace combiners {

namespace {

uint16_t U16(GLenum e) {
    return static_cast<uint16_t>(e);
}

void Put(KeyInput& k, const InputSetting& in) {
    k = {U16(in.input), U16(in.mapping), U16(in.usage)};
}

// One portion as the key keeps it: the outputs always, the rest only where an output needs it.
KeyPortion KeyOf(const Portion& src) {
    const OutputSetting& o = src.output;
    KeyPortion k{};
    k.abOutput = U16(o.abOutput);
    k.cdOutput = U16(o.cdOutput);
    k.sumOutput = U16(o.sumOutput);
    // A portion with nothing kept stores just its three GL_DISCARD_NV outputs, so leftover inputs,
    // scale or bias cannot split equal programs into different keys.
    if (!Active(k)) return k;
    if (NeedsAB(k)) {
        Put(k.variable[0], src.variable[0]);
        Put(k.variable[1], src.variable[1]);
        k.abDotProduct = o.abDotProduct;
    }
    if (NeedsCD(k)) {
        Put(k.variable[2], src.variable[2]);
        Put(k.variable[3], src.variable[3]);
        k.cdDotProduct = o.cdDotProduct;
    }
    k.scale = U16(o.scale);
    k.bias = U16(o.bias);
    k.muxSum = o.sumOutput != GL_DISCARD_NV && o.muxSum;
    return k;
}

} // namespace

ProgramKey MakeProgramKey(const CombinerState& state, const Environment& env) {
    ProgramKey key;
    std::memset(&key, 0, sizeof key);
    key.numStages = U16(static_cast<GLenum>(state.numGeneralCombiners));
    for (int s = 0; s < state.numGeneralCombiners; ++s) {
        key.stage[s][0] = KeyOf(state.stage[s].rgb);
        key.stage[s][1] = KeyOf(state.stage[s].alpha);
    }

    // E and F matter only through their product.
    bool productRead = false;
    for (int v : {kFinalA, kFinalB, kFinalC, kFinalD})
        productRead |= state.final[v].input == GL_E_TIMES_F_NV;
    for (int v = 0; v < kFinalVariables; ++v)
        if (productRead || (v != kFinalE && v != kFinalF)) Put(key.final[v], state.final[v]);
    key.colorSumClamp = FinalReads(key, GL_SPARE0_PLUS_SECONDARY_COLOR_NV) && state.colorSumClamp;

    bool fogFactorRead = false;
    ForEachInput(key, [&](const KeyInput& in, int stage) {
        const int unit = TextureUnitIndex(in.input, kMaxTextureUnits);
        if (unit >= 0) key.unitsRead |= U16(1u << unit);
        // spare0 starts with texture 0's alpha.
        if (in.input == GL_SPARE0_NV && in.usage == GL_ALPHA) key.unitsRead |= 1;
        if (in.input == GL_FOG && in.usage == GL_ALPHA) fogFactorRead = true;
        const bool constant =
            in.input == GL_CONSTANT_COLOR0_NV || in.input == GL_CONSTANT_COLOR1_NV;
        if (constant && stage >= 0 && state.perStageConstants) key.perStageConstants = 1;
    });
    for (int s = 0; s < key.numStages; ++s)
        for (const KeyPortion& p : key.stage[s])
            if (p.muxSum) key.unitsRead |= 1; // the mux tests spare0's alpha
    for (int unit = 0; unit < env.textureUnits && unit < kMaxTextureUnits; ++unit) {
        const GLenum target = UnitTarget(env, unit);
        if (!(key.unitsRead & (1u << unit)) || target == 0) continue;
        key.unitsSampled |= U16(1u << unit);
        key.target[unit] = U16(target);
    }
    key.fogMode = fogFactorRead && env.fog ? U16(env.fogMode) : 0;
    key.precision = static_cast<uint16_t>(env.precision);
    key.divideByQ = env.divideByQ && key.unitsSampled ? 1 : 0;
    return key;
}

ProgramKey MakeProgramKey(const CombinerState& state, const Environment& env,
                          const TextureShaderState& shaders, const ShaderTextures& textures) {
    ProgramKey key = MakeProgramKey(state, env);
    if (!shaders.enabled) return key;
    key.textureShaders = 1;
    key.unitsSampled = 0;
    std::memset(key.target, 0, sizeof key.target);
    const int units = std::min(env.textureUnits, kMaxTextureUnits);
    const unsigned consistent = ConsistentStages(shaders, units, textures);
    for (int i = 0; i < units; ++i) {
        if (!(consistent & (1u << i))) continue;
        const ShaderUnit& u = shaders.unit[i];
        const ShaderOperationWord& w = ShaderOperationOf(u.operation);
        KeyShader& k = key.shader[i];
        k.operation = U16(u.operation);
        if (w.target) {
            key.unitsSampled |= U16(1u << i);
            key.target[i] = U16(w.target);
            k.kind = U16(textures.Of(i, w.target).kind);
            k.code = U16(static_cast<unsigned>(textures.Of(i, w.target).code));
        }
        if (w.previousKinds) {
            const int p = static_cast<int>(u.previousInput - GL_TEXTURE0_ARB);
            k.previous = U16(p);
            k.previousKind = U16(ResultKind(shaders, p, textures));
            if ((w.dotProduct || DependsOnRgb(u.operation)) && k.previousKind == kUnsignedRgba)
                k.expand = u.dotProductMapping == GL_EXPAND_NORMAL_NV       ? 1
                           : u.dotProductMapping == GL_FORCE_BLUE_TO_ONE_NV ? 2
                                                                            : 0;
        }
        if (u.operation == GL_CULL_FRAGMENT_NV)
            for (int c = 0; c < 4; ++c)
                if (u.cullModes[c] == GL_LESS) k.cullLess |= U16(1u << c);
    }
    // The stages' projective lookups divide by q as the conventional ones do: only once q could
    // differ from 1.
    key.divideByQ = env.divideByQ && key.unitsSampled ? 1 : 0;
    return key;
}

ProgramKey MakeTextureEnvironmentKey(const Environment& env, const TextureShaderState& shaders,
                                     const ShaderTextures& textures,
                                     const TextureEnvironment& texEnv, bool colorSum) {
    // No combiner reads anything: the combiners' part stays zero.
    CombinerState none;
    std::memset(&none, 0, sizeof none);
    ProgramKey key = MakeProgramKey(none, env, shaders, textures);
    key.precision = 0; // the fixed function computes in floating point
    key.textureEnvironment = 1;
    key.colorSum = colorSum;
    key.fogMode = env.fog ? U16(env.fogMode) : 0;
    const int units = std::min(env.textureUnits, kMaxTextureUnits);
    for (int i = 0; i < units; ++i) {
        // A unit whose stage runs GL_NONE (or is inconsistent) is left out, as a disabled one is.
        if (key.shader[i].operation == GL_NONE) continue;
        const TexEnvUnit& u = texEnv.unit[i];
        KeyTexEnv& k = key.texEnv[i];
        k.mode = U16(u.mode);
        if (u.mode != GL_COMBINE) continue;
        for (int p = 0; p < 2; ++p) {
            if (p == 1 && u.combine[0] == GL_DOT3_RGBA) break;
            k.combine[p] = U16(u.combine[p]);
            k.scale[p] = static_cast<uint16_t>(u.scale[p]);
            const int args = u.combine[p] == GL_DOT3_RGB || u.combine[p] == GL_DOT3_RGBA
                                 ? 2
                                 : CombineArguments(u.combine[p]);
            for (int a = 0; a < args; ++a) {
                k.source[p][a] = U16(u.source[p][a]);
                k.operand[p][a] = U16(u.operand[p][a]);
            }
        }
    }
    return key;
}

namespace {

// Without the texture environment its part is zero: it is neither compared nor hashed.
std::size_t KeyBytes(const ProgramKey& key) {
    return key.textureEnvironment ? sizeof key : offsetof(ProgramKey, textureEnvironment);
}

} // namespace

bool operator==(const ProgramKey& a, const ProgramKey& b) {
    return a.textureEnvironment == b.textureEnvironment &&
           std::memcmp(&a, &b, KeyBytes(a)) == 0;
}

std::size_t HashKey(const ProgramKey& key) {
    // FNV-1a over the bytes; the key has no padding.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
    uint64_t h = 1469598103934665603ull;
    const std::size_t n = KeyBytes(key);
    for (std::size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

} // namespace combiners
