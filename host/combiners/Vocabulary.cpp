#include "host/combiners/Vocabulary.h"

#include <iterator>

namespace combiners {

// Zero to spare1 in the order the extension's table of registers lists them, the textures, then
// what only the final combiner reads and what only an output names.
const RegisterWord kRegisterWords[kRegisterSlots] = {
    {GL_ZERO, "GL_ZERO", "zero", nullptr, true, false, false},
    {GL_CONSTANT_COLOR0_NV, "GL_CONSTANT_COLOR0_NV", "const0", "ConstantColor0", true, false,
     false},
    {GL_CONSTANT_COLOR1_NV, "GL_CONSTANT_COLOR1_NV", "const1", "ConstantColor1", true, false,
     false},
    {GL_FOG, "GL_FOG", "fog", "fog", true, false, false},
    {GL_PRIMARY_COLOR_NV, "GL_PRIMARY_COLOR_NV", "col0", "primary", true, true, false},
    {GL_SECONDARY_COLOR_NV, "GL_SECONDARY_COLOR_NV", "col1", "secondary", true, true, false},
    {GL_SPARE0_NV, "GL_SPARE0_NV", "spare0", "spare0", true, true, false},
    {GL_SPARE1_NV, "GL_SPARE1_NV", "spare1", "spare1", true, true, false},
    {GL_TEXTURE0_ARB + 0, "GL_TEXTURE0_ARB", "tex0", "texture0", true, true, false},
    {GL_TEXTURE0_ARB + 1, "GL_TEXTURE1_ARB", "tex1", "texture1", true, true, false},
    {GL_TEXTURE0_ARB + 2, "GL_TEXTURE2_ARB", "tex2", "texture2", true, true, false},
    {GL_TEXTURE0_ARB + 3, "GL_TEXTURE3_ARB", "tex3", "texture3", true, true, false},
    {GL_TEXTURE0_ARB + 4, "GL_TEXTURE4_ARB", "tex4", "texture4", true, true, false},
    {GL_TEXTURE0_ARB + 5, "GL_TEXTURE5_ARB", "tex5", "texture5", true, true, false},
    {GL_TEXTURE0_ARB + 6, "GL_TEXTURE6_ARB", "tex6", "texture6", true, true, false},
    {GL_TEXTURE0_ARB + 7, "GL_TEXTURE7_ARB", "tex7", "texture7", true, true, false},
    {GL_E_TIMES_F_NV, "GL_E_TIMES_F_NV", "final_product", "eTimesF", true, false, true},
    {GL_SPARE0_PLUS_SECONDARY_COLOR_NV, "GL_SPARE0_PLUS_SECONDARY_COLOR_NV", "color_sum",
     "spare0PlusSecondary", true, false, true},
    {GL_DISCARD_NV, "GL_DISCARD_NV", "discard", nullptr, false, false, false},
};

const MappingWord kMappingWords[] = {
    {GL_UNSIGNED_IDENTITY_NV, "GL_UNSIGNED_IDENTITY_NV", "unsigned({})", 1, 0, 0, true, false, true,
     false},
    {GL_UNSIGNED_INVERT_NV, "GL_UNSIGNED_INVERT_NV", "unsigned_invert({})", -1, 1, 255, true, true,
     true, false},
    {GL_EXPAND_NORMAL_NV, "GL_EXPAND_NORMAL_NV", "expand({})", 2, -1, -256, true, false, false,
     true},
    {GL_EXPAND_NEGATE_NV, "GL_EXPAND_NEGATE_NV", "-expand({})", -2, 1, 256, true, false, false,
     true},
    {GL_HALF_BIAS_NORMAL_NV, "GL_HALF_BIAS_NORMAL_NV", "half_bias({})", 1, -0.5f, -128, true, false,
     false, false},
    {GL_HALF_BIAS_NEGATE_NV, "GL_HALF_BIAS_NEGATE_NV", "-half_bias({})", -1, 0.5f, 128, true, false,
     false, false},
    {GL_SIGNED_IDENTITY_NV, "GL_SIGNED_IDENTITY_NV", "{}", 1, 0, 0, false, false, false, false},
    {GL_SIGNED_NEGATE_NV, "GL_SIGNED_NEGATE_NV", "-{}", -1, 0, 0, false, false, false, false},
};
const std::size_t kMappingWordCount = std::size(kMappingWords);

const UsageWord kUsageWords[] = {
    {GL_RGB, "GL_RGB", "rgb", ".rgb"},
    {GL_ALPHA, "GL_ALPHA", "a", ".a"},
    {GL_BLUE, "GL_BLUE", "b", ".b"},
};
const std::size_t kUsageWordCount = std::size(kUsageWords);

const ScaleWord kScaleWords[] = {
    {GL_NONE, "GL_NONE", "", 1.0f},
    {GL_SCALE_BY_TWO_NV, "GL_SCALE_BY_TWO_NV", "scale_by_two", 2.0f},
    {GL_SCALE_BY_FOUR_NV, "GL_SCALE_BY_FOUR_NV", "scale_by_four", 4.0f},
    {GL_SCALE_BY_ONE_HALF_NV, "GL_SCALE_BY_ONE_HALF_NV", "scale_by_one_half", 0.5f},
};
const std::size_t kScaleWordCount = std::size(kScaleWords);

const BiasWord kBiasWords[] = {
    {GL_NONE, "GL_NONE", "", 0.0f, 0},
    {GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, "GL_BIAS_BY_NEGATIVE_ONE_HALF_NV",
     "bias_by_negative_one_half", -0.5f, -128},
};
const std::size_t kBiasWordCount = std::size(kBiasWords);

// The first text's operations in its order, then the second's and the third's.
constexpr unsigned kAllKinds = kRgbaKinds | kHiloKinds | kDsdtKinds;
constexpr unsigned kDotInputs = kRgbaKinds | kHiloKinds;
const ShaderOperationWord kShaderOperationWords[] = {
    {GL_NONE, "GL_NONE", "none", 0, 0, ShaderChain::Alone, false, kAllKinds},
    {GL_TEXTURE_1D, "GL_TEXTURE_1D", "texture_1d", GL_TEXTURE_1D, 0, ShaderChain::Alone, false,
     kAllKinds},
    {GL_TEXTURE_2D, "GL_TEXTURE_2D", "texture_2d", GL_TEXTURE_2D, 0, ShaderChain::Alone, false,
     kAllKinds},
    {GL_TEXTURE_RECTANGLE, "GL_TEXTURE_RECTANGLE_NV", "texture_rectangle", GL_TEXTURE_RECTANGLE,
     0, ShaderChain::Alone, false, kAllKinds},
    {GL_TEXTURE_CUBE_MAP, "GL_TEXTURE_CUBE_MAP_ARB", "texture_cube_map", GL_TEXTURE_CUBE_MAP, 0,
     ShaderChain::Alone, false, kAllKinds},
    {GL_PASS_THROUGH_NV, "GL_PASS_THROUGH_NV", "pass_through", 0, 0, ShaderChain::Alone, false,
     kAllKinds},
    {GL_CULL_FRAGMENT_NV, "GL_CULL_FRAGMENT_NV", "cull_fragment", 0, 0, ShaderChain::Alone, false,
     kAllKinds},
    {GL_OFFSET_TEXTURE_2D_NV, "GL_OFFSET_TEXTURE_2D_NV", "offset_2d", GL_TEXTURE_2D, kDsdtKinds,
     ShaderChain::Alone, false, kAllKinds},
    {GL_OFFSET_TEXTURE_2D_SCALE_NV, "GL_OFFSET_TEXTURE_2D_SCALE_NV", "offset_2d_scale",
     GL_TEXTURE_2D, kDsdtMag | kDsdtMagIntensity, ShaderChain::Alone, false, kUnsignedRgba},
    {GL_OFFSET_TEXTURE_RECTANGLE_NV, "GL_OFFSET_TEXTURE_RECTANGLE_NV", "offset_rectangle",
     GL_TEXTURE_RECTANGLE, kDsdtKinds, ShaderChain::Alone, false, kAllKinds},
    {GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV, "GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV",
     "offset_rectangle_scale", GL_TEXTURE_RECTANGLE, kDsdtMag | kDsdtMagIntensity,
     ShaderChain::Alone, false, kUnsignedRgba},
    {GL_DEPENDENT_AR_TEXTURE_2D_NV, "GL_DEPENDENT_AR_TEXTURE_2D_NV", "dependent_ar", GL_TEXTURE_2D,
     kUnsignedRgba, ShaderChain::Alone, false, kAllKinds},
    {GL_DEPENDENT_GB_TEXTURE_2D_NV, "GL_DEPENDENT_GB_TEXTURE_2D_NV", "dependent_gb", GL_TEXTURE_2D,
     kUnsignedRgba, ShaderChain::Alone, false, kAllKinds},
    {GL_DOT_PRODUCT_NV, "GL_DOT_PRODUCT_NV", "dot_product", 0, kDotInputs, ShaderChain::Alone,
     true, kAllKinds},
    {GL_DOT_PRODUCT_DEPTH_REPLACE_NV, "GL_DOT_PRODUCT_DEPTH_REPLACE_NV",
     "dot_product_depth_replace", 0, kDotInputs, ShaderChain::AfterDot, true, kAllKinds},
    {GL_DOT_PRODUCT_TEXTURE_2D_NV, "GL_DOT_PRODUCT_TEXTURE_2D_NV", "dot_product_2d",
     GL_TEXTURE_2D, kDotInputs, ShaderChain::AfterDot, true, kAllKinds},
    {GL_DOT_PRODUCT_TEXTURE_RECTANGLE_NV, "GL_DOT_PRODUCT_TEXTURE_RECTANGLE_NV",
     "dot_product_rectangle", GL_TEXTURE_RECTANGLE, kDotInputs, ShaderChain::AfterDot, true,
     kAllKinds},
    {GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV, "GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV",
     "dot_product_cube_map", GL_TEXTURE_CUBE_MAP, kDotInputs, ShaderChain::AfterTwoDots, true,
     kAllKinds},
    {GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV, "GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV",
     "dot_product_diffuse_cube_map", GL_TEXTURE_CUBE_MAP, kDotInputs, ShaderChain::Diffuse, true,
     kAllKinds},
    {GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV, "GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV",
     "dot_product_reflect_cube_map", GL_TEXTURE_CUBE_MAP, kDotInputs, ShaderChain::Reflect, true,
     kAllKinds},
    {GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV, "GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV",
     "dot_product_const_eye_reflect_cube_map", GL_TEXTURE_CUBE_MAP, kDotInputs,
     ShaderChain::Reflect, true, kAllKinds},
    // The second text's: 3D textures.
    {GL_TEXTURE_3D, "GL_TEXTURE_3D", "texture_3d", GL_TEXTURE_3D, 0, ShaderChain::Alone, false,
     kAllKinds},
    {GL_DOT_PRODUCT_TEXTURE_3D_NV, "GL_DOT_PRODUCT_TEXTURE_3D_NV", "dot_product_3d",
     GL_TEXTURE_3D, kDotInputs, ShaderChain::AfterTwoDots, true, kAllKinds},
    // The third text's, in its order.
    {GL_OFFSET_PROJECTIVE_TEXTURE_2D_NV, "GL_OFFSET_PROJECTIVE_TEXTURE_2D_NV",
     "offset_projective_2d", GL_TEXTURE_2D, kDsdtKinds, ShaderChain::Alone, false, kAllKinds},
    {GL_OFFSET_PROJECTIVE_TEXTURE_2D_SCALE_NV, "GL_OFFSET_PROJECTIVE_TEXTURE_2D_SCALE_NV",
     "offset_projective_2d_scale", GL_TEXTURE_2D, kDsdtMag | kDsdtMagIntensity,
     ShaderChain::Alone, false, kUnsignedRgba},
    {GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_NV, "GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_NV",
     "offset_projective_rectangle", GL_TEXTURE_RECTANGLE, kDsdtKinds, ShaderChain::Alone, false,
     kAllKinds},
    {GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_SCALE_NV,
     "GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_SCALE_NV", "offset_projective_rectangle_scale",
     GL_TEXTURE_RECTANGLE, kDsdtMag | kDsdtMagIntensity, ShaderChain::Alone, false, kUnsignedRgba},
    {GL_OFFSET_HILO_TEXTURE_2D_NV, "GL_OFFSET_HILO_TEXTURE_2D_NV", "offset_hilo_2d",
     GL_TEXTURE_2D, kDsdtKinds, ShaderChain::Alone, false, kHiloKinds},
    {GL_OFFSET_HILO_TEXTURE_RECTANGLE_NV, "GL_OFFSET_HILO_TEXTURE_RECTANGLE_NV",
     "offset_hilo_rectangle", GL_TEXTURE_RECTANGLE, kDsdtKinds, ShaderChain::Alone, false,
     kHiloKinds},
    {GL_OFFSET_HILO_PROJECTIVE_TEXTURE_2D_NV, "GL_OFFSET_HILO_PROJECTIVE_TEXTURE_2D_NV",
     "offset_hilo_projective_2d", GL_TEXTURE_2D, kDsdtKinds, ShaderChain::Alone, false,
     kHiloKinds},
    {GL_OFFSET_HILO_PROJECTIVE_TEXTURE_RECTANGLE_NV,
     "GL_OFFSET_HILO_PROJECTIVE_TEXTURE_RECTANGLE_NV", "offset_hilo_projective_rectangle",
     GL_TEXTURE_RECTANGLE, kDsdtKinds, ShaderChain::Alone, false, kHiloKinds},
    {GL_DEPENDENT_HILO_TEXTURE_2D_NV, "GL_DEPENDENT_HILO_TEXTURE_2D_NV", "dependent_hilo",
     GL_TEXTURE_2D, kHiloKinds, ShaderChain::Alone, false, kAllKinds},
    {GL_DEPENDENT_RGB_TEXTURE_3D_NV, "GL_DEPENDENT_RGB_TEXTURE_3D_NV", "dependent_rgb_3d",
     GL_TEXTURE_3D, kRgbaKinds, ShaderChain::Alone, false, kAllKinds},
    {GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV, "GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV",
     "dependent_rgb_cube_map", GL_TEXTURE_CUBE_MAP, kRgbaKinds, ShaderChain::Alone, false,
     kAllKinds},
    {GL_DOT_PRODUCT_PASS_THROUGH_NV, "GL_DOT_PRODUCT_PASS_THROUGH_NV", "dot_product_pass_through",
     0, kDotInputs, ShaderChain::Alone, true, kAllKinds},
    {GL_DOT_PRODUCT_TEXTURE_1D_NV, "GL_DOT_PRODUCT_TEXTURE_1D_NV", "dot_product_1d",
     GL_TEXTURE_1D, kDotInputs, ShaderChain::Alone, true, kAllKinds},
    {GL_DOT_PRODUCT_AFFINE_DEPTH_REPLACE_NV, "GL_DOT_PRODUCT_AFFINE_DEPTH_REPLACE_NV",
     "dot_product_affine_depth_replace", 0, kDotInputs, ShaderChain::Alone, true, kAllKinds},
};
const std::size_t kShaderOperationWordCount = std::size(kShaderOperationWords);

const CullModeWord kCullModeWords[] = {
    {GL_GEQUAL, "GL_GEQUAL", ">= 0"},
    {GL_LESS, "GL_LESS", "< 0"},
};
const std::size_t kCullModeWordCount = std::size(kCullModeWords);

namespace {

template <typename Word, std::size_t N> const Word* Find(const Word (&table)[N], GLenum value) {
    for (const Word& w : table)
        if (w.value == value) return &w;
    return nullptr;
}

// The accepted values are all in the tables; anything else reads as the first entry.
template <typename Word, std::size_t N> const Word& Of(const Word (&table)[N], GLenum value) {
    const Word* w = Find(table, value);
    return w ? *w : table[0];
}

} // namespace

const RegisterWord* FindRegister(GLenum value) {
    return Find(kRegisterWords, value);
}
const MappingWord* FindMapping(GLenum value) {
    return Find(kMappingWords, value);
}
const UsageWord* FindUsage(GLenum value) {
    return Find(kUsageWords, value);
}
const ScaleWord* FindScale(GLenum value) {
    return Find(kScaleWords, value);
}
const BiasWord* FindBias(GLenum value) {
    return Find(kBiasWords, value);
}

const RegisterWord& RegisterOf(GLenum value) {
    return Of(kRegisterWords, value);
}
const MappingWord& MappingOf(GLenum value) {
    return Of(kMappingWords, value);
}
const UsageWord& UsageOf(GLenum value) {
    return Of(kUsageWords, value);
}
const ScaleWord& ScaleOf(GLenum value) {
    return Of(kScaleWords, value);
}
const BiasWord& BiasOf(GLenum value) {
    return Of(kBiasWords, value);
}

std::size_t RegisterSlot(GLenum value) {
    return static_cast<std::size_t>(&RegisterOf(value) - kRegisterWords);
}

const ShaderOperationWord* FindShaderOperation(GLenum value) {
    return Find(kShaderOperationWords, value);
}
const ShaderOperationWord& ShaderOperationOf(GLenum value) {
    return Of(kShaderOperationWords, value);
}

} // namespace combiners
