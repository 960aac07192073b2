/*
 * Programs the register combiners for one shiny mode from a table. General stage 0 computes the
 * diffuse dot product into spare0; for modes above 0 it also passes the gloss to spare1 alpha,
 * while stage 1 builds the highlight in spare1 colour. The final combiner multiplies the diffuse
 * term by the colour map and adds the highlight. The modes differ only in stage count, stage 1
 * output and final inputs D, E and F.
 */
#include "renderer/CombinerSetups.h"

#include "platform/NVREGCOMB.h"

namespace {

// Source register of a final combiner input and the component, colour or alpha, taken from it.
struct FinalInput {
    GLenum input;
    GLenum usage;
};

// What varies between modes; the values feed SetupCombiners and FinalCombiner.
struct ModeSetup {
    GLint generalCombiners;
    GLboolean highlightDotProduct; // stage 1: N.L squared per component, or summed
    GLenum highlightBias;
    FinalInput d, e, f;
};

// Final A = spare0 (N.L), B = colour map, C = 0, D = the highlight.
constexpr ModeSetup Modes[4] = {
    {1, GL_FALSE, GL_NONE, {GL_ZERO, GL_RGB}, {GL_ZERO, GL_RGB}, {GL_ZERO, GL_RGB}},
    {2, GL_FALSE, GL_NONE, {GL_SPARE1_NV, GL_RGB}, {GL_ZERO, GL_RGB}, {GL_ZERO, GL_RGB}},
    {2,
     GL_TRUE,
     GL_NONE,
     {GL_E_TIMES_F_NV, GL_RGB},
     {GL_SPARE1_NV, GL_RGB},
     {GL_SPARE1_NV, GL_RGB}},
    {2,
     GL_TRUE,
     GL_BIAS_BY_NEGATIVE_ONE_HALF_NV,
     {GL_E_TIMES_F_NV, GL_RGB},
     {GL_SPARE1_NV, GL_RGB},
     {GL_SPARE1_NV, GL_ALPHA}},
};

// spare0.rgb = expand(normal) . expand(light)
void DiffuseStage() {
    // The expand mapping turns a stored 0 ... 1 value back into -1 ... 1, so 0.75 becomes 0.5.
    glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB,
                      GL_EXPAND_NORMAL_NV, GL_RGB);
    glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV,
                      GL_EXPAND_NORMAL_NV, GL_RGB);
    glCombinerOutputNV(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE,
                       GL_NONE, GL_TRUE, GL_FALSE, GL_FALSE);
}

// The final combiner yields A*B + (1 - A)*C + D. With C at zero that is the lit colour map plus D,
// and D may itself be the product E*F.
void FinalCombiner(const ModeSetup& m) {
    glFinalCombinerInputNV(GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glFinalCombinerInputNV(GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glFinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glFinalCombinerInputNV(GL_VARIABLE_D_NV, m.d.input, GL_UNSIGNED_IDENTITY_NV, m.d.usage);
    glFinalCombinerInputNV(GL_VARIABLE_E_NV, m.e.input, GL_UNSIGNED_IDENTITY_NV, m.e.usage);
    glFinalCombinerInputNV(GL_VARIABLE_F_NV, m.f.input, GL_UNSIGNED_IDENTITY_NV, m.f.usage);
}

} // namespace

void SetupCombiners(int mode) {
    // An unknown mode leaves the combiner state as it was and keeps the table index in range.
    if (mode < 0 || mode > 3) return;
    const ModeSetup& m = Modes[mode];
    glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, m.generalCombiners);
    DiffuseStage();
    // Mode 0 runs a single general stage, so the stage 1 settings are not needed.
    if (mode > 0) {
        // spare1.rgb = N.L squared; spare1.a = gloss
        glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_SPARE0_NV,
                          GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_B_NV, GL_SPARE0_NV,
                          GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        glCombinerInputNV(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB,
                          GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
        // Zero inverted is one, so A*B hands the gloss through unchanged.
        glCombinerInputNV(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_B_NV, GL_ZERO,
                          GL_UNSIGNED_INVERT_NV, GL_ALPHA);
        glCombinerOutputNV(GL_COMBINER0_NV, GL_ALPHA, GL_SPARE1_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                           GL_NONE, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
        // Summing three equal squares gives 3d^2: d = 0.5 yields 0.75, which mode 3 biases to
        // 0.25. At d = 0.4 the result is negative and the final combiner's unsigned mapping clamps
        // it to 0.
        glCombinerOutputNV(GL_COMBINER1_NV, GL_RGB, GL_SPARE1_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                           GL_NONE, m.highlightBias, m.highlightDotProduct, GL_FALSE, GL_FALSE);
    }
    FinalCombiner(m);
}
