// What captures of the real chip show of its arithmetic, and the readings chosen where they show
// nothing (docs/combiner-arithmetic.md), as setups over constant colours with the colour each
// must give in the hardware's arithmetic. The CPU model and the generated programs (desktop and
// ES) are held to the same table. The secondary colour is white, the primary black.
#pragma once

#include "SetupBuilder.h"

namespace combiners {

struct HardwareFact {
    const char* what;
    void (*build)(SetupBuilder&);
    unsigned char want[3];
};

namespace facts {

constexpr float B(int n) {
    return static_cast<float>(n) / 255.0f;
}

// Stage 0's RGB: spare0 = A * B with the given variables, scale and bias; the final combiner
// shows spare0 (its negative parts as 0).
inline void Spare0(SetupBuilder& b, GLenum a, GLenum aMap, GLenum bReg, GLenum bMap,
                   GLenum scale = GL_NONE, GLenum bias = GL_NONE, bool dot = false) {
    b.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, a, aMap, GL_RGB);
    b.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, bReg, bMap, GL_RGB);
    b.Output(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, scale, bias,
             dot);
    b.Final(GL_VARIABLE_A_NV, GL_ZERO);
    b.Final(GL_VARIABLE_B_NV, GL_ZERO);
    b.Final(GL_VARIABLE_C_NV, GL_ZERO);
    b.Final(GL_VARIABLE_D_NV, GL_SPARE0_NV);
}

// spare0 = const0, scaled and biased.
inline void Constant0(SetupBuilder& b, int r, int g, int bl, GLenum scale, GLenum bias) {
    b.Constant(GL_CONSTANT_COLOR0_NV, {B(r), B(g), B(bl), B(127)});
    Spare0(b, GL_CONSTANT_COLOR0_NV, GL_SIGNED_IDENTITY_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, scale,
           bias);
}

// Stage 0 writes spare0.a = alpha (through its alpha portion, with the bias when asked); stage 1
// muxes AB = const1 against CD = const0 into spare0's rgb.
inline void Mux(SetupBuilder& b, int alpha, GLenum bias) {
    b.Stages(2);
    b.Constant(GL_CONSTANT_COLOR0_NV, {B(200), 0, 0, B(alpha)});
    b.Constant(GL_CONSTANT_COLOR1_NV, {0, B(200), 0, 0});
    b.Input(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_CONSTANT_COLOR0_NV,
            GL_SIGNED_IDENTITY_NV, GL_ALPHA);
    b.Input(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV,
            GL_ALPHA);
    b.Output(GL_COMBINER0_NV, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, bias);
    b.Output(GL_COMBINER0_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_DISCARD_NV);
    const GLenum S1 = GL_COMBINER1_NV;
    b.Input(S1, GL_RGB, GL_VARIABLE_A_NV, GL_CONSTANT_COLOR1_NV, GL_SIGNED_IDENTITY_NV, GL_RGB);
    b.Input(S1, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    b.Input(S1, GL_RGB, GL_VARIABLE_C_NV, GL_CONSTANT_COLOR0_NV, GL_SIGNED_IDENTITY_NV, GL_RGB);
    b.Input(S1, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    b.Output(S1, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE, false,
             true);
    b.Final(GL_VARIABLE_A_NV, GL_ZERO);
    b.Final(GL_VARIABLE_B_NV, GL_ZERO);
    b.Final(GL_VARIABLE_C_NV, GL_ZERO);
    b.Final(GL_VARIABLE_D_NV, GL_SPARE0_NV);
}

// A = const1 (127), B = spare0 + white secondary, spare0 = const0 (255).
inline void ColorSum(SetupBuilder& b, bool clamp) {
    b.Constant(GL_CONSTANT_COLOR0_NV, {1, 1, 1, 1});
    b.Constant(GL_CONSTANT_COLOR1_NV, {B(127), B(127), B(127), 1});
    Spare0(b, GL_CONSTANT_COLOR0_NV, GL_SIGNED_IDENTITY_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV);
    b.Final(GL_VARIABLE_A_NV, GL_CONSTANT_COLOR1_NV);
    b.Final(GL_VARIABLE_B_NV, GL_SPARE0_PLUS_SECONDARY_COLOR_NV);
    b.Final(GL_VARIABLE_D_NV, GL_ZERO);
    const GLint on = clamp;
    ASSERT_EQ(SetParameteri(b.state, GL_COLOR_SUM_CLAMP_NV, &on, false), GL_NO_ERROR);
}

// spare0 = const0 * const1 (per component, or their dot product).
inline void Product(SetupBuilder& b, int r0, int g0, int b0, int r1, int g1, int b1, bool dot) {
    b.Constant(GL_CONSTANT_COLOR0_NV, {B(r0), B(g0), B(b0), 1});
    b.Constant(GL_CONSTANT_COLOR1_NV, {B(r1), B(g1), B(b1), 1});
    Spare0(b, GL_CONSTANT_COLOR0_NV, GL_SIGNED_IDENTITY_NV, GL_CONSTANT_COLOR1_NV,
           GL_SIGNED_IDENTITY_NV, GL_NONE, GL_NONE, dot);
}

// spare0 = mapping(const0).
inline void Mapping(SetupBuilder& b, GLenum mapping, int r, int g, int bl) {
    b.Constant(GL_CONSTANT_COLOR0_NV, {B(r), B(g), B(bl), 1});
    Spare0(b, GL_CONSTANT_COLOR0_NV, mapping, GL_ZERO, GL_UNSIGNED_INVERT_NV);
}

// spare0 = -const0 halved, then stage 1 negates it back into spare0.
inline void HalfNegative(SetupBuilder& b, int r, int g, int bl) {
    b.Stages(2);
    b.Constant(GL_CONSTANT_COLOR0_NV, {B(r), B(g), B(bl), 1});
    Spare0(b, GL_CONSTANT_COLOR0_NV, GL_SIGNED_NEGATE_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV,
           GL_SCALE_BY_ONE_HALF_NV);
    b.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_SIGNED_NEGATE_NV, GL_RGB);
    b.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    b.Output(GL_COMBINER1_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV);
}

} // namespace facts

// clang-format off
inline const HardwareFact kHardwareFacts[] = {
    // what the captures show
    {"bias by -1/2 subtracts 128", [](SetupBuilder& b) {
         facts::Constant0(b, 25, 63, 255, GL_NONE, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV); }, {0, 0, 127}},
    {"scale by 2 after the bias: 2 (255 - 128)", [](SetupBuilder& b) {
         facts::Constant0(b, 25, 63, 255, GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV); },
     {0, 0, 254}},
    {"scale by 1/2 rounds half up", [](SetupBuilder& b) {
         facts::Constant0(b, 25, 63, 255, GL_SCALE_BY_ONE_HALF_NV, GL_NONE); }, {13, 32, 128}},
    {"scale by 2 clamps at 255", [](SetupBuilder& b) {
         facts::Constant0(b, 127, 128, 200, GL_SCALE_BY_TWO_NV, GL_NONE); }, {254, 255, 255}},
    {"scale by 4 clamps at 255", [](SetupBuilder& b) {
         facts::Constant0(b, 63, 64, 100, GL_SCALE_BY_FOUR_NV, GL_NONE); }, {252, 255, 255}},
    {"products of bytes land on steps", [](SetupBuilder& b) {
         facts::Product(b, 191, 127, 0, 127, 127, 0, false); }, {95, 63, 0}},
    {"the colour sum reaches 510 unclamped", [](SetupBuilder& b) { facts::ColorSum(b, false); },
     {254, 254, 254}},
    {"the colour sum clamped", [](SetupBuilder& b) { facts::ColorSum(b, true); },
     {127, 127, 127}},
    {"the mux takes CD from alpha 0x80", [](SetupBuilder& b) {
         facts::Mux(b, 0x80, GL_NONE); }, {200, 0, 0}},
    {"the mux takes CD at alpha 0x81", [](SetupBuilder& b) {
         facts::Mux(b, 0x81, GL_NONE); }, {200, 0, 0}},
    {"the mux takes AB at alpha 0x7f", [](SetupBuilder& b) {
         facts::Mux(b, 0x7f, GL_NONE); }, {0, 200, 0}},
    {"the mux takes AB at alpha 0", [](SetupBuilder& b) {
         facts::Mux(b, 0, GL_NONE); }, {0, 200, 0}},
    // the readings chosen where the captures show nothing
    {"products round to the nearest step", [](SetupBuilder& b) {
         facts::Product(b, 153, 153, 1, 153, 1, 1, false); }, {92, 1, 0}},
    {"a dot product rounds once", [](SetupBuilder& b) {
         facts::Product(b, 100, 100, 100, 100, 100, 100, true); }, {118, 118, 118}},
    {"expand is 2 (n - 128)", [](SetupBuilder& b) {
         facts::Mapping(b, GL_EXPAND_NORMAL_NV, 128, 255, 64); }, {0, 254, 0}},
    {"-expand is 2 (128 - n), at most 255", [](SetupBuilder& b) {
         facts::Mapping(b, GL_EXPAND_NEGATE_NV, 0, 127, 200); }, {255, 2, 0}},
    {"half bias subtracts 128", [](SetupBuilder& b) {
         facts::Mapping(b, GL_HALF_BIAS_NORMAL_NV, 255, 129, 0); }, {127, 1, 0}},
    {"-half bias is 128 - n", [](SetupBuilder& b) {
         facts::Mapping(b, GL_HALF_BIAS_NEGATE_NV, 0, 127, 255); }, {128, 1, 0}},
    {"halving a negative value is (n + 1) >> 1 too", [](SetupBuilder& b) {
         facts::HalfNegative(b, 25, 63, 1); }, {12, 31, 0}},
    {"the mux on a computed alpha: 255 - 128 = 127 takes AB", [](SetupBuilder& b) {
         facts::Mux(b, 255, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV); }, {0, 200, 0}},
};
// clang-format on

} // namespace combiners
