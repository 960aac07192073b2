// The setup written in the !!RC1.0 notation: each case a setup made through the state's setters
// and the text the notation's rules give for it, worked out by hand.
#include "SetupBuilder.h"
#include "host/combiners/Script.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace combiners;

// In a general combiner this mapping is written unsigned(reg), while the signed identity leaves
// the register bare. In the final combiner the unsigned identity is the bare one, as in out.a =
// spare0.
constexpr GLenum UI = GL_UNSIGNED_IDENTITY_NV;
constexpr GLenum C0 = GL_COMBINER0_NV, C1 = GL_COMBINER1_NV;
constexpr GLenum A = GL_VARIABLE_A_NV, B = GL_VARIABLE_B_NV, C = GL_VARIABLE_C_NV,
                 D = GL_VARIABLE_D_NV, E = GL_VARIABLE_E_NV, F = GL_VARIABLE_F_NV;

// The key and the text are made anew at each call, so Script() reflects the setters called up to
// that point.
struct Combiners : SetupBuilder {
    std::string Script() const { return SetupScript(MakeProgramKey(state, env), state); }
};

struct Case {
    const char* name;
    // Receives a setup still in its initial state, so whatever a case leaves unset keeps its
    // initial value and can show up in the expected text.
    std::function<void(Combiners&)> make;
    // Compared as a whole string, so the indentation, the order of the lines and the final newline
    // all count.
    const char* script;
};

const Case kCases[] = {
    {"a mux keeps both products in order, discarded; every signed mapping; scale and bias",
     [](Combiners& s) {
         s.Input(C0, GL_RGB, A, GL_PRIMARY_COLOR_NV, GL_SIGNED_IDENTITY_NV, GL_RGB);
         s.Input(C0, GL_RGB, B, GL_TEXTURE0_ARB, GL_SIGNED_NEGATE_NV, GL_RGB);
         s.Input(C0, GL_RGB, C, GL_SECONDARY_COLOR_NV, GL_HALF_BIAS_NORMAL_NV, GL_RGB);
         // The alpha usage in an rgb portion spreads one component over all three, hence const1.a
         // in the text.
         s.Input(C0, GL_RGB, D, GL_CONSTANT_COLOR1_NV, GL_EXPAND_NEGATE_NV, GL_ALPHA);
         // The last argument selects the mux. It chooses between AB and CD, so both products must
         // be written out although neither is stored, and their order matters.
         s.Output(C0, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE1_NV, GL_SCALE_BY_TWO_NV,
                  GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, false, true);
         s.Constant(GL_CONSTANT_COLOR1_NV, {0.5f, 0.25f, 0.0f, 1.0f});
         // Zero inverted is 1, so A*B + (1-A)*C + D becomes 1*spare1 + 0*0 + 0, and the text
         // shrinks to out.rgb = spare1.
         s.Final(A, GL_ZERO, GL_RGB, GL_UNSIGNED_INVERT_NV);
         s.Final(B, GL_SPARE1_NV);
         s.Final(C, GL_ZERO);
         // With G moved to spare1, nothing reads the spare0 alpha that the initial setup writes,
         // which is why the expected text has no alpha block.
         s.Final(GL_VARIABLE_G_NV, GL_SPARE1_NV, GL_ALPHA);
     },
     "!!RC1.0\n"
     "const1 = (0.5, 0.25, 0, 1);\n"
     "{ rgb { discard = col0 * -tex0;\n"
     "        discard = half_bias(col1) * -expand(const1.a);\n"
     "        spare1 = mux(); bias_by_negative_one_half_scale_by_two(); } }\n"
     "out.rgb = spare1;\n"
     "out.a = spare1;\n"},
    {"writes read by nothing are left out; blue; a product alone; the colour sum; lerp",
     [](Combiners& s) {
         s.Stages(2);
         // stage 0: AB -> spare0 (overwritten unread by stage 1), CD -> spare1 (read as blue)
         s.Input(C0, GL_RGB, A, GL_TEXTURE1_ARB, UI, GL_RGB);
         s.Input(C0, GL_RGB, B, GL_TEXTURE1_ARB, UI, GL_RGB);
         s.Input(C0, GL_RGB, C, GL_PRIMARY_COLOR_NV, GL_EXPAND_NORMAL_NV, GL_RGB);
         // D is 1 - 0 = 1, so CD is C alone and the text has no multiplication.
         s.Input(C0, GL_RGB, D, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
         s.Output(C0, GL_RGB, GL_SPARE0_NV, GL_SPARE1_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, false,
                  false);
         s.Input(C1, GL_RGB, A, GL_SECONDARY_COLOR_NV, GL_SIGNED_IDENTITY_NV, GL_RGB);
         s.Input(C1, GL_RGB, B, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
         s.Output(C1, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, false,
                  false);
         // B keeps its initial value of 1, so this product is the blue of spare1 alone. This read
         // is also what keeps stage 0's write of spare1 in the text.
         s.Input(C1, GL_ALPHA, A, GL_SPARE1_NV, UI, GL_BLUE);
         s.Output(C1, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, false,
                  false);
         // Reads the alpha stage 1 has just written. Stage 0's initial alpha output to spare0 is
         // overwritten before that, so it gets no block.
         s.Final(A, GL_SPARE0_NV, GL_ALPHA);
         s.Final(B, GL_SPARE0_PLUS_SECONDARY_COLOR_NV);
         s.Final(C, GL_TEXTURE1_ARB, GL_RGB, GL_UNSIGNED_INVERT_NV);
     },
     "!!RC1.0\n"
     "{ rgb { spare1 = expand(col0); } }\n"
     "{ rgb { spare0 = col1; }\n"
     "  alpha { spare0 = unsigned(spare1.b); } }\n"
     "clamp_color_sum();\n"
     "out.rgb = lerp(spare0.a, color_sum, unsigned_invert(tex1));\n"
     "out.a = spare0;\n"},
    {"a sum with a product that is always 0 is the other product; constants; final_product",
     [](Combiners& s) {
         s.Input(C0, GL_RGB, A, GL_CONSTANT_COLOR0_NV, UI, GL_RGB);
         s.Input(C0, GL_RGB, B, GL_TEXTURE0_ARB, UI, GL_ALPHA);
         // C is 0, so CD is 0 whatever D holds. The sum is then AB + 0, written as the one product
         // with its scale, and col0 is missing from the rgb block.
         s.Input(C0, GL_RGB, C, GL_ZERO, GL_SIGNED_IDENTITY_NV, GL_RGB);
         s.Input(C0, GL_RGB, D, GL_PRIMARY_COLOR_NV, UI, GL_RGB);
         s.Output(C0, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_SCALE_BY_FOUR_NV,
                  GL_NONE, false, false);
         s.Constant(GL_CONSTANT_COLOR0_NV, {0.2f, 0.4f, 0.6f, 0.8f});
         s.Final(A, GL_ZERO);
         s.Final(B, GL_ZERO);
         s.Final(C, GL_ZERO);
         // A, B and C are 0, so A*B + (1-A)*C + D is 0 + 1*0 + D, which leaves the product of E
         // and F as the whole colour.
         s.Final(D, GL_E_TIMES_F_NV);
         s.Final(E, GL_SPARE0_NV, GL_RGB, GL_UNSIGNED_INVERT_NV);
         s.Final(F, GL_FOG);
     },
     "!!RC1.0\n"
     "const0 = (0.2, 0.4, 0.6, 0.8);\n"
     "{ rgb { spare0 = unsigned(const0) * unsigned(tex0.a); scale_by_four(); }\n"
     "  alpha { spare0 = unsigned(col0); } }\n"
     "final_product = unsigned_invert(spare0) * fog;\n"
     "out.rgb = final_product;\n"
     "out.a = spare0;\n"},
    {"per-stage constants open the block of the stage that reads them; the final combiner's "
     "are the global ones",
     [](Combiners& s) {
         // Stage 0 stays at its initial setup and writes only spare0, which nothing reads here, so
         // the text has a single block although two stages are active.
         s.Stages(2);
         s.state.perStageConstants = true;
         // The indices are stage, constant and component. Only red and alpha are set, and green
         // and blue stay 0, which gives (1, 0, 0, 0.5).
         s.state.stageConstantColor[1][0][0] = 1.0f;
         s.state.stageConstantColor[1][0][3] = 0.5f;
         s.Constant(GL_CONSTANT_COLOR0_NV, {0.25f, 0.25f, 0.25f, 0.25f});
         s.Input(C1, GL_RGB, A, GL_CONSTANT_COLOR0_NV, UI, GL_RGB);
         s.Input(C1, GL_RGB, B, GL_TEXTURE0_ARB, UI, GL_RGB);
         s.Output(C1, GL_RGB, GL_SPARE1_NV, GL_DISCARD_NV, GL_DISCARD_NV);
         s.Final(A, GL_ZERO);
         s.Final(B, GL_ZERO);
         s.Final(C, GL_ZERO);
         s.Final(D, GL_E_TIMES_F_NV);
         s.Final(E, GL_SPARE1_NV);
         // Reads the global constant, 0.25 in each component, and not stage 1's value of the same
         // name. This read is why the global const0 is declared at the top.
         s.Final(F, GL_CONSTANT_COLOR0_NV);
         s.Final(GL_VARIABLE_G_NV, GL_ZERO, GL_ALPHA, GL_UNSIGNED_INVERT_NV);
     },
     "!!RC1.0\n"
     "const0 = (0.25, 0.25, 0.25, 0.25);\n"
     "{ const0 = (1, 0, 0, 0.5);\n"
     "  rgb { spare1 = unsigned(const0) * unsigned(tex0); } }\n"
     "final_product = spare1 * const0;\n"
     "out.rgb = final_product;\n"
     "out.a = unsigned_invert(zero);\n"},
};

TEST(SetupScript, WritesWhatTheNotationsRulesGive) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new setup for each case, so no setting leaks from one into the next.
        Combiners s;
        c.make(s);
        EXPECT_EQ(s.Script(), c.script);
    }
}

TEST(SetupScript, TheInitialSetupIsTheColourSum) {
    // stage 0 passes the primary colour on in spare0 (rgb and alpha), the final combiner adds
    // the secondary colour to it; fog is off, so A (the fog factor) is 1
    Combiners s;
    // With A at 1, the lerp gives 1*color_sum + (1-1)*fog, so the fog colour adds nothing.
    EXPECT_EQ(s.Script(), "!!RC1.0\n"
                          "{ rgb { spare0 = unsigned(col0); }\n"
                          "  alpha { spare0 = unsigned(col0); } }\n"
                          "clamp_color_sum();\n"
                          "out.rgb = lerp(fog.a, color_sum, fog);\n"
                          "out.a = spare0;\n");
}

// The indices of read are the stage, the portion (0 rgb, 1 alpha) and the output (0 AB, 1 CD, 2
// sum). Liveness is kept per component: spare0.rgb and spare0.a of one stage can have different
// answers.
TEST(OutputsReadAfterwards, EndAtTheNextWriteOfTheSameComponent) {
    Combiners s;
    s.Stages(2);
    // Both stages write spare0.rgb; stage 1 reads only spare0's alpha, which stage 0 also writes.
    for (GLenum stage : {C0, C1})
        s.Output(stage, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, false,
                 false);
    // The alpha usage matters: an rgb read of spare0 here would also make stage 0's rgb output
    // count as read.
    s.Input(C1, GL_ALPHA, A, GL_SPARE0_NV, UI, GL_ALPHA);
    s.Output(C1, GL_ALPHA, GL_SPARE1_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, false,
             false);
    s.Final(GL_VARIABLE_G_NV, GL_SPARE1_NV, GL_ALPHA);
    const ReadOutputs r = OutputsReadAfterwards(MakeProgramKey(s.state, s.env));
    EXPECT_FALSE(r.read[0][0][0]); // spare0.rgb of stage 0: written again before any read
    EXPECT_TRUE(r.read[0][1][2]);  // spare0.a of stage 0 (its sum): read by stage 1
    EXPECT_TRUE(r.read[1][0][0]);  // spare0.rgb of stage 1: the final combiner's A
    EXPECT_TRUE(r.read[1][1][0]);  // spare1.a: G
    EXPECT_FALSE(r.read[1][0][1]); // discarded
}

} // namespace
