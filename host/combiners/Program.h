// From combiner state to a GLSL fragment program: the canonical key of everything that decides
// the generated code, and the generator, which works from the key alone (so equal keys always
// mean equal programs).
#pragma once

#include "host/combiners/State.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace combiners {

// Only 16-bit fields, so there is no padding and the bytes compare and hash as the state does.
// Everything that cannot influence the result is zero: stages past the active count, portions
// whose outputs are all discarded, variables no output needs, the sum clamp when the sum is
// not read, fog when its factor is not read, and units nothing reads.
struct KeyInput {
    uint16_t input;
    uint16_t mapping;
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

struct ProgramKey {
    uint16_t numStages;
    uint16_t colorSumClamp;
    uint16_t unitsRead;    // bit i: the program reads texture register i (or spare0's alpha, for 0)
    uint16_t unitsSampled; // bit i: unit i is read and enabled, so its texel is fetched
    uint16_t fogMode;      // 0 when the fog register's alpha is 1 (fog off, or alpha unused)
    KeyPortion stage[kMaxGeneralCombiners][2];
    KeyInput final[kFinalVariables];
};

static_assert(std::has_unique_object_representations_v<ProgramKey>,
              "ProgramKey is compared and hashed as bytes: it must have no padding");

ProgramKey MakeProgramKey(const CombinerState& state, const Environment& env);

bool operator==(const ProgramKey& a, const ProgramKey& b);
std::size_t HashKey(const ProgramKey& key);

struct KeyHasher {
    std::size_t operator()(const ProgramKey& key) const { return HashKey(key); }
};

// Uniform names the generated program uses.
inline constexpr const char* kConstantColorUniform[2] = {"ConstantColor0", "ConstantColor1"};
inline constexpr const char* kSamplerUniform[kMaxTextureUnits] = {
    "Texture0", "Texture1", "Texture2", "Texture3", "Texture4", "Texture5", "Texture6", "Texture7"};

// Desktop GLSL 1.10 reads the fixed-function built-ins; GLSL ES 3.00 reads what the ES layer's
// vertex shader passes on (host/gles/ShaderInterface.h). The arithmetic is the same.
enum class ShadingLanguage { Glsl110, GlslEs300 };

std::string GenerateFragmentProgram(const ProgramKey& key,
                                    ShadingLanguage language = ShadingLanguage::Glsl110);

} // namespace combiners
