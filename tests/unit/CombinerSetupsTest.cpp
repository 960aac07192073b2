// The combiner setups judged by what they compute: each mode's calls are applied to the
// extension's state (rejecting any call the extension would refuse) and the CPU model of the
// combiner arithmetic must then give the mode's colour formula for a spread of normals, lights,
// colours and gloss values. The formulas are written here from the shading each mode is meant
// to produce, not from the calls.
#include "ProgramFixture.h"

#include "host/combiners/Reference.h"
#include "renderer/CombinerSetups.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kUnits = 2; // normal map on unit 0, colour map on unit 1

combiners::CombinerState Applied;
std::vector<GLenum> Errors;     // the GL error of each call, GL_NO_ERROR when accepted
std::vector<std::string> Order; // "param", "input C0 RGB A", "output C1 RGB", "final D", ...

std::string Stage(GLenum stage) {
    return "C" + std::to_string(combiners::StageIndex(stage));
}
std::string PortionName(GLenum portion) {
    return portion == GL_ALPHA ? "ALPHA" : "RGB";
}
std::string Variable(GLenum variable) {
    const int i = combiners::FinalVariableIndex(variable);
    return i < 0 ? "?" : std::string(1, static_cast<char>('A' + i));
}

void APIENTRY ApplyParameteri(GLenum pname, GLint param) {
    Order.push_back("param");
    Errors.push_back(combiners::SetParameteri(Applied, pname, &param, false));
}
void APIENTRY ApplyInput(GLenum stage, GLenum portion, GLenum variable, GLenum input,
                         GLenum mapping, GLenum usage) {
    Order.push_back("input " + Stage(stage) + " " + PortionName(portion) + " " +
                    Variable(variable));
    Errors.push_back(combiners::SetGeneralInput(Applied, kUnits, stage, portion, variable, input,
                                                mapping, usage));
}
void APIENTRY ApplyOutput(GLenum stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum,
                          GLenum scale, GLenum bias, GLboolean abDot, GLboolean cdDot,
                          GLboolean mux) {
    Order.push_back("output " + Stage(stage) + " " + PortionName(portion));
    Errors.push_back(combiners::SetGeneralOutput(Applied, kUnits, stage, portion, ab, cd, sum,
                                                 scale, bias, abDot, cdDot, mux));
}
void APIENTRY ApplyFinal(GLenum variable, GLenum input, GLenum mapping, GLenum usage) {
    Order.push_back("final " + Variable(variable));
    Errors.push_back(combiners::SetFinalInput(Applied, kUnits, variable, input, mapping, usage));
}

class CombinerSetupsTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        Applied = combiners::InitialState();
        Errors.clear();
        Order.clear();
        nv_glCombinerParameteriNV = ApplyParameteri;
        nv_glCombinerInputNV = ApplyInput;
        nv_glCombinerOutputNV = ApplyOutput;
        nv_glFinalCombinerInputNV = ApplyFinal;
    }
};

using Vec3 = std::array<double, 3>;

Vec3 Unit(Vec3 v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}
float Encode(double v) {
    return static_cast<float>((v + 1.0) / 2.0);
}

// The colour each mode is meant to shade with, d = clamp(N.L), b = colour map, g = gloss; the
// final combiner's sum is clamped to 0 ... 1.
double Shade(int mode, double d, double b, double g) {
    double highlight = 0;
    if (mode == 1) highlight = d * d;
    if (mode == 2) highlight = std::pow(std::min(1.0, 3 * d * d), 2);
    if (mode == 3) highlight = std::clamp(3 * d * d - 0.5, 0.0, 1.0) * g;
    return std::clamp(d * b + highlight, 0.0, 1.0);
}

// Every combination of these normals, lights, colours and gloss values: lights head-on, grazing,
// from behind, and at the angles where the mode-2 and mode-3 highlights saturate or start.
void ExpectModeShades(int mode) {
    const std::vector<Vec3> normals = {{0, 0, 1}, Unit({0.3, -0.2, 0.9}), Unit({-0.7, 0.1, 0.7})};
    const std::vector<Vec3> lights = {{0, 0, 1},
                                      Unit({1, 0, 0.3}),
                                      Unit({-0.954, 0, 0.3}),
                                      Unit({0.2, 0.6, 0.5}),
                                      {0, 0, -1},
                                      {std::sqrt(1 - 1.0 / 3), 0, std::sqrt(1.0 / 3)},
                                      {std::sqrt(1 - 1.0 / 6), 0, std::sqrt(1.0 / 6)}};
    const std::vector<Vec3> colours = {{1, 1, 1}, {0.8, 0.4, 0.1}, {0, 0, 0}};
    const std::vector<double> glosses = {0, 0.5, 1};

    combiners::Environment env = combiners::InitialEnvironment(kUnits);
    env.texture2D[0] = env.texture2D[1] = true;
    for (const Vec3& n : normals)
        for (const Vec3& l : lights)
            for (const Vec3& b : colours)
                for (double g : glosses) {
                    combiners::RegisterInputs in{};
                    in.texel[0] = {Encode(n[0]), Encode(n[1]), Encode(n[2]), static_cast<float>(g)};
                    in.texel[1] = {float(b[0]), float(b[1]), float(b[2]), 1};
                    in.primary = {Encode(l[0]), Encode(l[1]), Encode(l[2]), 1};
                    // N and L as the combiners see them: expanded back from the encoded colours.
                    double dot = 0;
                    for (int i = 0; i < 3; ++i)
                        dot += (2.0 * in.texel[0][i] - 1) * (2.0 * in.primary[i] - 1);
                    const double d = std::clamp(dot, 0.0, 1.0);
                    const auto got = combiners::EvaluateReference(Applied, env, in).color;
                    for (int i = 0; i < 3; ++i)
                        EXPECT_NEAR(got[i], Shade(mode, d, b[i], g), 1e-4)
                            << "mode " << mode << " d " << d << " b " << b[i] << " g " << g
                            << " channel " << i;
                }
}

struct ModeCase {
    const char* name;
    int mode;
};

class EachShinyMode : public CombinerSetupsTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EachShinyMode, ShadesWithItsFormulaThroughCallsTheExtensionAccepts) {
    SetupCombiners(GetParam().mode);
    ASSERT_FALSE(Order.empty());
    EXPECT_TRUE(
        std::all_of(Errors.begin(), Errors.end(), [](GLenum e) { return e == GL_NO_ERROR; }));
    ExpectModeShades(GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, EachShinyMode,
                         ::testing::Values(ModeCase{"DiffuseOnly", 0}, ModeCase{"PlusDSquared", 1},
                                           ModeCase{"PlusSquaredDotHighlight", 2},
                                           ModeCase{"GlossModulatedHighlight", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CombinerSetupsTest, CallsComeInTheirFixedOrder) {
    const std::vector<std::string> finals = {"final A", "final B", "final C",
                                             "final D", "final E", "final F"};
    std::vector<std::string> one = {"param", "input C0 RGB A", "input C0 RGB B", "output C0 RGB"};
    one.insert(one.end(), finals.begin(), finals.end());
    std::vector<std::string> two = {
        "param",           "input C0 RGB A", "input C0 RGB B",   "output C0 RGB",
        "input C1 RGB A",  "input C1 RGB B", "input C0 ALPHA A", "input C0 ALPHA B",
        "output C0 ALPHA", "output C1 RGB"};
    two.insert(two.end(), finals.begin(), finals.end());

    SetupCombiners(0);
    EXPECT_EQ(Order, one);
    for (int mode = 1; mode <= 3; ++mode) {
        Order.clear();
        SetupCombiners(mode);
        EXPECT_EQ(Order, two) << "mode " << mode;
    }
}

TEST_F(CombinerSetupsTest, LeavesFinalGAndStageOneAlphaAsTheyWere) {
    const combiners::CombinerState initial = combiners::InitialState();
    for (int mode = 0; mode <= 3; ++mode)
        SetupCombiners(mode);
    EXPECT_EQ(Applied.final[combiners::FinalVariableIndex(GL_VARIABLE_G_NV)],
              initial.final[combiners::FinalVariableIndex(GL_VARIABLE_G_NV)]);
    EXPECT_EQ(Applied.stage[1].alpha, initial.stage[1].alpha);
    EXPECT_EQ(Applied.colorSumClamp, initial.colorSumClamp);
}

TEST_F(CombinerSetupsTest, ModeZeroAfterModeThreeShadesAsModeZero) {
    SetupCombiners(3);
    SetupCombiners(0);
    ExpectModeShades(0);
}

TEST_F(CombinerSetupsTest, AModeOutsideTheFourIssuesNothing) {
    SetupCombiners(-1);
    SetupCombiners(4);
    EXPECT_TRUE(Order.empty());
}

} // namespace
