#include "ProgramFixture.h"

#include <cstdio>

namespace {

std::string Hex(GLenum v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}
std::string Param(GLint n) {
    return "glCombinerParameteriNV(0x854e," + std::to_string(n) + ")";
}
std::string In(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping,
               GLenum usage) {
    return "glCombinerInputNV(" + Hex(stage) + "," + Hex(portion) + "," + Hex(variable) + "," +
           Hex(input) + "," + Hex(mapping) + "," + Hex(usage) + ")";
}
std::string Out(GLenum stage, GLenum portion, GLenum ab, GLenum bias, bool abDot) {
    return "glCombinerOutputNV(" + Hex(stage) + "," + Hex(portion) + "," + Hex(ab) +
           ",0x8530,0x8530,0x0," + Hex(bias) + "," + (abDot ? "1" : "0") + ",0,0)";
}
std::string Final(GLenum variable, GLenum input, GLenum usage) {
    return "glFinalCombinerInputNV(" + Hex(variable) + "," + Hex(input) + ",0x8536," + Hex(usage) +
           ")";
}

constexpr GLenum C0 = GL_COMBINER0_NV, C1 = GL_COMBINER1_NV, RGB = GL_RGB, ALPHA = GL_ALPHA;
constexpr GLenum A = GL_VARIABLE_A_NV, B = GL_VARIABLE_B_NV;

struct Mode {
    int mode;
    bool dot;    // stage 1 AB dot product
    GLenum bias; // stage 1 bias
    GLenum d, e, f, fUsage;
};

class CombinerSetupsTest : public ProgramTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(CombinerSetupsTest, IssuesTheModesCallsInOrder) {
    const Mode& m = GetParam();
    ResolveCombinersForTest();
    SetupCombiners(m.mode);

    std::vector<std::string> expected = {
        Param(m.mode == 0 ? 1 : 2), In(C0, RGB, A, GL_TEXTURE0_ARB, GL_EXPAND_NORMAL_NV, RGB),
        In(C0, RGB, B, GL_PRIMARY_COLOR_NV, GL_EXPAND_NORMAL_NV, RGB),
        Out(C0, RGB, GL_SPARE0_NV, GL_NONE, true)};
    if (m.mode > 0) {
        const std::vector<std::string> highlight = {
            In(C1, RGB, A, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, RGB),
            In(C1, RGB, B, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, RGB),
            In(C0, ALPHA, A, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, ALPHA),
            In(C0, ALPHA, B, GL_ZERO, GL_UNSIGNED_INVERT_NV, ALPHA),
            Out(C0, ALPHA, GL_SPARE1_NV, GL_NONE, false),
            Out(C1, RGB, GL_SPARE1_NV, m.bias, m.dot)};
        expected.insert(expected.end(), highlight.begin(), highlight.end());
    }
    const std::vector<std::string> finals = {
        Final(GL_VARIABLE_A_NV, GL_SPARE0_NV, RGB), Final(GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, RGB),
        Final(GL_VARIABLE_C_NV, GL_ZERO, RGB),      Final(GL_VARIABLE_D_NV, m.d, RGB),
        Final(GL_VARIABLE_E_NV, m.e, RGB),          Final(GL_VARIABLE_F_NV, m.f, m.fUsage)};
    expected.insert(expected.end(), finals.begin(), finals.end());
    EXPECT_EQ(fake::Trace(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    ShinyModes, CombinerSetupsTest,
    ::testing::Values(Mode{0, false, GL_NONE, GL_ZERO, GL_ZERO, GL_ZERO, RGB},
                      Mode{1, false, GL_NONE, GL_SPARE1_NV, GL_ZERO, GL_ZERO, RGB},
                      Mode{2, true, GL_NONE, GL_E_TIMES_F_NV, GL_SPARE1_NV, GL_SPARE1_NV, RGB},
                      Mode{3, true, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_E_TIMES_F_NV, GL_SPARE1_NV,
                           GL_SPARE1_NV, ALPHA}));

TEST_F(ProgramTest, AModeOutsideTheFourIssuesNothing) {
    ResolveCombinersForTest();
    SetupCombiners(-1);
    SetupCombiners(4);
    EXPECT_TRUE(fake::Trace().empty());
}

} // namespace
