// The CPU model on cases worked out by hand from the extension's equations.
#include "HardwareFacts.h"
#include "SetupBuilder.h"
#include "host/combiners/Reference.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace combiners;

constexpr GLenum UI = GL_UNSIGNED_IDENTITY_NV;

struct Case : SetupBuilder {
    RegisterInputs in{};

    // Final colour = the given register's rgb, alpha = its alpha.
    void Show(GLenum reg) {
        Final(GL_VARIABLE_A_NV, GL_ZERO, GL_RGB, GL_UNSIGNED_INVERT_NV); // 1
        Final(GL_VARIABLE_B_NV, reg);
        Final(GL_VARIABLE_C_NV, GL_ZERO);
        Final(GL_VARIABLE_G_NV, reg, GL_ALPHA);
    }
    Rgba Run() const { return EvaluateReference(state, env, in).color; }
};

void ExpectColor(const Rgba& got, Rgba want) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6) << "component " << i;
}

TEST(Reference, InitialStateIsColourSumThenFog) {
    Case c;
    c.in.primary = {0.5f, 0.25f, 0.75f, 0.5f};
    c.in.secondary = {0.75f, 0.25f, 0.0f, 0.0f};
    c.in.fogColor = {0.0f, 1.0f, 0.0f, 1.0f};
    c.in.fogFactor = 0.25f;
    ExpectColor(c.Run(), {1.0f, 0.5f, 0.75f, 0.5f}); // fog off: clamp(primary + secondary)
    c.env.fog = true;                                // f * sum + (1 - f) * fog colour
    ExpectColor(c.Run(), {0.25f, 0.125f + 0.75f, 0.1875f, 0.5f});
}

TEST(Reference, MuxPicksABBelowOneHalfOfIncomingSpare0Alpha) {
    Case c;
    c.env.texture2D[0] = true; // spare0.a starts as texture 0's alpha
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV, UI, GL_RGB);
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_D_NV, GL_SECONDARY_COLOR_NV, UI, GL_RGB);
    c.Output(GL_COMBINER0_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE1_NV, GL_NONE, GL_NONE,
             false, true);
    // the alpha portion overwrites spare0.a in the same stage: the mux must not see it
    c.Input(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA);
    c.Input(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA);
    c.Output(GL_COMBINER0_NV, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV);
    c.Show(GL_SPARE1_NV);
    c.in.primary = {0.25f, 0.5f, 0.75f, 1.0f};
    c.in.secondary = {0.75f, 0.5f, 0.25f, 1.0f};
    c.in.texel[0] = {0, 0, 0, 0.4f};
    Rgba got = c.Run();
    EXPECT_NEAR(got[0], 0.25f, 1e-6); // AB = primary
    EXPECT_NEAR(got[2], 0.75f, 1e-6);
    c.in.texel[0] = {0, 0, 0, 0.5f};
    got = c.Run();
    EXPECT_NEAR(got[0], 0.75f, 1e-6); // CD = secondary
    EXPECT_NEAR(got[2], 0.25f, 1e-6);
}

// spare0's alpha straight from constant 0 (stage 0), then a mux of stage 1 between the constant
// colours' red (AB) and blue (CD). Exactly one half, and one half give or take the float error
// of a sum that must come to one half, are CD; the nearest a stage over 8-bit inputs otherwise
// gets to one half (1/520200 below it) is AB.
TEST(Reference, MuxDecidesEveryExactHalfForCD) {
    struct Row {
        float alpha;
        bool cd;
    };
    const Row rows[] = {
        {0.5f, true},
        {0.5f + 1.0f / 16777216.0f, true},
        {0.5f - 1.0f / 4194304.0f, true}, // a few units in the last place below
        {0.5f - 1.0f / 520200.0f, false},
        {127.0f / 255.0f, false},
        {128.0f / 255.0f, true},
    };
    for (const Row& row : rows) {
        Case c;
        c.state.numGeneralCombiners = 2;
        c.state.constantColor[0][0] = 1.0f; // red
        c.state.constantColor[0][3] = row.alpha;
        c.state.constantColor[1][2] = 1.0f; // blue
        c.Input(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_CONSTANT_COLOR0_NV, UI, GL_ALPHA);
        c.Input(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV,
                GL_ALPHA);
        c.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
        c.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR0_NV, UI, GL_RGB);
        c.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
        c.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_D_NV, GL_CONSTANT_COLOR1_NV, UI, GL_RGB);
        c.Output(GL_COMBINER1_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE1_NV, GL_NONE,
                 GL_NONE, false, true);
        c.Show(GL_SPARE1_NV);
        const ReferenceResult got = EvaluateReference(c.state, c.env, c.in);
        EXPECT_EQ(got.color[2], row.cd ? 1.0f : 0.0f) << row.alpha;
        EXPECT_EQ(got.color[0], row.cd ? 0.0f : 1.0f) << row.alpha;
        EXPECT_NEAR(got.muxMargin, std::fabs(row.alpha - kMuxThreshold), 1e-9) << row.alpha;
    }
}

TEST(Reference, BiasComesBeforeScale) {
    Case c;
    c.in.primary = {0.8f, 0.2f, 0.5f, 0.9f};
    // stage default: spare0 = primary * 1; with bias and x2: (p - 0.5) * 2
    c.Output(GL_COMBINER0_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
             GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV);
    c.Output(GL_COMBINER0_NV, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
             GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV);
    c.Show(GL_SPARE0_NV);
    // (0.2 - 0.5) * 2 = -0.6 shows as 0 through the unsigned final mapping
    ExpectColor(c.Run(), {0.6f, 0.0f, 0.0f, 0.8f});
}

TEST(Reference, DotProductIsReplicatedAndOutputsClampToPlusMinusOne) {
    Case c;
    c.state.constantColor[0][0] = 0.2f;
    c.state.constantColor[0][1] = 0.4f;
    c.state.constantColor[0][2] = 0.6f;
    c.state.constantColor[1][0] = c.state.constantColor[1][1] = c.state.constantColor[1][2] = 0.5f;
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_CONSTANT_COLOR0_NV, UI, GL_RGB);
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR1_NV, UI, GL_RGB);
    // CD = -1 * 1 * 4 = -4, clamped to -1
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_C_NV, GL_ZERO, GL_EXPAND_NORMAL_NV, GL_RGB);
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    c.Output(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_SPARE1_NV, GL_DISCARD_NV,
             GL_SCALE_BY_FOUR_NV, GL_NONE, true);
    // stage 1: spare1 = -spare1 * 0.5 shows whether the clamp happened (0.5, not 2)
    c.state.numGeneralCombiners = 2;
    c.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_SPARE1_NV, GL_SIGNED_NEGATE_NV, GL_RGB);
    c.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    c.Output(GL_COMBINER1_NV, GL_RGB, GL_SPARE1_NV, GL_DISCARD_NV, GL_DISCARD_NV,
             GL_SCALE_BY_ONE_HALF_NV);
    c.Final(GL_VARIABLE_A_NV, GL_ZERO, GL_RGB, GL_UNSIGNED_INVERT_NV);
    c.Final(GL_VARIABLE_B_NV, GL_SPARE1_NV);
    c.Final(GL_VARIABLE_C_NV, GL_ZERO);
    Rgba got = c.Run();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], 0.5f, 1e-6);
    // AB: (0.1 + 0.2 + 0.3) * 4 = 2.4 -> 1 in all three
    c.Final(GL_VARIABLE_B_NV, GL_SPARE0_NV);
    c.state.numGeneralCombiners = 1;
    c.Output(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_SPARE1_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
             true);
    got = c.Run();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], 0.6f, 1e-6) << i;
    c.Output(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_SPARE1_NV, GL_DISCARD_NV,
             GL_SCALE_BY_FOUR_NV, GL_NONE, true);
    got = c.Run();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], 1.0f, 1e-6) << i;
}

TEST(Reference, AlphaPortionReadsBlueFromBeforeTheStage) {
    Case c;
    c.in.primary = {0.1f, 0.2f, 0.6f, 0.3f};
    // RGB portion: primary.rgb = 0
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, UI, GL_RGB);
    c.Output(GL_COMBINER0_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_PRIMARY_COLOR_NV);
    // alpha portion: spare0.a = primary.b
    c.Input(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_PRIMARY_COLOR_NV, UI, GL_BLUE);
    c.Final(GL_VARIABLE_A_NV, GL_ZERO, GL_RGB, GL_UNSIGNED_INVERT_NV);
    c.Final(GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV);
    c.Final(GL_VARIABLE_C_NV, GL_ZERO);
    ExpectColor(c.Run(), {0.0f, 0.0f, 0.0f, 0.6f});
}

TEST(Reference, FinalProductAndColourSumWithAndWithoutClamp) {
    Case c;
    c.env.texture2D[1] = true;
    c.in.texel[1] = {0.5f, 1.0f, 0.2f, 1.0f};
    c.in.primary = {0.8f, 0.6f, 0.1f, 1.0f}; // spare0 after the default stage
    c.in.secondary = {0.5f, 0.2f, 0.3f, 0.0f};
    c.state.constantColor[0][0] = c.state.constantColor[0][1] = c.state.constantColor[0][2] = 0.5f;
    // rgb = 0.5 * (spare0 + secondary) + E*F with E = texture 1, F = 1 - texture 1
    c.Final(GL_VARIABLE_A_NV, GL_CONSTANT_COLOR0_NV);
    c.Final(GL_VARIABLE_B_NV, GL_SPARE0_PLUS_SECONDARY_COLOR_NV);
    c.Final(GL_VARIABLE_C_NV, GL_ZERO);
    c.Final(GL_VARIABLE_D_NV, GL_E_TIMES_F_NV);
    c.Final(GL_VARIABLE_E_NV, GL_TEXTURE1_ARB);
    c.Final(GL_VARIABLE_F_NV, GL_TEXTURE1_ARB, GL_RGB, GL_UNSIGNED_INVERT_NV);
    Rgba got = c.Run();
    EXPECT_NEAR(got[0], 0.5f * 1.0f + 0.25f, 1e-6); // sum 1.3 clamped to 1
    EXPECT_NEAR(got[1], 0.5f * 0.8f + 0.0f, 1e-6);
    EXPECT_NEAR(got[2], 0.5f * 0.4f + 0.16f, 1e-6);
    c.state.colorSumClamp = false;
    got = c.Run();
    EXPECT_NEAR(got[0], 0.5f * 1.3f + 0.25f, 1e-6);
    EXPECT_NEAR(got[1], 0.5f * 0.8f + 0.0f, 1e-6);
}

TEST(Reference, DisabledUnitReadsOpaqueBlackAndFogAlphaIsOneWithoutFog) {
    Case c;
    c.in.texel[2] = {0.9f, 0.9f, 0.9f, 0.2f}; // unit 2 off: never read
    c.in.fogColor = {0.3f, 0.4f, 0.5f, 0.0f};
    c.in.fogFactor = 0.25f;
    c.Show(GL_TEXTURE2_ARB);
    ExpectColor(c.Run(), {0, 0, 0, 1});
    c.env.texture2D[2] = true;
    ExpectColor(c.Run(), {0.9f, 0.9f, 0.9f, 0.2f});
    c.Final(GL_VARIABLE_G_NV, GL_FOG, GL_ALPHA);
    EXPECT_NEAR(c.Run()[3], 1.0f, 1e-6);
    c.env.fog = true;
    EXPECT_NEAR(c.Run()[3], 0.25f, 1e-6);
    c.Final(GL_VARIABLE_G_NV, GL_FOG, GL_BLUE);
    EXPECT_NEAR(c.Run()[3], 0.5f, 1e-6);
}

// The demo's gloss-modulated highlight, as it issues it: spare0 = N.L, spare1 = spare0 . spare0
// - 1/2 with the gloss in spare1.a, out = spare0 * colour + spare1 * gloss.
TEST(Reference, TheTraceHoldsEveryValueOnTheWay) {
    Case c;
    c.Stages(2);
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_EXPAND_NORMAL_NV,
            GL_RGB);
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV, GL_EXPAND_NORMAL_NV,
            GL_RGB);
    c.Output(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
             true);
    c.Input(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, UI, GL_ALPHA);
    c.Input(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA);
    c.Output(GL_COMBINER0_NV, GL_ALPHA, GL_SPARE1_NV, GL_DISCARD_NV, GL_DISCARD_NV);
    c.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_SPARE0_NV, UI, GL_RGB);
    c.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_B_NV, GL_SPARE0_NV, UI, GL_RGB);
    c.Output(GL_COMBINER1_NV, GL_RGB, GL_SPARE1_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE,
             GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, true);
    c.Final(GL_VARIABLE_A_NV, GL_SPARE0_NV);
    c.Final(GL_VARIABLE_B_NV, GL_TEXTURE1_ARB);
    c.Final(GL_VARIABLE_C_NV, GL_ZERO);
    c.Final(GL_VARIABLE_D_NV, GL_E_TIMES_F_NV);
    c.Final(GL_VARIABLE_E_NV, GL_SPARE1_NV);
    c.Final(GL_VARIABLE_F_NV, GL_SPARE1_NV, GL_ALPHA);
    c.env.texture2D[0] = c.env.texture2D[1] = true;
    c.in.texel[0] = {0.75f, 0.5f, 1.0f, 0.8f}; // N = (0.5, 0, 1), gloss 0.8
    c.in.texel[1] = {0.2f, 0.1f, 0.05f, 1.0f};
    c.in.primary = {0.6f, 0.5f, 0.8f, 1.0f}; // L = (0.2, 0, 0.6)
    ReferenceTrace t;
    const Rgba got = EvaluateReference(c.state, c.env, c.in, &t).color;

    auto near3 = [](const Rgb& v, float x, const char* what) {
        for (float e : v)
            EXPECT_NEAR(e, x, 1e-6) << what;
    };
    EXPECT_NEAR(t.received.spare0[3], 0.8f, 1e-6); // texture 0's alpha
    EXPECT_NEAR(t.stage[0].rgbVariable[0][0], 0.5f, 1e-6);
    EXPECT_NEAR(t.stage[0].rgbVariable[1][2], 0.6f, 1e-6);
    near3(t.stage[0].rgbOutput[0], 0.7f, "N.L");
    EXPECT_NEAR(t.stage[0].alphaOutput[0], 0.8f, 1e-6);
    EXPECT_NEAR(t.stage[0].passed.spare0[1], 0.7f, 1e-6);
    EXPECT_NEAR(t.stage[0].passed.spare1[3], 0.8f, 1e-6);
    const float highlight = 3 * 0.7f * 0.7f - 0.5f;
    near3(t.stage[1].rgbOutput[0], highlight, "spare0 . spare0 - 1/2");
    EXPECT_NEAR(t.stage[1].passed.spare1[0], highlight, 1e-6);
    EXPECT_NEAR(t.stage[1].passed.spare0[3], 1.0f, 1e-6); // stage 1's alpha passes col0.a on
    near3(t.finalVariable[kFinalF], 0.8f, "F = spare1.a");
    near3(t.eTimesF, highlight * 0.8f, "E x F");
    near3(t.finalVariable[kFinalD], highlight * 0.8f, "D = E x F");
    EXPECT_NEAR(t.finalG, 1.0f, 1e-6);
    ExpectColor(got, {0.7f * 0.2f + highlight * 0.8f, 0.7f * 0.1f + highlight * 0.8f,
                      0.7f * 0.05f + highlight * 0.8f, 1.0f});
}

// Whatever target a unit has enabled, its register is its texel; with none, (0, 0, 0, 1).
TEST(Reference, AUnitsRegisterIsItsTexelWhateverItsTarget) {
    for (GLenum target : kTextureTargets) {
        Case c;
        c.in.texel[2] = {0.9f, 0.6f, 0.3f, 0.2f};
        c.Show(GL_TEXTURE2_ARB);
        ExpectColor(c.Run(), {0, 0, 0, 1});
        *TargetEnable(c.env, target, 2) = true;
        ExpectColor(c.Run(), {0.9f, 0.6f, 0.3f, 0.2f});
        *TargetEnable(c.env, target, 3) = true; // another unit's target changes nothing
        ExpectColor(c.Run(), {0.9f, 0.6f, 0.3f, 0.2f});
    }
}

// With per-stage constants each stage reads its own; the final combiner reads the global ones.
TEST(Reference, StagesReadTheirOwnConstantsWhenPerStageConstantsAreOn) {
    Case c;
    c.state.numGeneralCombiners = 2;
    c.state.constantColor[0][0] = 0.1f;
    c.state.constantColor[0][3] = 0.7f;
    c.state.stageConstantColor[0][0][0] = 0.4f;
    c.state.stageConstantColor[1][1][1] = 0.3f;
    // stage 0: spare0.rgb = constant 0; stage 1: spare1.rgb = constant 1; final: both summed,
    // alpha = constant 0's
    c.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_CONSTANT_COLOR0_NV, UI, GL_RGB);
    c.Input(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_CONSTANT_COLOR1_NV, UI, GL_RGB);
    c.Output(GL_COMBINER1_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE1_NV);
    c.Final(GL_VARIABLE_A_NV, GL_ZERO, GL_RGB, GL_UNSIGNED_INVERT_NV);
    c.Final(GL_VARIABLE_B_NV, GL_SPARE0_NV);
    c.Final(GL_VARIABLE_C_NV, GL_ZERO);
    c.Final(GL_VARIABLE_D_NV, GL_SPARE1_NV);
    c.Final(GL_VARIABLE_G_NV, GL_CONSTANT_COLOR0_NV, GL_ALPHA);
    ExpectColor(c.Run(), {0.1f, 0, 0, 0.7f});
    c.state.perStageConstants = true;
    ExpectColor(c.Run(), {0.4f, 0.3f, 0, 0.7f});
}

// The hardware's arithmetic: what captures of the chip show, and the readings chosen where they
// show nothing.
TEST(Reference, TheHardwaresStepsGiveWhatTheChipShows) {
    for (const HardwareFact& fact : kHardwareFacts) {
        SCOPED_TRACE(fact.what);
        SetupBuilder b;
        b.env.precision = Precision::Hardware;
        fact.build(b);
        RegisterInputs in{};
        in.secondary = {1, 1, 1, 1};
        const Rgba got = EvaluateReference(b.state, b.env, in).color;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(std::lround(got[i] * 255.0f), fact.want[i]) << "component " << i;
    }
}

// What GL gives is taken as bytes (rounded), and the trace shows the steps.
TEST(Reference, OnStepsGivenValuesAreBytesAndTheTraceShowsSteps) {
    Case c;
    c.env.precision = Precision::Hardware;
    c.in.primary = {0.3f, 0.5f, 0.998f, 0.2f}; // 76.5, 127.5, 254.49, 51 of 255
    c.Show(GL_PRIMARY_COLOR_NV);
    ReferenceTrace t;
    const Rgba got = EvaluateReference(c.state, c.env, c.in, &t).color;
    const float want[4] = {77, 128, 254, 51};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(t.received.primary[i] * 255.0f, want[i]) << i;
        EXPECT_FLOAT_EQ(got[i] * 255.0f, want[i]) << i;
    }
}

} // namespace
