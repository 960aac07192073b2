// The emulation on a real driver: pixels drawn through the generated programs against the CPU
// model, the four shiny-mode setups against their colour formulas, the colour-sum-and-fog
// initial state against the fixed-function pipeline, and the program cache over many frames.
#include "tests/support/TestEnvironment.h"

#include "tests/support/CombinerApi.h"

#include "host/combiners/Reference.h"
#include "host/combiners/State.h"
#include "platform/NVREGCOMB.h"
#include "renderer/CombinerSetups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSize = 16;
constexpr int kUnits = 4;                   // units with a texture in the random states
constexpr float kTolerance = 1.5f / 255.0f; // one step of 8 bits, plus rounding

using glharness::Ctx;
using glharness::Server;

const auto* const Registered =
    ::testing::AddGlobalTestEnvironment(new glharness::Environment(kSize, kSize));

class CombinerPixels : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(Server, nullptr);
        ASSERT_TRUE(Server->Running()) << "no Xvfb could be started";
        ASSERT_TRUE(Ctx && Ctx->Ok()) << (Ctx ? Ctx->Failure() : "no context");
        combiners::Stop();
        ASSERT_TRUE(combiners::Start(Ctx->Driver())); // a fresh state and cache per test
        nv = nvapi::Load();
        Ctx->PixelProjection();
        for (int unit = 0; unit < kUnits; ++unit) {
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + unit);
            combiners::Disable(GL_TEXTURE_2D);
        }
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        combiners::Disable(GL_FOG);
    }
    void TearDown() override {
        for (GLuint t : textures)
            gl().DeleteTextures(1, &t);
    }
    const glharness::Gl& gl() const { return Ctx->gl(); }

    void BindTexel(int unit, const unsigned char rgba[4]) {
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        textures.push_back(Ctx->Texel(rgba));
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    void EnableUnit(int unit, bool on) {
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        on ? combiners::Enable(GL_TEXTURE_2D) : combiners::Disable(GL_TEXTURE_2D);
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    // A square over the whole window at eye depth z.
    void DrawSquare(float z = 0.0f) {
        combiners::Begin(GL_QUADS);
        gl().Vertex3f(0, 0, z);
        gl().Vertex3f(kSize, 0, z);
        gl().Vertex3f(kSize, kSize, z);
        gl().Vertex3f(0, kSize, z);
        combiners::End();
    }
    combiners::Rgba ReadCentre() {
        unsigned char p[4];
        Ctx->Read(kSize / 2, kSize / 2, p);
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }

    nvapi::Api nv{};
    std::vector<GLuint> textures;
};

float MaxError(const combiners::Rgba& got, const combiners::Rgba& want) {
    float worst = 0;
    for (int i = 0; i < 4; ++i)
        worst = std::max(worst, std::fabs(got[i] - std::clamp(want[i], 0.0f, 1.0f)));
    return worst;
}

// ---- random but valid states

struct Random {
    std::mt19937 engine;
    explicit Random(unsigned seed) : engine(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }
    bool Coin() { return Int(0, 1) == 1; }
    template <typename T, std::size_t N> T Pick(const T (&items)[N]) {
        return items[Int(0, static_cast<int>(N) - 1)];
    }
    unsigned char Byte() { return static_cast<unsigned char>(Int(0, 255)); }
};

const GLenum kReadable[] = {GL_ZERO,         GL_CONSTANT_COLOR0_NV, GL_CONSTANT_COLOR1_NV,
                            GL_FOG,          GL_PRIMARY_COLOR_NV,   GL_SECONDARY_COLOR_NV,
                            GL_SPARE0_NV,    GL_SPARE1_NV,          GL_TEXTURE0_ARB,
                            GL_TEXTURE1_ARB, GL_TEXTURE2_ARB,       GL_TEXTURE3_ARB};
const GLenum kWritable[] = {GL_DISCARD_NV,         GL_DISCARD_NV,   GL_PRIMARY_COLOR_NV,
                            GL_SECONDARY_COLOR_NV, GL_SPARE0_NV,    GL_SPARE1_NV,
                            GL_SPARE0_NV,          GL_SPARE1_NV,    GL_TEXTURE0_ARB,
                            GL_TEXTURE1_ARB,       GL_TEXTURE2_ARB, GL_TEXTURE3_ARB};
const GLenum kMappings[] = {GL_UNSIGNED_IDENTITY_NV, GL_UNSIGNED_INVERT_NV,  GL_EXPAND_NORMAL_NV,
                            GL_EXPAND_NEGATE_NV,     GL_HALF_BIAS_NORMAL_NV, GL_HALF_BIAS_NEGATE_NV,
                            GL_SIGNED_IDENTITY_NV,   GL_SIGNED_NEGATE_NV};
const GLenum kScales[] = {GL_NONE, GL_SCALE_BY_TWO_NV, GL_SCALE_BY_FOUR_NV,
                          GL_SCALE_BY_ONE_HALF_NV};
const GLenum kFinalMappings[] = {GL_UNSIGNED_IDENTITY_NV, GL_UNSIGNED_INVERT_NV};

void RandomStage(const nvapi::Api& nv, Random& r, GLenum stage) {
    for (GLenum portion : {GL_RGB, GL_ALPHA}) {
        for (GLenum var = GL_VARIABLE_A_NV; var <= GL_VARIABLE_D_NV; ++var) {
            const GLenum reg = r.Pick(kReadable);
            GLenum usage = portion == GL_RGB ? (r.Coin() ? GL_RGB : GL_ALPHA)
                                             : (r.Coin() ? GL_ALPHA : GL_BLUE);
            if (reg == GL_FOG && usage == GL_ALPHA) usage = portion == GL_RGB ? GL_RGB : GL_BLUE;
            nv.CombinerInputNV(stage, portion, var, reg, r.Pick(kMappings), usage);
        }
        GLenum out[3];
        do {
            for (GLenum& o : out)
                o = r.Pick(kWritable);
        } while ((out[0] != GL_DISCARD_NV && (out[0] == out[1] || out[0] == out[2])) ||
                 (out[1] != GL_DISCARD_NV && out[1] == out[2]));
        const GLenum scale = r.Pick(kScales);
        GLenum bias = r.Coin() ? GL_BIAS_BY_NEGATIVE_ONE_HALF_NV : GL_NONE;
        if (scale == GL_SCALE_BY_FOUR_NV || scale == GL_SCALE_BY_ONE_HALF_NV) bias = GL_NONE;
        const bool rgb = portion == GL_RGB;
        nv.CombinerOutputNV(stage, portion, out[0], out[1], out[2], scale, bias, rgb && r.Coin(),
                            rgb && r.Coin(), r.Int(0, 3) == 0);
    }
}

void RandomFinal(const nvapi::Api& nv, Random& r) {
    for (GLenum var = GL_VARIABLE_A_NV; var <= GL_VARIABLE_G_NV; ++var) {
        GLenum reg = r.Pick(kReadable);
        const int pseudo = r.Int(0, 5);
        if (var <= GL_VARIABLE_D_NV && pseudo == 0) reg = GL_E_TIMES_F_NV;
        if (var >= GL_VARIABLE_B_NV && var <= GL_VARIABLE_D_NV && pseudo == 1)
            reg = GL_SPARE0_PLUS_SECONDARY_COLOR_NV;
        GLenum usage;
        if (var == GL_VARIABLE_G_NV)
            usage = r.Coin() ? GL_ALPHA : GL_BLUE;
        else if (reg == GL_E_TIMES_F_NV || reg == GL_SPARE0_PLUS_SECONDARY_COLOR_NV)
            usage = GL_RGB;
        else
            usage = r.Coin() ? GL_RGB : GL_ALPHA;
        nv.FinalCombinerInputNV(var, reg, r.Pick(kFinalMappings), usage);
    }
}

combiners::Rgba Bytes(const unsigned char b[4]) {
    return {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f};
}

TEST_F(CombinerPixels, RandomStatesMatchTheCpuModel) {
    constexpr unsigned kSeed = 20240611;
    constexpr int kStates = 400;
    Random r(kSeed);
    GLuint unitTexture[kUnits];
    for (int unit = 0; unit < kUnits; ++unit) {
        const unsigned char none[4] = {0, 0, 0, 0};
        BindTexel(unit, none);
        unitTexture[unit] = textures.back();
    }
    // Linear fog from 0 to 4 at eye depth 1: factor 3/4.
    gl().Fogi(GL_FOG_MODE, static_cast<GLint>(GL_LINEAR_FOG_MODE));
    gl().Fogf(GL_FOG_START, 0.0f);
    gl().Fogf(GL_FOG_END, 4.0f);
    combiners::Enable(GL_REGISTER_COMBINERS_NV);

    float worst = 0;
    int compared = 0, nearMux = 0, failures = 0;
    for (int n = 0; n < kStates; ++n) {
        combiners::Environment env = combiners::InitialEnvironment(8);
        combiners::RegisterInputs in{};
        for (int unit = 0; unit < kUnits; ++unit) {
            unsigned char texel[4] = {r.Byte(), r.Byte(), r.Byte(), r.Byte()};
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + unit);
            gl().BindTexture(GL_TEXTURE_2D, unitTexture[unit]);
            gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
            env.texture2D[unit] = r.Int(0, 3) != 0;
            EnableUnit(unit, env.texture2D[unit]);
            in.texel[unit] = Bytes(texel);
        }
        env.fog = r.Coin();
        env.fog ? combiners::Enable(GL_FOG) : combiners::Disable(GL_FOG);
        env.fogMode = GL_LINEAR_FOG_MODE;
        const unsigned char fog[4] = {r.Byte(), r.Byte(), r.Byte(), 255};
        in.fogColor = Bytes(fog);
        gl().Fogfv(GL_FOG_COLOR, in.fogColor.data());
        in.fogFactor = 0.75f;

        for (GLenum c : {GL_CONSTANT_COLOR0_NV, GL_CONSTANT_COLOR1_NV}) {
            const unsigned char b[4] = {r.Byte(), r.Byte(), r.Byte(), r.Byte()};
            nv.CombinerParameterfvNV(c, Bytes(b).data());
        }
        nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, r.Int(1, 8));
        nv.CombinerParameteriNV(GL_COLOR_SUM_CLAMP_NV, r.Coin());
        for (GLenum stage = GL_COMBINER0_NV; stage <= GL_COMBINER7_NV; ++stage)
            RandomStage(nv, r, stage);
        RandomFinal(nv, r);
        ASSERT_EQ(combiners::GetError(), GL_NO_ERROR) << "state " << n << " was not valid";

        const unsigned char primary[4] = {r.Byte(), r.Byte(), r.Byte(), r.Byte()};
        const unsigned char secondary[4] = {r.Byte(), r.Byte(), r.Byte(), 255};
        in.primary = Bytes(primary);
        in.secondary = Bytes(secondary); // glSecondaryColor3f has no alpha; it arrives as 1
        gl().Color4f(in.primary[0], in.primary[1], in.primary[2], in.primary[3]);
        gl().SecondaryColor3f(in.secondary[0], in.secondary[1], in.secondary[2]);
        DrawSquare(-1.0f);
        const combiners::Rgba got = ReadCentre();

        const combiners::ReferenceResult want =
            combiners::EvaluateReference(combiners::CurrentState(), env, in);
        if (want.muxMargin < 2e-3f) {
            ++nearMux; // too close to the mux's threshold to tell
            continue;
        }
        ++compared;
        const float error = MaxError(got, want.color);
        worst = std::max(worst, error);
        if (error > kTolerance && ++failures <= 5)
            ADD_FAILURE() << "state " << n << ": got " << got[0] << " " << got[1] << " " << got[2]
                          << " " << got[3] << ", model " << want.color[0] << " " << want.color[1]
                          << " " << want.color[2] << " " << want.color[3];
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(compared, kStates * 9 / 10);
    std::printf("random states: %d compared, %d too near the mux threshold, %u programs, worst "
                "error %.5f (%.2f/255)\n",
                compared, nearMux, combiners::ProgramsCompiled(), worst, worst * 255.0f);
}

TEST_F(CombinerPixels, InitialStateIsTheFixedFunctionColourSumAndFog) {
    gl().Fogf(GL_FOG_START, 0.0f);
    gl().Fogf(GL_FOG_END, 4.0f);
    gl().Fogf(GL_FOG_DENSITY, 0.35f);
    const GLfloat fogColor[4] = {0.9f, 0.1f, 0.4f, 1.0f};
    gl().Fogfv(GL_FOG_COLOR, fogColor);
    float worst = 0;
    for (bool fog : {false, true})
        for (GLenum mode : {GL_LINEAR_FOG_MODE, GL_EXP, GL_EXP2})
            for (float z : {-0.5f, -1.0f, -3.0f}) {
                gl().Fogi(GL_FOG_MODE, static_cast<GLint>(mode));
                fog ? combiners::Enable(GL_FOG) : combiners::Disable(GL_FOG);
                gl().Color4f(0.3f, 0.5f, 0.2f, 0.6f);
                // sums below 1: Mesa's fixed-function fog takes the colour sum unclamped
                gl().SecondaryColor3f(0.4f, 0.3f, 0.1f);
                combiners::Enable(GL_COLOR_SUM);
                combiners::Disable(GL_REGISTER_COMBINERS_NV);
                DrawSquare(z);
                const combiners::Rgba fixed = ReadCentre();
                combiners::Disable(GL_COLOR_SUM);
                combiners::Enable(GL_REGISTER_COMBINERS_NV);
                DrawSquare(z);
                const combiners::Rgba emulated = ReadCentre();
                worst = std::max(worst, MaxError(emulated, fixed));
                EXPECT_LE(MaxError(emulated, fixed), kTolerance)
                    << "fog mode " << std::hex << mode << std::dec << " on " << fog << " z " << z
                    << ": fixed " << fixed[0] << " " << fixed[1] << " " << fixed[2] << " "
                    << fixed[3] << ", emulated " << emulated[0] << " " << emulated[1] << " "
                    << emulated[2] << " " << emulated[3];
            }
    // fog off, and on in three modes: a change of mode alone must be noticed too
    EXPECT_EQ(combiners::ProgramsCompiled(), 4u);
    std::printf("initial state against fixed function: worst difference %.2f/255\n",
                worst * 255.0f);
}

// ---- the program's four setups

struct Vec {
    float x, y, z;
};

unsigned char Encode(float v) {
    return static_cast<unsigned char>(
        std::lround(std::clamp((v + 1.0f) / 2.0f, 0.0f, 1.0f) * 255.0f));
}
float Decode(unsigned char b) {
    return 2.0f * (b / 255.0f) - 1.0f;
}

Vec Unit(Random& r) {
    for (;;) {
        const Vec v{r.Int(-1000, 1000) / 1000.0f, r.Int(-1000, 1000) / 1000.0f,
                    r.Int(-1000, 1000) / 1000.0f};
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (len > 0.2f && len <= 1.0f) return {v.x / len, v.y / len, v.z / len};
    }
}

// The colour each shiny mode is meant to give.
float Expected(int mode, float d, float b, float g) {
    float highlight = 0;
    if (mode == 1) highlight = d * d;
    if (mode == 2) highlight = std::pow(std::min(1.0f, 3 * d * d), 2.0f);
    if (mode == 3) highlight = std::clamp(3 * d * d - 0.5f, 0.0f, 1.0f) * g;
    return std::min(1.0f, d * b + highlight);
}

class ShinyModes : public CombinerPixels {
  protected:
    void SetUp() override {
        CombinerPixels::SetUp();
        if (HasFatalFailure()) return;
        nv_glCombinerParameteriNV = nv.CombinerParameteriNV;
        nv_glCombinerInputNV = nv.CombinerInputNV;
        nv_glCombinerOutputNV = nv.CombinerOutputNV;
        nv_glFinalCombinerInputNV = nv.FinalCombinerInputNV;
    }
    // One frame as the scene draws it: both units enabled, combiners on, the setup, the square.
    void Frame(int mode, const unsigned char normalGloss[4], const unsigned char colour[4],
               const unsigned char light[3]) {
        BindTexel(1, colour);
        BindTexel(0, normalGloss);
        EnableUnit(1, true);
        EnableUnit(0, true);
        combiners::Enable(GL_REGISTER_COMBINERS_NV);
        SetupCombiners(mode);
        gl().Color4f(light[0] / 255.0f, light[1] / 255.0f, light[2] / 255.0f, 1.0f);
        DrawSquare();
        combiners::Disable(GL_REGISTER_COMBINERS_NV);
        for (GLuint t : textures)
            gl().DeleteTextures(1, &t);
        textures.clear();
    }
};

TEST_F(ShinyModes, EachModeGivesItsColourFormula) {
    Random r(7);
    float worst[4] = {};
    for (int n = 0; n < 60; ++n) {
        const Vec N = Unit(r), L = Unit(r);
        const unsigned char normalGloss[4] = {Encode(N.x), Encode(N.y), Encode(N.z),
                                              n % 10 == 0 ? static_cast<unsigned char>(0)
                                                          : r.Byte()};
        const unsigned char colour[4] = {r.Byte(), r.Byte(), r.Byte(), 255};
        const unsigned char light[3] = {Encode(L.x), Encode(L.y), Encode(L.z)};
        const float dot = Decode(normalGloss[0]) * Decode(light[0]) +
                          Decode(normalGloss[1]) * Decode(light[1]) +
                          Decode(normalGloss[2]) * Decode(light[2]);
        const float d = std::clamp(dot, 0.0f, 1.0f);
        const float g = normalGloss[3] / 255.0f;
        for (int mode = 0; mode < 4; ++mode) {
            Frame(mode, normalGloss, colour, light);
            ASSERT_EQ(combiners::GetError(), GL_NO_ERROR);
            const combiners::Rgba got = ReadCentre();
            for (int i = 0; i < 3; ++i) {
                const float want = Expected(mode, d, colour[i] / 255.0f, g);
                const float error = std::fabs(got[i] - want);
                worst[mode] = std::max(worst[mode], error);
                EXPECT_LE(error, kTolerance)
                    << "mode " << mode << " case " << n << " channel " << i << ": got " << got[i]
                    << ", want " << want << " (d " << d << ", g " << g << ")";
            }
        }
    }
    std::printf("shiny modes, worst error per mode: %.2f %.2f %.2f %.2f (/255)\n", worst[0] * 255,
                worst[1] * 255, worst[2] * 255, worst[3] * 255);
}

TEST_F(ShinyModes, ModeThreeWithoutGlossLooksLikeModeZero) {
    const unsigned char normal[4] = {Encode(0.3f), Encode(0.2f), Encode(0.93f), 0};
    const unsigned char colour[4] = {200, 120, 40, 255};
    const unsigned char light[3] = {Encode(0.3f), Encode(0.2f), Encode(0.93f)};
    Frame(0, normal, colour, light);
    const combiners::Rgba zero = ReadCentre();
    Frame(3, normal, colour, light);
    const combiners::Rgba three = ReadCentre();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(zero[i], three[i]) << i;
}

TEST_F(ShinyModes, CyclingTheModesCompilesOneProgramPerMode) {
    const unsigned char normal[4] = {128, 128, 255, 200};
    const unsigned char colour[4] = {255, 255, 255, 255};
    const unsigned char light[3] = {128, 128, 255};
    // From mode 1 on, every mode finds the same state each time round.
    for (int frame = 0; frame < 1000; ++frame)
        Frame((frame + 1) % 4, normal, colour, light);
    EXPECT_EQ(combiners::ProgramsCompiled(), 4u);
}

TEST_F(ShinyModes, AFreshModeZeroDiffersOnlyInTheAlphaItWrites) {
    // Before any other mode ran, stage 0's alpha portion still holds its initial setting
    // (spare0.a = primary alpha), which the untouched final G reads; afterwards it holds the
    // gloss copy, so mode 0 needs a second program. Its colour is the same either way.
    const unsigned char normal[4] = {150, 140, 240, 90};
    const unsigned char colour[4] = {200, 100, 50, 255};
    const unsigned char light[3] = {140, 150, 250};
    Frame(0, normal, colour, light);
    const combiners::Rgba fresh = ReadCentre();
    for (int frame = 1; frame < 1000; ++frame)
        Frame(frame % 4, normal, colour, light);
    Frame(0, normal, colour, light);
    const combiners::Rgba later = ReadCentre();
    EXPECT_EQ(combiners::ProgramsCompiled(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fresh[i], later[i]) << i;
    EXPECT_EQ(fresh[3], 1.0f);                      // primary alpha
    EXPECT_NEAR(later[3], 90 / 255.0f, 1 / 255.0f); // spare0.a as it started: texture 0's alpha
}

} // namespace
