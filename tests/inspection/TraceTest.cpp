// A fragment traced through the texture shader stages and the combiners, its texels filtered as
// ES filters them, against the CPU models given the texel each lookup must find, in both
// arithmetics.
#include "host/combiners/Trace.h"
#include "host/combiners/TextureShader.h"
#include "host/gles/Inspection.h"

#include "SetupBuilder.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

using namespace combiners;

// spare0 = texture * primary, the final colour spare0, its alpha the texture's.
SetupBuilder Modulate(GLenum texture = GL_TEXTURE0_ARB) {
    SetupBuilder b;
    b.Stages(1);
    b.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, texture, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    b.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV,
            GL_RGB);
    b.Output(GL_COMBINER0_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV);
    b.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    b.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    for (GLenum v : {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_C_NV})
        b.Final(v, GL_ZERO);
    b.Final(GL_VARIABLE_D_NV, GL_SPARE0_NV);
    b.Final(GL_VARIABLE_G_NV, texture, GL_ALPHA);
    return b;
}

// Every texel its own colour: red from the face and place, green from the slice.
gles::TextureLevel Level(unsigned target, int size, int depth, int faces) {
    gles::TextureLevel l;
    l.target = target;
    l.width = l.height = size;
    l.depth = depth;
    l.faces = faces;
    for (int face = 0; face < faces; ++face)
        for (int k = 0; k < depth; ++k)
            for (int j = 0; j < size; ++j)
                for (int i = 0; i < size; ++i)
                    l.rgba.insert(l.rgba.end(),
                                  {static_cast<std::uint8_t>(101 + face * 20 + j * 2 + i),
                                   static_cast<std::uint8_t>(60 + 100 * k), 33, 201});
    l.minFilter = l.magFilter = GL_NEAREST;
    l.wrapS = l.wrapT = l.wrapR = GL_CLAMP_TO_EDGE;
    return l;
}

Rgba Bytes(int r, int g, int b, int a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

TEST(Trace, ACubeMapOr3DLookupGivesTheModelTheTexelItsCoordinatesFind) {
    const struct {
        const char* what;
        GLenum target;
        gles::TextureLevel level;
        float coord[3];
        Rgba texel; // where the coordinate lands, read off the texture by hand
    } cases[] = {
        // -Y: sc = x, tc = -z; (0.2, -1, 0.3) lands in texel (1, 0)
        {"cube -Y",
         GL_TEXTURE_CUBE_MAP,
         Level(GL_TEXTURE_CUBE_MAP, 2, 1, 6),
         {0.2f, -1, 0.3f},
         Bytes(101 + 3 * 20 + 1, 60, 33, 201)},
        // slice 1 of 2, texel (0, 1)
        {"3D",
         GL_TEXTURE_3D,
         Level(GL_TEXTURE_3D, 2, 2, 1),
         {0.25f, 0.75f, 0.6f},
         Bytes(101 + 2, 160, 33, 201)},
    };
    for (const auto& c : cases) {
        for (const Precision precision : {Precision::Float, Precision::Hardware}) {
            SCOPED_TRACE(std::string(c.what) + ", " + PrecisionName(precision));
            SetupBuilder b = Modulate();
            b.env.precision = precision;
            *TargetEnable(b.env, c.target, 0) = true;
            *TargetEnable(b.env, GL_TEXTURE_2D, 0) = true; // cube maps and 3D come first
            TracedFragment fragment;
            fragment.primary = {0.5f, 0.25f, 1.0f, 1.0f};
            std::copy(c.coord, c.coord + 3, fragment.texCoord[0]);
            GLenum asked = 0;
            const TexelSource sample = [&](int unit, GLenum target, const float(&coord)[3],
                                           Rgba& texel, std::string&) {
                EXPECT_EQ(unit, 0);
                asked = target;
                texel = gles::SampleLevel(c.level, coord);
                return true;
            };
            const PixelTrace t = TracePixel(b.state, b.env, fragment, sample);
            EXPECT_EQ(asked, c.target);

            RegisterInputs in{};
            in.primary = fragment.primary;
            in.texel[0] = c.texel;
            for (int u = 1; u < kMaxTextureUnits; ++u)
                in.texel[u] = {0, 0, 0, 1};
            in.fogFactor = 1;
            const ReferenceResult want = EvaluateReference(b.state, b.env, in);
            for (int k = 0; k < 4; ++k) {
                EXPECT_FLOAT_EQ(t.result.color[k], want.color[k]) << k;
                EXPECT_FLOAT_EQ(t.steps.received.texture[0][k], c.texel[k]) << k;
                if (precision == Precision::Hardware) { // whole steps of 1/255
                    EXPECT_NEAR(t.result.color[k] * 255, std::round(t.result.color[k] * 255), 1e-3)
                        << k;
                }
            }
            EXPECT_EQ(t.note, "");
        }
    }
}

// The arithmetic shows: red 163 of 255 times one half is 82 on the hardware's steps, 81.5 in
// floating point.
TEST(Trace, TheTraceFollowsTheArithmeticSetting) {
    SetupBuilder b = Modulate();
    *TargetEnable(b.env, GL_TEXTURE_3D, 0) = true;
    TracedFragment fragment;
    fragment.primary = {0.5f, 0.5f, 0.5f, 1};
    const TexelSource sample = [](int, GLenum, const float(&)[3], Rgba& texel, std::string&) {
        texel = Bytes(163, 0, 0, 255);
        return true;
    };
    b.env.precision = Precision::Float;
    EXPECT_FLOAT_EQ(TracePixel(b.state, b.env, fragment, sample).result.color[0] * 255, 81.5f);
    b.env.precision = Precision::Hardware; // 0.5 is held as 128: 163 * 128 / 255 = 81.8
    EXPECT_FLOAT_EQ(TracePixel(b.state, b.env, fragment, sample).result.color[0] * 255, 82.0f);
}

// A unit with no target enabled is not asked and reads (0, 0, 0, 1); one whose texels cannot
// be read reads the same and says why; fog read by the setup is noted.
TEST(Trace, UnitsWithoutATargetOrTexelsReadOpaqueBlackAndTheNoteSaysWhatWasAssumed) {
    SetupBuilder b = Modulate();
    b.Final(GL_VARIABLE_A_NV, GL_FOG, GL_ALPHA);
    b.env.fog = true;
    b.env.fogMode = GL_LINEAR;
    TracedFragment fragment;
    fragment.primary = {1, 1, 1, 1};
    int asked = 0;
    const TexelSource none = [&](int, GLenum, const float(&)[3], Rgba& texel, std::string& note) {
        ++asked;
        texel = {1, 1, 1, 1};
        note += "Unit 0 has nothing. ";
        return false;
    };
    PixelTrace t = TracePixel(b.state, b.env, fragment, none);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(t.inputs.texel[0], (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(t.note, "The fog factor is taken as 1. ");
    b.env.texture2D[0] = true;
    t = TracePixel(b.state, b.env, fragment, none);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(t.inputs.texel[0], (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(t.note, "Unit 0 has nothing. The fog factor is taken as 1. ");
}

// ---- The texture shader stages

// A texture shader state made through the state's setter, each call checked to be accepted;
// the stages on, unit u running operations[u].
struct Stages {
    TextureShaderState state = InitialTextureShaderState();
    Stages(std::initializer_list<GLenum> operations) {
        state.enabled = true;
        int u = 0;
        for (GLenum op : operations)
            Set(u++, GL_SHADER_OPERATION_NV, {static_cast<GLfloat>(op)});
    }
    Stages& Set(int unit, GLenum pname, std::initializer_list<GLfloat> v) {
        EXPECT_EQ(SetShaderParameter(state, unit, SetupBuilder::kUnits, pname, v.begin(), true),
                  static_cast<GLenum>(GL_NO_ERROR));
        return *this;
    }
};

// Each unit a 2 x 2 texture of its own colours (Level's), read as ES reads it.
const TexelSource kLevels = [](int unit, GLenum target, const float (&coord)[3], Rgba& texel,
                               std::string& note) {
    if (target != GL_TEXTURE_2D) {
        note += "No texture. ";
        return false;
    }
    gles::TextureLevel l = Level(GL_TEXTURE_2D, 2, 1, 1);
    for (std::size_t i = 0; i < l.rgba.size(); i += 4)
        l.rgba[i + 2] = static_cast<std::uint8_t>(40 * unit + 20);
    texel = gles::SampleLevel(l, coord);
    return true;
};

// Every unit's stage in the trace is the CPU model's, given the same texels, and the combiners
// receive what its registers hold, on a unit with a target enabled or not; where it looked is
// what the operation makes of its inputs.
TEST(Trace, WithTheStagesOnEveryUnitsRegisterIsTheModelsAndTheCombinersReadIt) {
    const Rgba none{-9, -9, -9, -9}; // no lookup expected
    const struct {
        const char* what;
        Stages stages;
        int shown;       // the unit the combiners read
        Rgba coord[4];   // s, t, r, q per unit
        bool consistent; // the shown unit's
        Rgba lookup;     // where the shown unit looked, by hand (s, t and r)
    } cases[] = {
        {"2D lookup, divided by q",
         {GL_TEXTURE_2D},
         0,
         {{0.5f, 1.5f, 0, 2}},
         true,
         {0.25f, 0.75f, 0, 0}},
        // the lookup at (green, blue) of unit 0's texel, (0.25, 0.75) lands in (0, 1)
        {"dependent green-blue",
         {GL_TEXTURE_2D, GL_DEPENDENT_GB_TEXTURE_2D_NV},
         1,
         {{0.25f, 0.75f, 0, 1}},
         true,
         {60 / 255.0f, 20 / 255.0f, 0, 0}},
        // unit 2 has no target enabled: its register is still its stage's
        {"pass-through",
         {GL_NONE, GL_NONE, GL_PASS_THROUGH_NV},
         2,
         {{}, {}, {0.25f, 1.5f, -0.5f, 1}},
         true,
         none},
        {"inconsistent: a dot product with no earlier unit",
         {GL_DOT_PRODUCT_TEXTURE_2D_NV},
         0,
         {{0.5f, 0.5f, 0, 1}},
         false,
         none},
    };
    for (const auto& c : cases) {
        for (const Precision precision : {Precision::Float, Precision::Hardware}) {
            SCOPED_TRACE(std::string(c.what) + ", " + PrecisionName(precision));
            SetupBuilder b = Modulate(GL_TEXTURE0_ARB + c.shown);
            b.env.precision = precision;
            b.env.texture2D[0] = b.env.texture2D[1] = true; // as the program enables them
            TracedFragment fragment;
            fragment.primary = {0.5f, 0.25f, 1.0f, 1.0f};
            ShaderFragment model{};
            for (int u = 0; u < 4; ++u) {
                std::copy(c.coord[u].begin(), c.coord[u].begin() + 3, fragment.texCoord[u]);
                fragment.q[u] = c.coord[u][3] == 0 ? 1 : c.coord[u][3];
                model.coord[u] = {c.coord[u][0], c.coord[u][1], c.coord[u][2], fragment.q[u]};
            }
            const PixelTrace t =
                TracePixel(b.state, b.env, c.stages.state, ShaderTextures{}, fragment, kLevels);
            ASSERT_TRUE(t.shaders.on);
            std::string unused;
            const ShaderResult want =
                EvaluateTextureShaders(c.stages.state, 4, ShaderTextures{}, model,
                                       [&](int u, GLenum target, const Vec3& at) {
                                           const float coord[3] = {at[0], at[1], at[2]};
                                           Rgba texel{0, 0, 0, 1};
                                           kLevels(u, target, coord, texel, unused);
                                           return texel;
                                       });
            for (int u = 0; u < 4; ++u) {
                const ShaderStageTrace& s = t.shaders.unit[u];
                EXPECT_EQ(s.consistent, ((want.consistent >> u) & 1) != 0) << u;
                EXPECT_EQ(s.reg, want.texel[u]) << u;
                EXPECT_EQ(s.handedOn, want.handedOn[u]) << u;
                EXPECT_EQ(s.coord, model.coord[u]) << u;
                for (int k = 0; k < 4; ++k) // the combiners receive the register, as GL gives it
                    EXPECT_NEAR(t.steps.received.texture[u][k], want.texel[u][k],
                                precision == Precision::Hardware ? 0.5f / 255 : 0.0f)
                        << u << " " << k;
            }
            const ShaderStageTrace& shown = t.shaders.unit[c.shown];
            EXPECT_EQ(shown.consistent, c.consistent);
            if (c.lookup == none) {
                EXPECT_EQ(shown.target, 0u);
            } else {
                EXPECT_EQ(shown.target, static_cast<GLenum>(GL_TEXTURE_2D));
                for (int k = 0; k < 2; ++k)
                    EXPECT_FLOAT_EQ(shown.lookup[k], c.lookup[k]) << k;
                EXPECT_NE(shown.reg, (Rgba{0, 0, 0, 0}));
            }
            if (!c.consistent) {
                EXPECT_EQ(shown.reg, (Rgba{0, 0, 0, 0}));
            }
            // spare0 = register x primary, alpha the register's: in floating point exactly, on
            // steps within one.
            const Rgba& reg = shown.reg;
            const Rgba product{std::clamp(reg[0], 0.0f, 1.0f) * 0.5f,
                               std::clamp(reg[1], 0.0f, 1.0f) * 0.25f,
                               std::clamp(reg[2], 0.0f, 1.0f), std::clamp(reg[3], 0.0f, 1.0f)};
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(t.result.color[k], product[k],
                            precision == Precision::Hardware ? 1.0f / 255 : 1e-6f)
                    << k;
            EXPECT_FALSE(t.shaders.culled);
        }
    }
}

// A cull fragment stage and a depth replace, with hand-made inputs: unit 0's texel (0.2, 0.4,
// 0.8) dotted with (1, 1, 0) and (0, 0, 1) is 0.6 and 0.8, so the depth becomes 0.75.
TEST(Trace, TheTraceSaysWhetherAStageCulledTheFragmentAndWhatDepthItReplaced) {
    SetupBuilder b = Modulate();
    const TexelSource fixed = [](int, GLenum, const float(&)[3], Rgba& texel, std::string&) {
        texel = {0.2f, 0.4f, 0.8f, 1.0f};
        return true;
    };
    TracedFragment fragment;
    fragment.depth = 0.3f;
    fragment.texCoord[1][0] = fragment.texCoord[1][1] = 1;
    fragment.texCoord[2][2] = 1;
    fragment.texCoord[3][0] = 0.5f;
    Stages depth({GL_TEXTURE_2D, GL_DOT_PRODUCT_NV, GL_DOT_PRODUCT_DEPTH_REPLACE_NV});
    PixelTrace t = TracePixel(b.state, b.env, depth.state, ShaderTextures{}, fragment, fixed);
    EXPECT_FLOAT_EQ(t.shaders.unit[1].dot, 0.6f);
    EXPECT_FLOAT_EQ(t.shaders.unit[2].dot, 0.8f);
    EXPECT_TRUE(t.shaders.depthReplaced);
    EXPECT_FLOAT_EQ(t.shaders.depth, 0.75f);
    EXPECT_FALSE(t.shaders.culled);
    EXPECT_FALSE(t.shaders.unit[1].handsOn); // a plain dot product gives a later stage nothing

    // s = 0.5 on unit 3: kept by s >= 0, culled by s < 0.
    for (const GLenum mode : {GL_GEQUAL, GL_LESS}) {
        Stages cull({GL_TEXTURE_2D, GL_NONE, GL_NONE, GL_CULL_FRAGMENT_NV});
        const GLfloat m = static_cast<GLfloat>(mode), keep = static_cast<GLfloat>(GL_GEQUAL);
        cull.Set(3, GL_CULL_MODES_NV, {m, keep, keep, keep});
        t = TracePixel(b.state, b.env, cull.state, ShaderTextures{}, fragment, fixed);
        EXPECT_EQ(t.shaders.culled, mode == GL_LESS) << mode;
        EXPECT_FALSE(t.shaders.depthReplaced);
        EXPECT_FLOAT_EQ(t.shaders.depth, 0.3f);
    }
}

} // namespace
