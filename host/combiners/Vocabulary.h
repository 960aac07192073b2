// The extension's words, each named once: every register, input mapping, component usage,
// output scale and bias with its GL value, its !!RC1.0 word (which the page shows too), what
// the generated GLSL makes of it and what the CPU model does with it. The generator, the script
// writer, the state checks, the CPU model and the page (through the JSON the emulation sends)
// all read these tables; nothing else spells the words out.
#pragma once

#include "host/api/GLDefs.h"

#include <cstddef>

namespace combiners {

// A register (or, for the final combiner, a pseudo-register) a variable reads or an output
// writes.
struct RegisterWord {
    GLenum value;
    const char* glName;
    const char* word;  // !!RC1.0: "spare0", "tex1", "final_product", ...
    const char* local; // the generated program's name for it (a local or uniform); null for zero
    bool readable;     // a general or final variable may take it (textures: of existing units)
    bool writable;     // a general stage's output may go to it
    bool pseudo;       // only the final combiner's A to D read it, as RGB
};

// An input mapping: out = factor * clamp(x, below, above) + offset, where the clamps are only
// as the mapping has them. That form is what the generator writes (dropping what the range of x
// makes useless) and what the CPU model computes; `offset` is also the mapping's value at zero.
// In the hardware's steps of 1/255 the form is the same with `stepOffset` (the half is 128
// there, docs/combiner-arithmetic.md); an expand's result, which can pass the registers' range
// by one step, is held to -255 ... 255.
struct MappingWord {
    GLenum value;
    const char* glName;
    const char* word; // !!RC1.0, {} standing for the register: "unsigned({})", "-expand({})"
    float factor;
    float offset;
    int stepOffset;
    bool clampsBelow; // at 0
    bool clampsAbove; // at 1
    bool final;       // the final combiner accepts it too
    bool stepsHeld;   // in steps, the result is held to -255 ... 255
};

// A component usage: what a variable takes of its register.
struct UsageWord {
    GLenum value;
    const char* glName;
    const char* word;    // the !!RC1.0 suffix: "rgb", "a", "b"
    const char* swizzle; // GLSL: ".rgb", ".a", ".b"
};

// An output scale: glCombinerOutputNV's scale; its !!RC1.0 word is that of the scale_by_...()
// call it adds.
struct ScaleWord {
    GLenum value;
    const char* glName;
    const char* word; // "scale_by_two", or "" for none
    float factor;
};

struct BiasWord {
    GLenum value;
    const char* glName;
    const char* word; // "bias_by_negative_one_half", or ""
    float value01;    // what it adds, in the extension's real numbers
    int steps;        // what it adds in the hardware's steps of 1/255
};

// Zero, the constants, fog, col0, col1, spare0, spare1, eight textures, the final combiner's two
// pseudo-registers and discard.
inline constexpr std::size_t kRegisterSlots = 19;
extern const RegisterWord kRegisterWords[kRegisterSlots];
extern const MappingWord kMappingWords[];
extern const std::size_t kMappingWordCount;
extern const UsageWord kUsageWords[];
extern const std::size_t kUsageWordCount;
extern const ScaleWord kScaleWords[];
extern const std::size_t kScaleWordCount;
extern const BiasWord kBiasWords[];
extern const std::size_t kBiasWordCount;

// The entry for a GL value; null for a value the table does not hold.
const RegisterWord* FindRegister(GLenum value);
const MappingWord* FindMapping(GLenum value);
const UsageWord* FindUsage(GLenum value);
const ScaleWord* FindScale(GLenum value);
const BiasWord* FindBias(GLenum value);

// The same, for a value the state checks have already accepted.
const RegisterWord& RegisterOf(GLenum value);
const MappingWord& MappingOf(GLenum value);
const UsageWord& UsageOf(GLenum value);
const ScaleWord& ScaleOf(GLenum value);
const BiasWord& BiasOf(GLenum value);

// ---- The texture shaders' words

// What a texture shader stage's result is, as the stages after it see it (one bit each, so an
// operation can name the kinds it accepts).
enum TexelKind : unsigned {
    kUnsignedRgba = 1u << 0,
    kSignedRgba = 1u << 1,
    kUnsignedHilo = 1u << 2,
    kSignedHilo = 1u << 3,
    kDsdt = 1u << 4,
    kDsdtMag = 1u << 5,
    kDsdtMagIntensity = 1u << 6,
};
inline constexpr unsigned kRgbaKinds = kUnsignedRgba | kSignedRgba;
inline constexpr unsigned kHiloKinds = kUnsignedHilo | kSignedHilo;
inline constexpr unsigned kDsdtKinds = kDsdt | kDsdtMag | kDsdtMagIntensity;

// Which stages before (or after) it an operation needs, beside its previous texture input.
enum class ShaderChain : unsigned char {
    Alone,        // none
    AfterDot,     // stage i-1 runs DOT_PRODUCT_NV
    AfterTwoDots, // stages i-2 and i-1 run DOT_PRODUCT_NV
    Diffuse,      // stage i-1 runs DOT_PRODUCT_NV and stage i+1 one of the reflections
    Reflect,      // stage i-2 runs DOT_PRODUCT_NV, i-1 that or the diffuse cube map
};

// A shader operation: the texture it fetches, what it reads of the stages before it and whether
// it forms a dot product of its coordinates with its previous texture input's result.
struct ShaderOperationWord {
    GLenum value;
    const char* glName;
    const char* word;        // the page's short name: "dot_product_reflect_cube_map"
    GLenum target;           // the texture target it fetches from; 0 for none
    unsigned previousKinds;  // the kinds its previous texture input may have; 0: reads none
    ShaderChain chain;
    bool dotProduct;
    unsigned targetKinds;    // the kinds its own texture may have (all, unless it scales RGB)
};

extern const ShaderOperationWord kShaderOperationWords[];
extern const std::size_t kShaderOperationWordCount;
const ShaderOperationWord* FindShaderOperation(GLenum value);
const ShaderOperationWord& ShaderOperationOf(GLenum value);

// A cull fragment stage's test of one coordinate, named by what it keeps.
struct CullModeWord {
    GLenum value;
    const char* glName;
    const char* word; // ">= 0", "< 0"
};
extern const CullModeWord kCullModeWords[];
extern const std::size_t kCullModeWordCount;

// The register's position in kRegisterWords, for per-register arrays.
std::size_t RegisterSlot(GLenum value);

} // namespace combiners
