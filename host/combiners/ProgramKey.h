// The canonical key of a fragment program: everything in the combiner state and the
// fixed-function state it reads that decides the generated code, and nothing else. Equal keys
// always mean equal programs, so the key is what the program cache looks up.
#pragma once

#include "host/combiners/State.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace combiners {

// Only 16-bit fields, so there is no padding and the bytes compare and hash as the state does.
// Everything that cannot influence the result is zero: stages past the active count, portions
// whose outputs are all discarded, variables no output needs, the sum clamp when the sum is
// not read, fog when its factor is not read, and units nothing reads.
struct KeyInput {
    uint16_t input;
    uint16_t mapping; // 0 for a variable the key leaves out
    uint16_t usage;
};

struct KeyPortion {
    KeyInput variable[kGeneralVariables];
    uint16_t abOutput;
    uint16_t cdOutput;
    uint16_t sumOutput;
    uint16_t scale;
    uint16_t bias;
    uint16_t abDotProduct;
    uint16_t cdDotProduct;
    uint16_t muxSum;
};

// One texture shader stage as the program computes it: an inconsistent one as GL_NONE, and of
// the rest only what its operation reads.
struct KeyShader {
    uint16_t operation;
    uint16_t previous;     // the unit of its previous texture input
    uint16_t previousKind; // that input's result kind (TexelKind), for a dot product
    uint16_t expand;       // an unsigned RGBA input, for a dot product or a dependent RGB
                           // lookup: 1 expanded, 2 its blue taken as 1, 0 as it is
    uint16_t cullLess;     // cull fragment: bit k set where coordinate k is tested with GL_LESS
    uint16_t kind;         // the kind of the texel it fetches
    uint16_t code;         // how its texture holds its texels (TexelCode), for decoding them
};

// One unit's conventional texture environment, for a program with the texture shaders on and
// the combiners off: zero for a unit it leaves out, and of the rest only what its mode reads.
struct KeyTexEnv {
    uint16_t mode;
    uint16_t combine[2];    // GL_COMBINE's functions, RGB and alpha (0 where DOT3_RGBA has both)
    uint16_t source[2][3];  // the arguments the functions read
    uint16_t operand[2][3];
    uint16_t scale[2];      // 1, 2 or 4
};

struct ProgramKey {
    uint16_t numStages;
    uint16_t colorSumClamp;
    uint16_t unitsRead;    // bit i: the program reads texture register i (or spare0's alpha, for 0)
    uint16_t unitsSampled; // bit i: unit i is read and enabled, so its texel is fetched
    uint16_t fogMode;      // 0 when the fog register's alpha is 1 (fog off, or alpha unused)
    uint16_t perStageConstants;        // 1 when the general stages read constants of their own
    uint16_t precision;                // the context's Precision
    uint16_t divideByQ;                // 1 when the lookups divide by q (q may differ from 1)
    uint16_t target[kMaxTextureUnits]; // the texture target each sampled unit fetches from
    KeyPortion stage[kMaxGeneralCombiners][2]; // [0] RGB, [1] alpha
    KeyInput final[kFinalVariables];           // by FinalVariable
    uint16_t textureShaders; // 1: the units' texels come from the texture shader stages
    KeyShader shader[kMaxTextureUnits];
    // 1: the stages feed the texture environment, the combiners play no part; the rest only then.
    uint16_t textureEnvironment;
    uint16_t colorSum; // the secondary colour is added after the environment
    KeyTexEnv texEnv[kMaxTextureUnits];
};

static_assert(std::has_unique_object_representations_v<ProgramKey>,
              "ProgramKey is compared and hashed as bytes: it must have no padding");

ProgramKey MakeProgramKey(const CombinerState& state, const Environment& env);
// The same with GL_TEXTURE_SHADER_NV's stages: where they are enabled they decide what each
// unit fetches, and from which target, in place of the units' enables.
struct TextureShaderState;
struct ShaderTextures;
ProgramKey MakeProgramKey(const CombinerState& state, const Environment& env,
                          const TextureShaderState& shaders, const ShaderTextures& textures);

// With GL_TEXTURE_SHADER_NV on and GL_REGISTER_COMBINERS_NV off: the stages and the units'
// texture environments, the colour sum (`colorSum`) and fog, as fixed-function GL does them.
struct TextureEnvironment;
ProgramKey MakeTextureEnvironmentKey(const Environment& env, const TextureShaderState& shaders,
                                     const ShaderTextures& textures,
                                     const TextureEnvironment& texEnv, bool colorSum);

bool operator==(const ProgramKey& a, const ProgramKey& b);
std::size_t HashKey(const ProgramKey& key);

struct KeyHasher {
    std::size_t operator()(const ProgramKey& key) const { return HashKey(key); }
};

// ---- What a key says is computed: the key is built with these and the generator reads them.

// A portion computes something when any of its outputs is kept.
inline bool Active(const KeyPortion& p) {
    return p.abOutput != GL_DISCARD_NV || p.cdOutput != GL_DISCARD_NV ||
           p.sumOutput != GL_DISCARD_NV;
}
// A * B feeds the AB output and the sum (or mux); C * D the CD output and the sum.
inline bool NeedsAB(const KeyPortion& p) {
    return p.abOutput != GL_DISCARD_NV || p.sumOutput != GL_DISCARD_NV;
}
inline bool NeedsCD(const KeyPortion& p) {
    return p.cdOutput != GL_DISCARD_NV || p.sumOutput != GL_DISCARD_NV;
}
inline bool NeedsVariable(const KeyPortion& p, int v) {
    return v < 2 ? NeedsAB(p) : NeedsCD(p);
}

inline bool FinalReads(const ProgramKey& key, GLenum reg) {
    for (const KeyInput& in : key.final)
        if (in.input == reg) return true;
    return false;
}

// Calls f(input, stage) for every variable the key keeps: those of the active stages that an
// output needs, then the final combiner's (stage -1).
template <typename F> void ForEachInput(const ProgramKey& key, F f) {
    for (int s = 0; s < key.numStages; ++s)
        for (const KeyPortion& p : key.stage[s]) {
            if (!Active(p)) continue;
            for (int v = 0; v < kGeneralVariables; ++v)
                if (NeedsVariable(p, v)) f(p.variable[v], s);
        }
    for (const KeyInput& in : key.final)
        if (in.mapping != 0) f(in, -1);
}

// Calls f(register) for every output of the active stages (DISCARD_NV included).
template <typename F> void ForEachOutput(const ProgramKey& key, F f) {
    for (int s = 0; s < key.numStages; ++s)
        for (const KeyPortion& p : key.stage[s])
            for (uint16_t out : {p.abOutput, p.cdOutput, p.sumOutput})
                f(static_cast<GLenum>(out));
}

} // namespace combiners
