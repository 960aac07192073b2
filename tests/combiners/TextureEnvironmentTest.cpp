// The texture environment the texture shader stages feed with the combiners off: what glTexEnv
// keeps, the CPU model on cases worked out by hand from GL's tables, the key, and through the
// wrappers when it matters to the program (and when it costs nothing).
#include "FakeDriver.h"
#include "host/combiners/ProgramKey.h"
#include "host/combiners/TextureEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace combiners;

GLfloat F(GLenum e) {
    return static_cast<GLfloat>(e);
}

TEST(TextureEnvironmentState, KeepsWhatGlAcceptsAndNothingElse) {
    struct Case {
        const char* what;
        GLenum pname;
        std::vector<GLfloat> params;
        bool vector;
        bool accepted;
    };
    const Case cases[] = {
        {"a mode", GL_TEXTURE_ENV_MODE, {F(GL_DECAL)}, false, true},
        {"combine", GL_TEXTURE_ENV_MODE, {F(GL_COMBINE)}, false, true},
        {"no mode", GL_TEXTURE_ENV_MODE, {F(GL_DOT3_RGB)}, false, false},
        {"the colour, held to 0 ... 1", GL_TEXTURE_ENV_COLOR, {-0.5f, 0.25f, 1.5f, 1}, true, true},
        {"the colour through a scalar form", GL_TEXTURE_ENV_COLOR, {0.5f}, false, false},
        {"DOT3_RGBA for RGB", GL_COMBINE_RGB, {F(GL_DOT3_RGBA)}, false, true},
        {"DOT3 for alpha", GL_COMBINE_ALPHA, {F(GL_DOT3_RGB)}, false, false},
        {"interpolate for alpha", GL_COMBINE_ALPHA, {F(GL_INTERPOLATE)}, false, true},
        {"a scale of 4", GL_RGB_SCALE, {4}, false, true},
        {"a scale of 3", GL_ALPHA_SCALE, {3}, false, false},
        {"another unit's texture", GL_SOURCE0_RGB + 2, {F(GL_TEXTURE0_ARB + 3)}, false, true},
        {"a unit past those there are", GL_SOURCE0_ALPHA, {F(GL_TEXTURE0_ARB + 4)}, false, false},
        {"the primary colour", GL_SOURCE0_ALPHA + 1, {F(GL_PRIMARY_COLOR)}, false, true},
        {"a colour operand for alpha", GL_OPERAND0_ALPHA, {F(GL_SRC_COLOR)}, false, false},
        {"one minus alpha for RGB", GL_OPERAND0_RGB + 1, {F(GL_ONE_MINUS_SRC_ALPHA)}, false, true},
        {"a fourth source", GL_SOURCE0_RGB + 3, {F(GL_TEXTURE)}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureEnvironment env = InitialTextureEnvironment();
        const TextureEnvironment before = env;
        std::vector<GLfloat> p = c.params;
        p.resize(4, 0.0f);
        EXPECT_EQ(SetTexEnvParameter(env, 1, 4, c.pname, p.data(), c.vector), c.accepted);
        if (!c.accepted)
            EXPECT_EQ(env, before);
        else
            EXPECT_NE(env.unit[1], before.unit[1]);
        EXPECT_EQ(env.unit[0], before.unit[0]) << "another unit";
    }
    TextureEnvironment env = InitialTextureEnvironment();
    const GLfloat colour[4] = {-0.5f, 0.25f, 1.5f, 1};
    SetTexEnvParameter(env, 0, 4, GL_TEXTURE_ENV_COLOR, colour, true);
    EXPECT_EQ(env.unit[0].color[0], 0.0f);
    EXPECT_EQ(env.unit[0].color[2], 1.0f);
}

TEST(TextureEnvironmentModel, EachFunctionAsGlsTablesHaveIt) {
    const Rgba primary = {0.8f, 0.4f, 0.2f, 0.5f}, texel = {0.5f, 0.25f, 1.0f, 0.6f};
    struct Case {
        const char* what;
        std::vector<std::pair<GLenum, GLfloat>> calls; // on unit 0
        Rgba want;
    };
    const Case cases[] = {
        {"modulate", {}, {0.4f, 0.1f, 0.2f, 0.3f}},
        {"replace", {{GL_TEXTURE_ENV_MODE, F(GL_REPLACE)}}, texel},
        {"decal", {{GL_TEXTURE_ENV_MODE, F(GL_DECAL)}}, {0.62f, 0.31f, 0.68f, 0.5f}},
        // mix(primary, constant (0.2, 0.6, 1), texel)
        {"blend", {{GL_TEXTURE_ENV_MODE, F(GL_BLEND)}}, {0.5f, 0.45f, 1.0f, 0.3f}},
        {"add, held to 1", {{GL_TEXTURE_ENV_MODE, F(GL_ADD)}}, {1.0f, 0.65f, 1.0f, 0.3f}},
        {"combine: subtract, scaled by 2; alpha add signed of one minus the texel's and primary's",
         {{GL_TEXTURE_ENV_MODE, F(GL_COMBINE)},
          {GL_COMBINE_RGB, F(GL_SUBTRACT)},
          {GL_SOURCE0_RGB + 1, F(GL_PRIMARY_COLOR)},
          {GL_RGB_SCALE, 2},
          {GL_COMBINE_ALPHA, F(GL_ADD_SIGNED)},
          {GL_OPERAND0_ALPHA, F(GL_ONE_MINUS_SRC_ALPHA)}},
         {0.0f, 0.0f, 1.0f, 0.4f}},
        {"combine: interpolate of the constant and primary by the texel's alpha",
         {{GL_TEXTURE_ENV_MODE, F(GL_COMBINE)},
          {GL_COMBINE_RGB, F(GL_INTERPOLATE)},
          {GL_SOURCE0_RGB, F(GL_CONSTANT)},
          {GL_SOURCE0_RGB + 1, F(GL_PRIMARY_COLOR)},
          {GL_SOURCE0_RGB + 2, F(GL_TEXTURE)}},
         {0.44f, 0.52f, 0.68f, 0.3f}},
        // 4 ((0.5 - 0.5)(0.2 - 0.5) + (0.25 - 0.5)(0.6 - 0.5) + (1 - 0.5)(0.8 - 0.5)), in all four
        {"combine: DOT3_RGBA of the texel and one minus the primary colour",
         {{GL_TEXTURE_ENV_MODE, F(GL_COMBINE)},
          {GL_COMBINE_RGB, F(GL_DOT3_RGBA)},
          {GL_SOURCE0_RGB + 1, F(GL_PRIMARY_COLOR)},
          {GL_OPERAND0_RGB + 1, F(GL_ONE_MINUS_SRC_COLOR)}},
         {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureEnvironment env = InitialTextureEnvironment();
        const GLfloat colour[4] = {0.2f, 0.6f, 1.0f, 0.9f};
        ASSERT_TRUE(SetTexEnvParameter(env, 0, 4, GL_TEXTURE_ENV_COLOR, colour, true));
        for (const auto& [pname, v] : c.calls)
            ASSERT_TRUE(SetTexEnvParameter(env, 0, 4, pname, &v, false));
        TexEnvFragment f{};
        f.primary = primary;
        f.result[0] = texel;
        f.applied = 1;
        const Rgba got = EvaluateTextureEnvironment(env, f);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.want[k], 1e-6) << "component " << k;
    }
}

TEST(TextureEnvironmentModel, UnitsInOrderThenTheColourSumAndFog) {
    TextureEnvironment env = InitialTextureEnvironment();
    const GLfloat replace = F(GL_REPLACE);
    SetTexEnvParameter(env, 2, 4, GL_TEXTURE_ENV_MODE, &replace, false);
    TexEnvFragment f{};
    f.primary = {1, 1, 1, 1};
    f.result[0] = {0.5f, 0.5f, 0.5f, 1};
    f.result[1] = {-1, 2, 0.5f, 1}; // a signed result enters held to 0 ... 1
    f.result[2] = {0.9f, 0.9f, 0.9f, 0.9f};
    f.applied = 0x3; // unit 2 left out
    f.colorSum = true;
    f.secondary = {0.25f, 0.75f, 0, 0};
    f.fog = true;
    f.fogFactor = 0.5f;
    f.fogColor = {1, 0, 0, 1};
    const Rgba got = EvaluateTextureEnvironment(env, f);
    // (0, 0.5, 0.25) + (0.25, 0.75, 0) held to 1, then half fog
    const Rgba want = {0.625f, 0.5f, 0.125f, 1};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-6) << "component " << k;
}

// ---- the key

struct KeySetup {
    Environment env = InitialEnvironment(4);
    TextureShaderState shaders = InitialTextureShaderState();
    TextureEnvironment texEnv = InitialTextureEnvironment();
    KeySetup() {
        shaders.enabled = true;
        shaders.unit[0].operation = GL_TEXTURE_2D;
        shaders.unit[1].operation = GL_TEXTURE_2D;
    }
    ProgramKey Key() const {
        return MakeTextureEnvironmentKey(env, shaders, ShaderTextures{}, texEnv, false);
    }
};

TEST(TextureEnvironmentKey, HoldsOnlyWhatTheUnitsFunctionsRead) {
    KeySetup a;
    a.texEnv.unit[1].mode = GL_COMBINE;
    a.texEnv.unit[1].combine[0] = GL_REPLACE;
    a.texEnv.unit[1].combine[1] = GL_MODULATE;
    KeySetup b = a;
    b.texEnv.unit[1].source[0][1] = GL_PRIMARY_COLOR; // REPLACE reads only its first
    b.texEnv.unit[1].source[1][2] = GL_PRIMARY_COLOR; // MODULATE its first two
    b.texEnv.unit[2].mode = GL_ADD;                   // unit 2 runs GL_NONE: left out
    b.texEnv.unit[0].combine[0] = GL_SUBTRACT;        // unit 0 is not in GL_COMBINE
    EXPECT_EQ(a.Key(), b.Key());
    EXPECT_EQ(HashKey(a.Key()), HashKey(b.Key()));
    b.texEnv.unit[1].source[0][0] = GL_PRIMARY_COLOR;
    EXPECT_FALSE(a.Key() == b.Key());
    KeySetup dot3 = a;
    dot3.texEnv.unit[1].combine[0] = GL_DOT3_RGBA;
    KeySetup dot3OtherAlpha = dot3;
    dot3OtherAlpha.texEnv.unit[1].combine[1] = GL_SUBTRACT; // DOT3_RGBA writes alpha too
    EXPECT_EQ(dot3.Key(), dot3OtherAlpha.Key());
    KeySetup sum = a;
    EXPECT_FALSE(MakeTextureEnvironmentKey(sum.env, sum.shaders, ShaderTextures{}, sum.texEnv,
                                           true) == a.Key());
}

// ---- through the wrappers

class TextureEnvironmentCalls : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(combiners::Start(fakedriver::Reset())); }
    void TearDown() override { combiners::Stop(); }
    static void Draw() {
        combiners::Begin(GL_TRIANGLES);
        combiners::End();
    }
    static void Mode(int unit, GLenum mode) {
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        combiners::TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(mode));
    }
    static void Operation(int unit, GLenum op) {
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, static_cast<GLint>(op));
    }
    static const std::string& LastSource() { return fakedriver::Get().sources.back(); }
};

TEST_F(TextureEnvironmentCalls, MattersToTheProgramOnlyWithTheShadersOnAndTheCombinersOff) {
    Operation(0, GL_TEXTURE_2D);
    combiners::Enable(GL_REGISTER_COMBINERS_NV);
    Draw();
    EXPECT_EQ(combiners::ProgramsCompiled(), 1u);
    Mode(0, GL_REPLACE); // the combiners read no environment
    Draw();
    EXPECT_EQ(combiners::ProgramsCompiled(), 1u);
    combiners::Enable(GL_TEXTURE_SHADER_NV);
    Draw();
    EXPECT_EQ(combiners::ProgramsCompiled(), 2u);
    EXPECT_EQ(LastSource().find("texture environment"), std::string::npos);
    combiners::Disable(GL_REGISTER_COMBINERS_NV);
    Draw();
    EXPECT_EQ(combiners::ProgramsCompiled(), 3u);
    EXPECT_NE(LastSource().find("previous = texel0;"), std::string::npos) << LastSource();
    Mode(0, GL_ADD);
    Mode(0, GL_ADD); // the same again changes nothing
    Draw();
    Draw();
    EXPECT_EQ(combiners::ProgramsCompiled(), 4u);
    const unsigned loads = fakedriver::Get().uniformColorLoads;
    const GLfloat colour[4] = {0.5f, 0.5f, 0.5f, 1};
    combiners::TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour); // a uniform
    Mode(0, GL_BLEND);
    Draw();
    EXPECT_EQ(combiners::ProgramsCompiled(), 5u);
    EXPECT_GT(fakedriver::Get().uniformColorLoads, loads);
    combiners::Disable(GL_TEXTURE_SHADER_NV); // both off: the fixed function
    Draw();
    EXPECT_EQ(fakedriver::Get().useProgram.back(), 0u);
    // Every call reached the driver, which keeps the environment for its own draws.
    const auto& targets = fakedriver::Get().texEnvTargets;
    EXPECT_EQ(std::count(targets.begin(), targets.end(), GL_TEXTURE_ENV), 5);
}

TEST_F(TextureEnvironmentCalls, ListsAndTheAttributeStackKeepItAsTheDriverDoes) {
    combiners::NewList(1, GL_COMPILE);
    Mode(1, GL_DECAL);
    combiners::EndList();
    EXPECT_EQ(CurrentTextureEnvironment().unit[1].mode, GL_MODULATE);
    combiners::CallList(1);
    EXPECT_EQ(CurrentTextureEnvironment().unit[1].mode, GL_DECAL);
    for (GLbitfield mask : {GL_TEXTURE_BIT, GL_ENABLE_BIT}) {
        combiners::PushAttrib(mask);
        Mode(1, GL_ADD);
        combiners::PopAttrib();
        EXPECT_EQ(CurrentTextureEnvironment().unit[1].mode,
                  mask == GL_TEXTURE_BIT ? GL_DECAL : GL_ADD);
        Mode(1, GL_DECAL);
    }
    // What the driver refuses is not kept (the driver raises its error), nor between Begin and End.
    Mode(1, GL_DOT3_RGB);
    combiners::TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 1); // a colour through a scalar form
    EXPECT_EQ(CurrentTextureEnvironment().unit[1].color[0], 0.0f);
    combiners::Begin(GL_TRIANGLES);
    Mode(1, GL_REPLACE);
    combiners::End();
    EXPECT_EQ(CurrentTextureEnvironment().unit[1].mode, GL_DECAL);
}

} // namespace
