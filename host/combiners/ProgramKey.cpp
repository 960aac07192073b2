#include "host/combiners/ProgramKey.h"

#include "host/combiners/TextureShader.h"

#include <algorithm>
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
    return key;
}

bool operator==(const ProgramKey& a, const ProgramKey& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::size_t HashKey(const ProgramKey& key) {
    // FNV-1a over the bytes; the key has no padding.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
    uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < sizeof key; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

} // namespace combiners
