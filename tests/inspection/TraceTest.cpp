// A fragment traced through the combiners, its texels filtered as ES filters them, against the
// CPU model given the texel each lookup must find, in both arithmetics.
#include "host/combiners/Trace.h"
#include "host/gles/Inspection.h"

#include "SetupBuilder.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

using namespace combiners;

// spare0 = texture0 * primary, the final colour spare0, its alpha texture 0's.
SetupBuilder Modulate() {
    SetupBuilder b;
    b.Stages(1);
    b.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV,
            GL_RGB);
    b.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV,
            GL_RGB);
    b.Output(GL_COMBINER0_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV);
    b.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    b.Input(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    for (GLenum v : {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_C_NV})
        b.Final(v, GL_ZERO);
    b.Final(GL_VARIABLE_D_NV, GL_SPARE0_NV);
    b.Final(GL_VARIABLE_G_NV, GL_TEXTURE0_ARB, GL_ALPHA);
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

} // namespace
