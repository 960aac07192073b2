// The program key, the generated source, and how Begin picks, caches and binds programs.
#include "tests/support/CombinerApi.h"
#include "FakeDriver.h"

#include "host/combiners/Program.h"
#include "host/combiners/ProgramCache.h"
#include "host/combiners/State.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace combiners;

// The diffuse-and-gloss configuration: two stages, textures 0 and 1.
CombinerState TwoStageState() {
    CombinerState s = InitialState();
    const int units = 4;
    s.numGeneralCombiners = 2;
    // Stage 0 turns the texel and the primary colour from [0, 1] into signed vectors with 2x - 1.
    // C and D keep their initial inputs, because the stage stores only AB; the key tests rely on
    // those two inputs not counting.
    SetGeneralInput(s, units, GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB,
                    GL_EXPAND_NORMAL_NV, GL_RGB);
    SetGeneralInput(s, units, GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV,
                    GL_EXPAND_NORMAL_NV, GL_RGB);
    // Only AB is kept, as a dot product, so one scalar is replicated into red, green and blue of
    // spare0. CD and the sum are discarded, which makes the mux flag irrelevant for this portion.
    SetGeneralOutput(s, units, GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                     GL_NONE, GL_NONE, GL_TRUE, GL_FALSE, GL_FALSE);
    SetGeneralInput(s, units, GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_SPARE0_NV,
                    GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    SetGeneralInput(s, units, GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_B_NV, GL_SPARE0_NV,
                    GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    // Stage 1 computes spare0 . spare0 - 1/2. Since spare0 holds one value v in all three
    // components, this is 3v² - 0.5: for v = 0.7 it gives 1.47 - 0.5 = 0.97.
    SetGeneralOutput(s, units, GL_COMBINER1_NV, GL_RGB, GL_SPARE1_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                     GL_NONE, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_TRUE, GL_FALSE, GL_FALSE);
    // With all three alpha outputs discarded, this portion has no effect. The key must therefore
    // skip its inputs, and the source generator must emit nothing for it.
    SetGeneralOutput(s, units, GL_COMBINER1_NV, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV,
                     GL_DISCARD_NV, GL_NONE, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
    // The final combiner computes AB + (1 - A)C + D. With C zero and D set to E times F, this
    // comes to spare0 * texture 1 + spare1.rgb * spare1.a, with negative register values read as
    // 0.
    SetFinalInput(s, units, GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    SetFinalInput(s, units, GL_VARIABLE_B_NV, GL_TEXTURE1_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    SetFinalInput(s, units, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    SetFinalInput(s, units, GL_VARIABLE_D_NV, GL_E_TIMES_F_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    SetFinalInput(s, units, GL_VARIABLE_E_NV, GL_SPARE1_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    SetFinalInput(s, units, GL_VARIABLE_F_NV, GL_SPARE1_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
    return s;
}

// Only units 0 and 1, the two that TwoStageState reads, have a 2D texture enabled. Units 2 and 3
// stay off, so the tests can change them as units nothing reads.
Environment TwoUnits() {
    Environment env = InitialEnvironment(4);
    env.texture2D[0] = env.texture2D[1] = true;
    return env;
}

// One named edit to a state and its environment. The callback takes both, so a single table can
// hold edits to either, and the name is printed when an expectation fails.
struct Variation {
    const char* what;
    std::function<void(CombinerState&, Environment&)> change;
};

TEST(ProgramKey, IgnoresWhatCannotChangeTheResult) {
    const CombinerState base = TwoStageState();
    const Environment env = TwoUnits();
    const ProgramKey key = MakeProgramKey(base, env);
    const Variation same[] = {
        {"an inactive stage",
         [](CombinerState& s, Environment&) {
             // The base state uses two stages, so only stages 0 and 1 are active; 2 and 5 both lie
             // past the count.
             s.stage[2].rgb.variable[0].input = GL_TEXTURE3_ARB;
             s.stage[5].alpha.output.sumOutput = GL_SPARE1_NV;
         }},
        {"the constant colours",
         [](CombinerState& s, Environment&) {
             // Colour values reach a program as uniforms, so they must stay out of the key even
             // where a program does read them.
             s.constantColor[0][0] = 0.5f;
             s.constantColor[1][3] = 1.0f;
         }},
        {"a portion whose outputs are all discarded",
         [](CombinerState& s, Environment&) {
             s.stage[1].alpha.output = {
                 GL_DISCARD_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_SCALE_BY_FOUR_NV,
                 GL_NONE,       false,         false,         true};
             // If the inputs of a discarded portion counted, this would make texture 2 look read
             // and bring that unit's enables into the key as well.
             s.stage[1].alpha.variable[2].input = GL_TEXTURE2_ARB;
         }},
        {"C and D of a stage that only keeps AB",
         [](CombinerState& s, Environment&) { s.stage[0].rgb.variable[3].input = GL_FOG; }},
        {"the mux flag when the sum is discarded",
         [](CombinerState& s, Environment&) { s.stage[0].rgb.output.muxSum = true; }},
        {"the sum clamp when nothing reads the sum",
         [](CombinerState& s, Environment&) { s.colorSumClamp = !s.colorSumClamp; }},
        {"an unread unit's enable", [](CombinerState&, Environment& e) { e.texture2D[3] = true; }},
        {"an unread unit's target",
         [](CombinerState&, Environment& e) { e.textureCubeMap[2] = e.texture3D[3] = true; }},
        {"a target below the one a read unit reads",
         [](CombinerState&, Environment& e) { e.texture1D[0] = true; }},
        {"per-stage constants, which no stage reads",
         [](CombinerState& s, Environment&) {
             // The flag matters only to a stage that reads a constant colour, and neither active
             // stage does. Setting the flag together with a value shows that both are left out.
             s.perStageConstants = true;
             s.stageConstantColor[0][1][2] = 0.5f;
         }},
        {"fog, whose factor nothing reads",
         [](CombinerState&, Environment& e) {
             e.fog = true;
             e.fogMode = GL_EXP2;
         }},
    };
    for (const Variation& v : same) {
        // Each variation gets fresh copies, so an earlier edit can't hide or cause a difference in
        // a later one.
        CombinerState s = base;
        Environment e = env;
        v.change(s, e);
        const ProgramKey other = MakeProgramKey(s, e);
        EXPECT_TRUE(other == key) << v.what;
        // Equal keys must also hash alike, otherwise a lookup by hash would miss a program that
        // already exists.
        EXPECT_EQ(HashKey(other), HashKey(key)) << v.what;
    }
}

TEST(ProgramKey, TellsApartWhatDoesChangeTheResult) {
    const CombinerState base = TwoStageState();
    const Environment env = TwoUnits();
    const ProgramKey key = MakeProgramKey(base, env);
    const Variation different[] = {
        {"the stage count", [](CombinerState& s, Environment&) { s.numGeneralCombiners = 3; }},
        {"an active input's mapping",
         [](CombinerState& s, Environment&) {
             s.stage[1].rgb.variable[1].mapping = GL_SIGNED_NEGATE_NV;
         }},
        {"a dot product",
         [](CombinerState& s, Environment&) { s.stage[1].rgb.output.abDotProduct = false; }},
        {"a bias", [](CombinerState& s, Environment&) { s.stage[1].rgb.output.bias = GL_NONE; }},
        {"a final usage", [](CombinerState& s, Environment&) { s.final[kFinalF].usage = GL_RGB; }},
        {"a read unit's enable", [](CombinerState&, Environment& e) { e.texture2D[1] = false; }},
        {"a read unit's target",
         [](CombinerState&, Environment& e) { e.textureRectangle[1] = true; }},
        {"a read unit's target taking over from its 2D texture",
         [](CombinerState&, Environment& e) { e.textureCubeMap[0] = true; }},
        {"the target of a read unit with no 2D texture",
         [](CombinerState&, Environment& e) {
             // The base has 2D on for unit 1. Turning it off leaves 3D as the unit's only target,
             // unlike the cube map case above, where the new target wins over an enabled 2D one.
             e.texture2D[1] = false;
             e.texture3D[1] = true;
         }},
    };
    for (const Variation& v : different) {
        CombinerState s = base;
        Environment e = env;
        v.change(s, e);
        // Hashes are not compared here: two different keys may collide, and only == has to tell
        // them apart.
        EXPECT_FALSE(MakeProgramKey(s, e) == key) << v.what;
    }
}

TEST(ProgramKey, KeepsSumClampAndFogOnlyWhenRead) {
    // The initial final combiner reads both the colour sum and the fog factor.
    CombinerState s = InitialState();
    Environment env = InitialEnvironment(4);
    // The colour sum clamp is on in the initial state, so this key stands for the clamped case.
    const ProgramKey clamped = MakeProgramKey(s, env);
    s.colorSumClamp = false;
    EXPECT_FALSE(MakeProgramKey(s, env) == clamped);
    // Fog is on for both keys compared below, so the mode is their only difference.
    env.fog = true;
    env.fogMode = GL_LINEAR_FOG_MODE;
    const ProgramKey linear = MakeProgramKey(s, env);
    env.fogMode = GL_EXP;
    EXPECT_FALSE(MakeProgramKey(s, env) == linear);
}

// Plain, case-sensitive substring search. A short name also matches inside a longer one:
// "ConstantColor1" is found in "Stage1ConstantColor1". Checks that must tell the two apart
// therefore search for the whole declaration, "uniform vec4 ConstantColor1;".
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ProgramKey, KeepsPerStageConstantsOnlyWhereAStageReadsAConstant) {
    CombinerState s = InitialState();
    const Environment env = InitialEnvironment(4);
    // The constant is read by the final combiner alone. That isn't enough to bring the per-stage
    // flag into the key, since the final combiner uses the global colours whichever way the flag
    // is set.
    s.final[kFinalD] = {GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
    const ProgramKey finalOnly = MakeProgramKey(s, env);
    s.perStageConstants = true;
    EXPECT_TRUE(MakeProgramKey(s, env) == finalOnly) << "the final combiner reads the global ones";
    // Now a general stage reads a constant, so the flag decides which uniform the source names.
    // The two keys below differ in the flag alone.
    s.stage[0].rgb.variable[1] = {GL_CONSTANT_COLOR1_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
    const ProgramKey perStage = MakeProgramKey(s, env);
    s.perStageConstants = false;
    EXPECT_FALSE(MakeProgramKey(s, env) == perStage);
}

// Each target's sampler and lookup, in both languages: the coordinate's components as the
// target takes them, rectangles with their extension on the desktop, three-component inputs
// declared on ES.
TEST(GeneratedProgram, SamplesEachTargetWithItsOwnSamplerAndCoordinates) {
    // One target of unit 1 in one language: every string in has must occur in the generated
    // source, and no string in lacks may occur.
    struct Row {
        GLenum target;
        ShadingLanguage language;
        std::vector<std::string> has;
        std::vector<std::string> lacks;
    };
    const ShadingLanguage desktop = ShadingLanguage::Glsl110, es = ShadingLanguage::GlslEs300;
    // GLSL wants extension directives ahead of any ordinary code, so the rectangle row expects
    // this one directly after the version line. The other desktop rows check that it is absent
    // when no rectangle is sampled.
    const std::string extension = "#extension GL_ARB_texture_rectangle : require";
    // ES has neither 1D nor rectangle samplers, so both become sampler2D. Rectangle coordinates
    // count texels and are divided by the texture size: 32 in a texture 64 wide becomes 0.5. A 1D
    // lookup gets a fixed second coordinate of 0.5. Neither needs the three-component input that
    // cube maps and 3D textures declare.
    const Row rows[] = {
        {GL_TEXTURE_CUBE_MAP,
         desktop,
         {"uniform samplerCube Texture1;", "textureCube(Texture1, gl_TexCoord[1].stp)"},
         {extension}},
        {GL_TEXTURE_3D,
         desktop,
         {"uniform sampler3D Texture1;", "texture3D(Texture1, gl_TexCoord[1].stp)"},
         {extension}},
        {GL_TEXTURE_RECTANGLE,
         desktop,
         {"#version 110\n" + extension + "\n", "uniform sampler2DRect Texture1;",
          "texture2DRect(Texture1, gl_TexCoord[1].st)"},
         {}},
        {GL_TEXTURE_1D,
         desktop,
         {"uniform sampler1D Texture1;", "texture1D(Texture1, gl_TexCoord[1].s)"},
         {extension}},
        {GL_TEXTURE_CUBE_MAP,
         es,
         {"uniform highp samplerCube Texture1;", "in vec3 bd_TexCoordStr1;",
          "texture(Texture1, bd_TexCoordStr1)"},
         {"bd_TexCoordStr0"}},
        {GL_TEXTURE_3D,
         es,
         {"uniform highp sampler3D Texture1;", "in vec3 bd_TexCoordStr1;",
          "texture(Texture1, bd_TexCoordStr1)"},
         {}},
        {GL_TEXTURE_RECTANGLE,
         es,
         {"uniform sampler2D Texture1;",
          "texture(Texture1, bd_TexCoord1 / vec2(textureSize(Texture1, 0)))"},
         {extension, "bd_TexCoordStr"}},
        {GL_TEXTURE_1D,
         es,
         {"uniform sampler2D Texture1;", "texture(Texture1, vec2(bd_TexCoord1.s, 0.5))"},
         {"bd_TexCoordStr"}},
    };
    for (const Row& row : rows) {
        Environment env = TwoUnits();
        // 2D has to go off first because it outranks 1D: with both enabled the 1D row would still
        // get a 2D lookup. Unit 0 keeps its 2D texture, which is why the ES cube map row expects
        // no three-component input for unit 0.
        env.texture2D[1] = false;
        *TargetEnable(env, row.target, 1) = true;
        const std::string src =
            GenerateFragmentProgram(MakeProgramKey(TwoStageState(), env), row.language);
        for (const std::string& part : row.has)
            EXPECT_TRUE(Contains(src, part)) << part << "\n" << src;
        for (const std::string& part : row.lacks)
            EXPECT_FALSE(Contains(src, part)) << part << "\n" << src;
    }
}

TEST(GeneratedProgram, StagesReadTheirOwnConstantsTheFinalCombinerTheGlobalOnes) {
    CombinerState s = InitialState();
    s.numGeneralCombiners = 2;
    s.perStageConstants = true;
    // Stage 1 reads both constants, one through its RGB portion and one through its alpha portion,
    // while the final combiner reads only constant 1. Constant 1 is thus needed in both forms and
    // constant 0 only in its stage form.
    s.stage[1].rgb.variable[1] = {GL_CONSTANT_COLOR1_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
    s.stage[1].alpha.variable[3] = {GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV, GL_BLUE};
    s.final[kFinalD] = {GL_CONSTANT_COLOR1_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
    const std::string src = GenerateFragmentProgram(MakeProgramKey(s, InitialEnvironment(4)));
    for (const char* part :
         {"uniform vec4 ConstantColor1;", "uniform vec4 Stage1ConstantColor1;",
          "uniform vec4 Stage1ConstantColor0;", "vec3 rgbB1 = Stage1ConstantColor1.rgb;",
          "float alphaD1 = Stage1ConstantColor0.b;", "vec3 finalD = ConstantColor1.rgb;"})
        EXPECT_TRUE(Contains(src, part)) << part << "\n" << src;
    // Stage 0 reads no constant, so no uniform may be declared for it although the per-stage flag
    // is on.
    EXPECT_FALSE(Contains(src, "Stage0")) << src;
    EXPECT_FALSE(Contains(src, "uniform vec4 ConstantColor0;")) << src;
}

TEST(GeneratedProgram, SamplesOnlyEnabledUnitsAndReadsLikeTheMath) {
    Environment env = TwoUnits();
    env.texture2D[1] = false; // the colour map's unit off: its register reads (0, 0, 0, 1)
    const std::string src = GenerateFragmentProgram(MakeProgramKey(TwoStageState(), env));
    EXPECT_TRUE(Contains(src, "#version 110")) << src;
    EXPECT_TRUE(Contains(src, "texture2D(Texture0, gl_TexCoord[0].st)")) << src;
    EXPECT_FALSE(Contains(src, "Texture1")) << src;
    EXPECT_TRUE(Contains(src, "vec4 texture1 = vec4(0.0, 0.0, 0.0, 1.0)")) << src;
    EXPECT_TRUE(Contains(src, "dot(")) << src;
    EXPECT_TRUE(Contains(src, "rgbAB1 - 0.5")) << src;
    // no stage writes spare1's alpha: F reads zero, so E x F is zero and folds away
    EXPECT_FALSE(Contains(src, "eTimesF")) << src;
    EXPECT_FALSE(Contains(src, "spare0PlusSecondary")) << src;
    EXPECT_FALSE(Contains(src, "ConstantColor")) << src;
    EXPECT_TRUE(Contains(src, "gl_FragColor")) << src;
    // stage 1's alpha portion discards everything: nothing of it is emitted
    EXPECT_FALSE(Contains(src, "general combiner 1, alpha")) << src;
    EXPECT_FALSE(Contains(src, "alphaA1")) << src;
}

// A register no stage has written yet holds what GL gave it, in [0, 1]: its mapping needs no
// clamp. Once a stage has written a value that may be negative, a read that needs it
// non-negative clamps it; where every read would, the write clamps at 0 instead, once.
TEST(GeneratedProgram, ClampsOnlyWhereAValueCanLeaveTheRangeItIsReadIn) {
    CombinerState s = TwoStageState();
    // stage 0's alpha writes texture 0's alpha, which only the final combiner reads; stage 1
    // reads spare0 signed as well as unsigned
    SetGeneralInput(s, 4, GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_PRIMARY_COLOR_NV,
                    GL_EXPAND_NORMAL_NV, GL_ALPHA);
    SetGeneralOutput(s, 4, GL_COMBINER0_NV, GL_ALPHA, GL_TEXTURE0_ARB, GL_DISCARD_NV, GL_DISCARD_NV,
                     GL_NONE, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
    SetGeneralInput(s, 4, GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_B_NV, GL_SPARE0_NV,
                    GL_SIGNED_IDENTITY_NV, GL_RGB);
    SetFinalInput(s, 4, GL_VARIABLE_C_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
    const std::string src = GenerateFragmentProgram(MakeProgramKey(s, TwoUnits()));
    for (const char* part :
         {"vec3 rgbA0 = 2.0 * texture0.rgb - 1.0;", "vec3 rgbB0 = 2.0 * primary.rgb - 1.0;",
          "float alphaA0 = 2.0 * primary.a - 1.0;", "spare0.rgb = clamp(rgbAB0, -1.0, 1.0);",
          "vec3 rgbA1 = max(spare0.rgb, 0.0);", "vec3 rgbB1 = spare0.rgb;",
          "vec3 finalA = max(spare0.rgb, 0.0);", "texture0.a = max(alphaA0, 0.0);",
          "vec3 finalC = vec3(texture0.a);", "vec3 finalB = texture1.rgb;"})
        EXPECT_TRUE(Contains(src, part)) << part << "\n" << src;
}

// The diffuse setup (spare0 = expand(tex0) . expand(col0), rgb = spare0 * tex1, alpha = spare0's,
// which stage 0's untouched alpha portion fills with col0's): in either arithmetic one clamp,
// where the dot product is written, and nothing else that cannot change a value.
TEST(GeneratedProgram, WritesNoOperationThatCannotChangeAValue) {
    CombinerState s = TwoStageState();
    s.numGeneralCombiners = 1;
    SetFinalInput(s, 4, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    SetFinalInput(s, 4, GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
    for (Precision precision : {Precision::Float, Precision::Hardware}) {
        Environment env = TwoUnits();
        env.precision = precision;
        const std::string src = GenerateFragmentProgram(MakeProgramKey(s, env));
        SCOPED_TRACE(PrecisionName(precision));
        auto count = [&src](const std::string& what) {
            std::size_t n = 0;
            for (std::size_t at = src.find(what); at != std::string::npos;
                 at = src.find(what, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count("clamp("), 1u) << src;
        EXPECT_EQ(count("min("), 0u) << src;
        // on steps, only the expand mappings' hold at -255
        EXPECT_EQ(count("max("), precision == Precision::Hardware ? 2u : 0u) << src;
        for (const char* useless : {"alphaB0", "alphaCD0", "alphaSum0", "+ 0.0", "* 1.0",
                                    "* 255.0 / 255.0", "finalC", "finalD"})
            EXPECT_FALSE(Contains(src, useless)) << useless << "\n" << src;
    }
}

TEST(GeneratedProgram, MuxTestsIncomingSpare0AlphaAndFogUsesItsMode) {
    CombinerState s = InitialState();
    s.stage[0].rgb.output.muxSum = true;
    s.stage[0].rgb.variable[1] = {GL_SECONDARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
    s.stage[0].rgb.variable[2] = {GL_CONSTANT_COLOR1_NV, GL_SIGNED_IDENTITY_NV, GL_RGB};
    s.stage[0].rgb.variable[3] = {GL_FOG, GL_UNSIGNED_INVERT_NV, GL_RGB};
    Environment env = InitialEnvironment(4);
    env.texture2D[0] = true; // spare0's alpha starts as texture 0's: either way
    env.fog = true;
    env.fogMode = GL_LINEAR_FOG_MODE;
    const std::string src = GenerateFragmentProgram(MakeProgramKey(s, env));
    EXPECT_TRUE(Contains(src, "spare0.a < 0.5 - 1.0 / 1048576.0 ? rgbAB0 : rgbCD0")) << src;
    EXPECT_TRUE(Contains(src, "uniform vec4 ConstantColor1;")) << src;
    EXPECT_TRUE(Contains(src, "gl_Fog.end - gl_FogFragCoord")) << src;
    // the mux's products lie in [0, 1]: so does spare0, and the sum needs only its upper clamp
    EXPECT_TRUE(Contains(src, "min(spare0.rgb + secondary.rgb, 1.0)")) << src;
    // the stage's writes come after every read of the stage
    EXPECT_LT(src.find("rgbSum0 ="), src.find("spare0.rgb ="));
    EXPECT_LT(src.find("alphaA0 ="), src.find("spare0.rgb ="));
}

// ---- Begin, through the wrappers, with a driver that only counts.

class ProgramSelection : public ::testing::Test {
  protected:
    void SetUp() override {
        // The driver is reset first, so each test counts from zero. A failed assertion here keeps
        // the test body from running without a started layer.
        ASSERT_TRUE(Start(fakedriver::Reset()));
        nv = nvapi::Load();
    }
    void TearDown() override { Stop(); }

    // One frame as the program issues it: enables, the whole setup, the draw.
    void Frame(GLenum bias) {
        // The setup is sent again in full on every call, so a repeated frame can only be
        // recognised by comparing values, not by the absence of calls. The bias is the one setting
        // that varies between calls; anything a test sets that Frame doesn't touch stays in force.
        ActiveTextureARB(GL_TEXTURE0_ARB);
        Enable(GL_TEXTURE_2D);
        Enable(GL_REGISTER_COMBINERS_NV);
        nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1);
        nv.CombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB,
                           GL_EXPAND_NORMAL_NV, GL_RGB);
        nv.CombinerOutputNV(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                            GL_NONE, bias, GL_TRUE, GL_FALSE, GL_FALSE);
        Begin(GL_QUADS);
        End();
        End();
    }
    nvapi::Api nv{};
};

TEST_F(ProgramSelection, SameStateEveryFrameCompilesOnce) {
    for (int i = 0; i < 100; ++i)
        Frame(GL_NONE);
    EXPECT_EQ(ProgramsCompiled(), 1u);
    // A single shader for the program means that no vertex shader is created beside the fragment
    // shader.
    EXPECT_EQ(fakedriver::Get().shadersCreated, 1u);
    // bound when built, never again
    EXPECT_EQ(fakedriver::Get().useProgram.size(), 1u);
    // Even turns use the new bias and odd turns the one already built, so ten alternating frames
    // add just one compile.
    for (int i = 0; i < 10; ++i)
        Frame(i % 2 ? GL_NONE : GL_BIAS_BY_NEGATIVE_ONE_HALF_NV);
    EXPECT_EQ(ProgramsCompiled(), 2u);
}

// The arithmetic is the context's: BD_COMBINERS_PRECISION when it starts, SetPrecision after.
TEST_F(ProgramSelection, TheArithmeticIsReadWhenTheContextStartsAndGoesIntoTheKey) {
    const char* const steps = "in the hardware's steps of 1/255";
    struct Row {
        const char* variable; // null: unset
        bool hardware;
    };
    for (const Row& row : {Row{nullptr, false}, Row{"float", false}, Row{"hardware", true},
                           Row{"anything else", false}}) {
        SCOPED_TRACE(row.variable ? row.variable : "(unset)");
        row.variable ? setenv("BD_COMBINERS_PRECISION", row.variable, 1)
                     : unsetenv("BD_COMBINERS_PRECISION");
        ASSERT_TRUE(Start(fakedriver::Reset()));
        Frame(GL_NONE);
        EXPECT_EQ(Contains(LastDrawn().program->source, steps), row.hardware);
        EXPECT_EQ(LastDrawn().env.precision == Precision::Hardware, row.hardware);
    }
    unsetenv("BD_COMBINERS_PRECISION");
    ASSERT_TRUE(Start(fakedriver::Reset()));
    Frame(GL_NONE);
    SetPrecision(Precision::Hardware); // a new program at the next draw, the old one kept
    Frame(GL_NONE);
    EXPECT_TRUE(Contains(LastDrawn().program->source, steps));
    SetPrecision(Precision::Float);
    Frame(GL_NONE);
    EXPECT_FALSE(Contains(LastDrawn().program->source, steps));
    EXPECT_EQ(ProgramsCompiled(), 2u);
}

TEST_F(ProgramSelection, ConstantsAreUniformsNotRecompiles) {
    // Frame never sets final input D, so this reading of constant 0 lasts through the test and
    // gives the program a uniform to load.
    nv.FinalCombinerInputNV(GL_VARIABLE_D_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV,
                            GL_RGB);
    Frame(GL_NONE);
    const unsigned loads = fakedriver::Get().uniformColorLoads;
    EXPECT_GT(loads, 0u);
    Frame(GL_NONE);
    EXPECT_EQ(fakedriver::Get().uniformColorLoads, loads); // unchanged: nothing reloaded
    const GLfloat c[4] = {0.5f, 0.25f, 0, 1};
    nv.CombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, c);
    Frame(GL_NONE);
    EXPECT_GT(fakedriver::Get().uniformColorLoads, loads);
    EXPECT_EQ(ProgramsCompiled(), 1u);
}

TEST_F(ProgramSelection, StageConstantsAreUniformsTooAndTheirEnableIsInTheKey) {
    Enable(GL_PER_STAGE_CONSTANTS_NV);
    // Frame sets only variable A of this portion, so B keeps reading constant 1 and the program
    // needs stage 0's own colour.
    nv.CombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR1_NV,
                       GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    Frame(GL_NONE);
    const unsigned loads = fakedriver::Get().uniformColorLoads;
    const GLfloat c[4] = {0.5f, 0.25f, 0, 1};
    nv.CombinerStageParameterfvNV(GL_COMBINER0_NV, GL_CONSTANT_COLOR1_NV, c);
    Frame(GL_NONE);
    EXPECT_GT(fakedriver::Get().uniformColorLoads, loads);
    EXPECT_EQ(ProgramsCompiled(), 1u);
    EXPECT_TRUE(Contains(fakedriver::Get().sources.back(), "Stage0ConstantColor1"));
    // Without the flag the same input reads the global colour, a differently named uniform, so a
    // second program is needed.
    Disable(GL_PER_STAGE_CONSTANTS_NV);
    Frame(GL_NONE);
    EXPECT_EQ(ProgramsCompiled(), 2u);
    EXPECT_FALSE(Contains(fakedriver::Get().sources.back(), "Stage0ConstantColor1"));
}

TEST_F(ProgramSelection, DisablingReturnsToFixedFunction) {
    Frame(GL_NONE);
    const GLuint program = fakedriver::Get().useProgram.back();
    EXPECT_NE(program, 0u);
    Disable(GL_REGISTER_COMBINERS_NV);
    // Disable itself unbinds the program, without waiting for the next Begin.
    EXPECT_EQ(fakedriver::Get().useProgram.back(), 0u);
    Begin(GL_QUADS);
    End();
    // The two calls are the first bind and the unbind above; drawing with combiners off adds none.
    EXPECT_EQ(fakedriver::Get().useProgram.size(), 2u); // nothing more to unbind
    Frame(GL_NONE);
    EXPECT_EQ(fakedriver::Get().useProgram.back(), program);
    EXPECT_EQ(ProgramsCompiled(), 1u);
}

TEST_F(ProgramSelection, TextureEnableOfAReadUnitSelectsAnotherProgram) {
    Frame(GL_NONE);
    // Frame left unit 0 active, so this turns off the texture that the program samples.
    Disable(GL_TEXTURE_2D); // unit 0, which stage 0 reads
    Begin(GL_QUADS);
    End();
    EXPECT_EQ(ProgramsCompiled(), 2u);
    EXPECT_TRUE(Contains(fakedriver::Get().sources.back(), "unit disabled"));
    ActiveTextureARB(GL_TEXTURE3_ARB);
    Enable(GL_TEXTURE_2D); // unread
    Begin(GL_QUADS);
    End();
    EXPECT_EQ(ProgramsCompiled(), 2u);
}

TEST_F(ProgramSelection, TheDrawnSetupIsCopiedOnlyWhenItChangesAndTellsWhereItsProgramCameFrom) {
    // A reference, not a copy: the expectations below see what the latest Begin recorded.
    const DrawnSetup& d = LastDrawn();
    Frame(GL_NONE);
    const unsigned first = d.serial;
    EXPECT_TRUE(d.combiners);
    EXPECT_FALSE(d.fromCache);
    EXPECT_TRUE(d.key == MakeProgramKey(CurrentState(), CurrentEnvironment()));
    ASSERT_NE(d.program, nullptr);
    EXPECT_EQ(d.program->source, fakedriver::Get().sources.back()); // what the driver compiled
    for (int i = 0; i < 50; ++i)
        Frame(GL_NONE);
    EXPECT_EQ(d.serial, first); // the same setup issued every frame is not copied again
    Frame(GL_BIAS_BY_NEGATIVE_ONE_HALF_NV);
    EXPECT_EQ(d.serial, first + 1);
    EXPECT_EQ(d.state.stage[0].rgb.output.bias, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV);
    EXPECT_FALSE(d.fromCache);
    Frame(GL_NONE);
    // Going back to the first bias counts as a change from the setup drawn last, so it is copied
    // again, but its program is still cached and needs no compile.
    EXPECT_EQ(d.serial, first + 2);
    EXPECT_TRUE(d.fromCache);
    const CachedProgram* program = d.program;
    // A stage past the count in use changes what is shown, not the program.
    nv.CombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE1_ARB,
                       GL_EXPAND_NORMAL_NV, GL_RGB);
    Frame(GL_NONE);
    EXPECT_EQ(d.serial, first + 3);
    EXPECT_EQ(d.program, program);
    EXPECT_EQ(d.state.stage[1].rgb.variable[0].input, GL_TEXTURE1_ARB);
    Disable(GL_REGISTER_COMBINERS_NV);
    Begin(GL_QUADS);
    End();
    // Four changes since first: the new bias, the old bias again, the unused stage's input, and
    // combiners turned off. The last one is recorded too, with no program.
    EXPECT_EQ(d.serial, first + 4);
    EXPECT_FALSE(d.combiners);
    EXPECT_EQ(d.program, nullptr);
}

// A frame whose state is the n-th of many distinct ones (every n below 320 differs).
void DistinctFrame(const nvapi::Api& nv, int n) {
    const GLenum inputs[] = {GL_PRIMARY_COLOR_NV,
                             GL_SECONDARY_COLOR_NV,
                             GL_TEXTURE0_ARB,
                             GL_TEXTURE1_ARB,
                             GL_SPARE0_NV,
                             GL_SPARE1_NV,
                             GL_CONSTANT_COLOR0_NV,
                             GL_CONSTANT_COLOR1_NV,
                             GL_ZERO,
                             GL_FOG};
    Enable(GL_REGISTER_COMBINERS_NV);
    // n is split into three digits: n % 10 picks the input, n / 10 % 8 the mapping and n / 80 the
    // stage count. For n = 237 that gives inputs[7], mapping 7 and 3 stages. Ten inputs, eight
    // mappings and four counts make 320 states.
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1 + n / 80);
    // Adding to the first mapping works because the eight mapping enums have consecutive values.
    nv.CombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, inputs[n % 10],
                       GL_UNSIGNED_IDENTITY_NV + static_cast<GLenum>(n / 10 % 8), GL_RGB);
    Begin(GL_QUADS);
    End();
}

TEST_F(ProgramSelection, AStateStormKeepsTheCacheBoundedAndDeletesWhatItDrops) {
    const int storm = 320;
    for (int n = 0; n < storm; ++n) {
        DistinctFrame(nv, n);
        // Checked after every frame, so the cache may not go over its limit even for a moment
        // between draws.
        ASSERT_LE(ProgramsCached(), kProgramCacheCapacity) << n;
    }
    EXPECT_EQ(ProgramsCompiled(), static_cast<unsigned>(storm));
    EXPECT_EQ(ProgramsCached(), kProgramCacheCapacity);
    const auto& deleted = fakedriver::Get().deletedPrograms;
    // Each program built beyond the capacity must cost exactly one deletion; a lower count would
    // mean that dropped programs stay alive in the driver.
    EXPECT_EQ(deleted.size(), storm - kProgramCacheCapacity);
    EXPECT_EQ(std::count(deleted.begin(), deleted.end(), fakedriver::Get().useProgram.back()), 0)
        << "the bound program is never the one dropped";
    DistinctFrame(nv, storm - 1); // still cached
    EXPECT_EQ(ProgramsCompiled(), static_cast<unsigned>(storm));
    DistinctFrame(nv, 0); // long dropped: built again
    EXPECT_EQ(ProgramsCompiled(), static_cast<unsigned>(storm + 1));
}

TEST_F(ProgramSelection, TheCacheDropsTheProgramUsedLongestAgo) {
    // States 0 to capacity - 1 fill the cache exactly, with nothing dropped yet.
    DistinctFrame(nv, 0);
    for (int n = 1; n < static_cast<int>(kProgramCacheCapacity); ++n)
        DistinctFrame(nv, n);
    DistinctFrame(nv, 0);                                       // used again: now the newest
    DistinctFrame(nv, static_cast<int>(kProgramCacheCapacity)); // full: drops state 1
    const unsigned compiled = ProgramsCompiled();
    // This tells use order from build order: if the oldest built program were dropped, state 0
    // would have gone and would compile again here.
    DistinctFrame(nv, 0);
    EXPECT_EQ(ProgramsCompiled(), compiled);
    DistinctFrame(nv, 1);
    EXPECT_EQ(ProgramsCompiled(), compiled + 1);
}

TEST_F(ProgramSelection, ACompileFailureFallsBackWithoutRetrying) {
    // Set before the first frame, so the very first build fails.
    fakedriver::Get().failCompile = true;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i)
        Frame(GL_NONE);
    const std::string err = testing::internal::GetCapturedStderr();
    // The count includes failed attempts. One attempt for five frames shows that the failure is
    // remembered under its key instead of being tried again at each Begin.
    EXPECT_EQ(ProgramsCompiled(), 1u);
    EXPECT_EQ(fakedriver::Get().programsLinked, 0u);
    EXPECT_TRUE(Contains(err, "fragment program failed")) << err;
    // No program other than 0 may ever be bound, so these frames draw with fixed function. An
    // empty list passes as well, since there may be nothing to unbind.
    for (GLuint p : fakedriver::Get().useProgram)
        EXPECT_EQ(p, 0u);
}

} // namespace
