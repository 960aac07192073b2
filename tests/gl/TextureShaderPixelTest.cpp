// The texture shader stages on a real driver: setups as programs of the era built them (a bumpy
// shiny reflection, dependent lookups, dot product lookups, pass-through, cull fragment, depth
// replace, an inconsistent chain) drawn through the generated programs against the CPU model.
#include "tests/support/TestEnvironment.h"

#include "tests/support/CombinerApi.h"

#include "host/combiners/TextureFormats.h"
#include "host/combiners/TextureShaderModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 8;
constexpr float kTolerance = 1.5f / 255.0f;
constexpr GLenum kDepthComponent = 0x1902;

using glharness::Ctx;
using glharness::Server;
using combiners::Rgba;

const auto* const Registered =
    ::testing::AddGlobalTestEnvironment(new glharness::Environment(kSize, kSize));

using Texel = std::array<unsigned char, 4>;

Rgba Colour(const Texel& t) {
    return {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
}

// Every unit's textures: a 2x2 2D texture, a 2x2 rectangle of the same texels, a 1D texture of
// its first two and a cube map whose faces are one texel each.
struct UnitTextures {
    Texel texel2D[4]; // (0, 0), (1, 0), (0, 1), (1, 1)
    Texel face[6];    // +X, -X, +Y, -Y, +Z, -Z
    // The 2D texture's internal format, and its texels' values as the stages read them (for
    // the texts' formats made from texel2D's bytes, ShaderImage).
    GLenum format2D = GL_RGBA8;
    Rgba value2D[4];

    Rgba Sample2D(float s, float t) const {
        const int i = s < 0.5f ? 0 : 1, j = t < 0.5f ? 0 : 1;
        return value2D[j * 2 + i];
    }
    // The 1D and rectangle textures are RGBA8 of the same bytes.
    Rgba SampleBytes(float s, float t) const {
        const int i = s < 0.5f ? 0 : 1, j = t < 0.5f ? 0 : 1;
        return Colour(texel2D[j * 2 + i]);
    }
    Rgba Sample(GLenum target, const combiners::Vec3& at) const {
        switch (target) {
        case GL_TEXTURE_CUBE_MAP:
            return SampleCube(at);
        case GL_TEXTURE_1D:
            return SampleBytes(at[0], 0.0f);
        case GL_TEXTURE_RECTANGLE: // in texels
            return SampleBytes(at[0] / 2, at[1] / 2);
        default:
            return Sample2D(at[0], at[1]);
        }
    }
    Rgba SampleCube(const combiners::Vec3& d) const {
        const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
        if (ax >= ay && ax >= az) return Colour(face[d[0] >= 0 ? 0 : 1]);
        if (ay >= az) return Colour(face[d[1] >= 0 ? 2 : 3]);
        return Colour(face[d[2] >= 0 ? 4 : 5]);
    }
};

// An image of one of the texts' formats made of the texels' bytes, as its programs gave one:
// signed data as signed bytes (b - 128), HILO as 16-bit words of two bytes each.
struct ShaderImage {
    GLenum format, type;
    std::vector<unsigned char> data;
};
ShaderImage ImageOf(GLenum internalFormat, const Texel (&t)[4]) {
    const combiners::FormatWord* f = combiners::FindFormat(internalFormat);
    const GLenum external = combiners::RequiredExternalFormat(*f);
    ShaderImage image{external ? external : GL_RGBA, GL_BYTE, {}};
    const int n = external == GL_DSDT_NV ? 2 : external == GL_DSDT_MAG_NV ? 3 : 4;
    for (const Texel& texel : t) {
        if (external == GL_HILO_NV) {
            image.type = f->kind == combiners::kSignedHilo ? GL_SHORT : GL_UNSIGNED_SHORT;
            for (int k = 0; k < 2; ++k) {
                unsigned v = texel[2 * k] << 8 | texel[2 * k + 1];
                if (image.type == GL_SHORT) v ^= 0x8000; // centred on 0
                const unsigned short word = static_cast<unsigned short>(v);
                const auto* b = reinterpret_cast<const unsigned char*>(&word);
                image.data.insert(image.data.end(), b, b + 2);
            }
            continue;
        }
        for (int k = 0; k < n; ++k)
            image.data.push_back(static_cast<unsigned char>(texel[k] ^ 0x80));
    }
    return image;
}

struct Chain {
    const char* what;
    std::vector<GLenum> operations; // units 0, 1, ...
    int shown;                      // the unit whose register the final combiner shows
    Texel source;                   // unit 0's 2D texture, in all four texels
    std::array<combiners::Vec3, 4> coord; // each unit's (s, t, r); q is 1
    GLenum mapping = GL_EXPAND_NORMAL_NV;  // of the dot products
};

class TextureShaderPixels : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(Server, nullptr);
        ASSERT_TRUE(Server->Running()) << "no Xvfb could be started";
        ASSERT_TRUE(Ctx && Ctx->Ok()) << (Ctx ? Ctx->Failure() : "no context");
        combiners::Stop();
        ASSERT_TRUE(combiners::Start(Ctx->Driver()));
        nv = nvapi::Load();
        Ctx->PixelProjection();
        for (int u = 0; u < 4; ++u)
            for (int k = 0; k < 4; ++k)
                units[u].texel2D[k] = {static_cast<unsigned char>(40 + 50 * k),
                                       static_cast<unsigned char>(200 - 30 * u),
                                       static_cast<unsigned char>(20 * k + 10 * u), 255};
        for (int u = 0; u < 4; ++u)
            for (int f = 0; f < 6; ++f)
                units[u].face[f] = {static_cast<unsigned char>(40 * f), static_cast<unsigned char>(250 - 40 * f),
                                    static_cast<unsigned char>(60 + 30 * u), 255};
    }
    void TearDown() override {
        combiners::Disable(GL_TEXTURE_SHADER_NV);
        combiners::Disable(GL_REGISTER_COMBINERS_NV);
        gl().Disable(GL_DEPTH_TEST);
        for (GLuint t : textures)
            combiners::DeleteTextures(1, &t);
    }
    const glharness::Gl& gl() const { return Ctx->gl(); }

    void Nearest(GLenum target) {
        for (GLenum pname : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
            combiners::TexParameteri(target, pname, static_cast<GLint>(GL_NEAREST));
        for (GLenum pname : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            combiners::TexParameteri(target, pname, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    }
    // Both textures of every unit bound, unit 0's 2D one all `source`.
    void MakeTextures(const Texel& source) {
        for (int u = 0; u < 4; ++u) {
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + u);
            GLuint names[4];
            gl().GenTextures(4, names);
            textures.insert(textures.end(), names, names + 4);
            UnitTextures t = units[u];
            if (u == 0) std::fill(std::begin(t.texel2D), std::end(t.texel2D), source);
            units[u] = t;
            combiners::BindTexture(GL_TEXTURE_2D, names[0]);
            for (int k = 0; k < 4; ++k)
                units[u].value2D[k] = Colour(t.texel2D[k]);
            if (t.format2D == GL_RGBA8) {
                combiners::TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA8), 2, 2, 0,
                                      GL_RGBA, GL_UNSIGNED_BYTE, t.texel2D);
            } else {
                const ShaderImage image = ImageOf(t.format2D, t.texel2D);
                gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
                combiners::TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(t.format2D), 2, 2, 0,
                                      image.format, image.type, image.data.data());
                gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
                combiners::PixelStore tight;
                tight.alignment = 1;
                const std::vector<float> v =
                    combiners::UnpackImage(*combiners::FindFormat(t.format2D), image.format,
                                           image.type, image.data.data(), 2, 2, 1, tight);
                for (int k = 0; k < 4; ++k)
                    units[u].value2D[k] = {v[4 * k], v[4 * k + 1], v[4 * k + 2], v[4 * k + 3]};
            }
            Nearest(GL_TEXTURE_2D);
            combiners::BindTexture(GL_TEXTURE_CUBE_MAP, names[1]);
            for (int f = 0; f < 6; ++f)
                combiners::TexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0,
                                      static_cast<GLint>(GL_RGBA8), 1, 1, 0, GL_RGBA,
                                      GL_UNSIGNED_BYTE, t.face[f].data());
            Nearest(GL_TEXTURE_CUBE_MAP);
            combiners::BindTexture(GL_TEXTURE_RECTANGLE, names[2]);
            combiners::TexImage2D(GL_TEXTURE_RECTANGLE, 0, static_cast<GLint>(GL_RGBA8), 2, 2, 0,
                                  GL_RGBA, GL_UNSIGNED_BYTE, t.texel2D);
            Nearest(GL_TEXTURE_RECTANGLE);
            combiners::BindTexture(GL_TEXTURE_1D, names[3]);
            combiners::TexImage1D(GL_TEXTURE_1D, 0, static_cast<GLint>(GL_RGBA8), 2, 0, GL_RGBA,
                                  GL_UNSIGNED_BYTE, t.texel2D);
            Nearest(GL_TEXTURE_1D);
        }
    }
    void Show(int unit) {
        const GLenum reg = GL_TEXTURE0_ARB + unit;
        combiners::Enable(GL_REGISTER_COMBINERS_NV);
        nv.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
        nv.FinalCombinerInputNV(GL_VARIABLE_B_NV, reg, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        nv.FinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        nv.FinalCombinerInputNV(GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        nv.FinalCombinerInputNV(GL_VARIABLE_G_NV, reg, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
    }
    // A signed register shown as (v + 1) / 2: general combiner 0 forms v * 1 + 1 * 1 at half
    // scale into spare0, which the final combiner shows.
    void ShowSigned(int unit) {
        const GLenum reg = GL_TEXTURE0_ARB + unit;
        combiners::Enable(GL_REGISTER_COMBINERS_NV);
        nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1);
        for (GLenum portion : {GL_RGB, GL_ALPHA}) {
            const GLenum usage = portion == GL_RGB ? GL_RGB : GL_ALPHA;
            nv.CombinerInputNV(GL_COMBINER0_NV, portion, GL_VARIABLE_A_NV, reg,
                               GL_SIGNED_IDENTITY_NV, usage);
            for (GLenum v : {GL_VARIABLE_B_NV, GL_VARIABLE_C_NV, GL_VARIABLE_D_NV})
                nv.CombinerInputNV(GL_COMBINER0_NV, portion, v, GL_ZERO, GL_UNSIGNED_INVERT_NV,
                                   usage);
            nv.CombinerOutputNV(GL_COMBINER0_NV, portion, GL_DISCARD_NV, GL_DISCARD_NV,
                                GL_SPARE0_NV, GL_SCALE_BY_ONE_HALF_NV, GL_NONE, GL_FALSE, GL_FALSE,
                                GL_FALSE);
        }
        nv.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
        nv.FinalCombinerInputNV(GL_VARIABLE_B_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        nv.FinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        nv.FinalCombinerInputNV(GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        nv.FinalCombinerInputNV(GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
    }
    // The setup's operations through glTexEnv, as a program sets them.
    void Apply(const Chain& s) {
        for (int u = 0; u < static_cast<int>(s.operations.size()); ++u) {
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + u);
            combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV,
                               static_cast<GLint>(s.operations[u]));
            combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV,
                               static_cast<GLint>(s.mapping));
            if (u > 0)
                combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV,
                                   static_cast<GLint>(GL_TEXTURE0_ARB));
        }
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        combiners::Enable(GL_TEXTURE_SHADER_NV);
    }
    void Draw(const Chain& s, float z = 0.0f) {
        combiners::Begin(GL_QUADS);
        const float corners[4][2] = {{0, 0}, {kSize, 0}, {kSize, kSize}, {0, kSize}};
        for (const auto& [x, y] : corners) {
            for (int u = 0; u < 4; ++u)
                gl().MultiTexCoord3f(GL_TEXTURE0_ARB + u, s.coord[u][0], s.coord[u][1],
                                     s.coord[u][2]);
            gl().Vertex3f(x, y, z);
        }
        combiners::End();
    }
    // What the stages' consistency reads of the units' textures: their 2D ones' kinds.
    combiners::ShaderTextures Kinds() const {
        combiners::ShaderTextures k{};
        for (int u = 0; u < 4; ++u)
            if (const combiners::FormatWord* f = combiners::FindFormat(units[u].format2D))
                k.Of(u, GL_TEXTURE_2D).kind = f->kind;
        return k;
    }
    combiners::ShaderResult Model(const Chain& s) const {
        combiners::ShaderFragment f{};
        for (int u = 0; u < 4; ++u)
            f.coord[u] = {s.coord[u][0], s.coord[u][1], s.coord[u][2], 1.0f};
        f.depth = 0.5f;
        const UnitTextures* t = units;
        return combiners::EvaluateTextureShaders(
            combiners::CurrentTextureShaders(), 4, Kinds(), f,
            [t](int unit, GLenum target, const combiners::Vec3& at) {
                return t[unit].Sample(target, at);
            });
    }
    Rgba ReadCentre() {
        unsigned char p[4];
        Ctx->Read(kSize / 2, kSize / 2, p);
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }

    nvapi::Api nv{};
    UnitTextures units[4];
    std::vector<GLuint> textures;
};

// Rows that turn the normal below so that its reflection of the eye (1, 1, 1) (q is 1 on every
// unit) lands on another face than the normal itself or a reflection about half of it.
constexpr combiners::Vec3 kTurn[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}};

TEST_F(TextureShaderPixels, EachSetupDrawsWhatTheModelComputes) {
    const GLenum DP = GL_DOT_PRODUCT_NV;
    // An expanded normal of (0.6, -0.2, 0.77) or so, from the bytes.
    const Texel normal = {204, 102, 226, 255};
    const Chain setups[] = {
        {"2D lookup", {GL_TEXTURE_2D}, 0, {10, 20, 30, 40}, {{{0.7f, 0.2f, 0}}}},
        {"dependent alpha-red", {GL_TEXTURE_2D, GL_DEPENDENT_AR_TEXTURE_2D_NV}, 1, {200, 0, 0, 40},
         {}},
        {"dependent green-blue", {GL_TEXTURE_2D, GL_DEPENDENT_GB_TEXTURE_2D_NV}, 1,
         {0, 30, 220, 255}, {}},
        {"dot product 2D", {GL_TEXTURE_2D, DP, GL_DOT_PRODUCT_TEXTURE_2D_NV}, 2, normal,
         {{{0, 0, 0}, {0.2f, 0.1f, 0.7f}, {-0.5f, 0.3f, 0.1f}}}},
        {"dot product cube map", {GL_TEXTURE_2D, DP, DP, GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV}, 3,
         normal, {{{0, 0, 0}, kTurn[0], kTurn[1], kTurn[2]}}},
        {"reflect cube map", {GL_TEXTURE_2D, DP, DP, GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV}, 3,
         normal, {{{0, 0, 0}, kTurn[0], kTurn[1], kTurn[2]}}},
        {"diffuse cube map", {GL_TEXTURE_2D, DP, GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV,
                              GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV}, 2, normal,
         {{{0, 0, 0}, kTurn[0], kTurn[1], kTurn[2]}}},
        {"reflect after the diffuse", {GL_TEXTURE_2D, DP, GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV,
                                       GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV}, 3, normal,
         {{{0, 0, 0}, kTurn[0], kTurn[1], kTurn[2]}}},
        {"const eye reflect", {GL_TEXTURE_2D, DP, DP, GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV},
         3, normal, {{{0, 0, 0}, kTurn[0], kTurn[1], kTurn[2]}}},
        {"pass-through", {GL_PASS_THROUGH_NV}, 0, {}, {{{0.25f, 1.5f, -0.5f}}}},
        {"inconsistent: offset over RGBA", {GL_TEXTURE_2D, GL_OFFSET_TEXTURE_2D_NV}, 1, normal,
         {{{0, 0, 0}, {0.7f, 0.7f, 0}}}},
        {"unsigned identity", {GL_TEXTURE_2D, DP, GL_DOT_PRODUCT_TEXTURE_2D_NV}, 2, normal,
         {{{0, 0, 0}, {0.2f, 0.1f, 0.7f}, {-0.5f, 0.3f, 0.1f}}}, GL_UNSIGNED_IDENTITY_NV},
    };
    for (const Chain& s : setups) {
        SCOPED_TRACE(s.what);
        for (GLuint t : textures)
            combiners::DeleteTextures(1, &t);
        textures.clear();
        MakeTextures(s.source);
        Apply(s);
        if (s.operations.back() == GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV) {
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + 3);
            const GLfloat eye[3] = {0.3f, -0.9f, 0.2f};
            combiners::TexEnvfv(GL_TEXTURE_SHADER_NV, GL_CONST_EYE_NV, eye);
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        }
        Show(s.shown);
        gl().ClearColor(0, 0, 0, 0);
        gl().Clear(GL_COLOR_BUFFER_BIT);
        Draw(s);
        ASSERT_EQ(combiners::GetError(), static_cast<GLenum>(GL_NO_ERROR));
        const combiners::ShaderResult want = Model(s);
        const Rgba got = ReadCentre();
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], std::clamp(want.texel[s.shown][c], 0.0f, 1.0f), kTolerance)
                << "component " << c;
        // Every operation but pass-through reads back as its own, consistent or not.
        GLint op = 0;
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(s.shown));
        combiners::GetTexEnviv(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, &op);
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        EXPECT_EQ(static_cast<GLenum>(op), s.operations[s.shown]);
        for (int u = 0; u < 4; ++u) { // back to none for the next setup
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + u);
            combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GL_NONE);
        }
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
    }
}

// The texts' formats read through the stages: signed texels shown as (v + 1) / 2 by a general
// combiner, HILO ones through the dot products they feed, DSDT ones through the offsets; in
// both arithmetics.
TEST_F(TextureShaderPixels, EachFormatReadsThroughTheStagesAsTheModelDoes) {
    const GLenum DP = GL_DOT_PRODUCT_NV;
    struct FormatRow {
        const char* what;
        GLenum internalFormat;
        Texel bytes; // unit 0's four texels, made into the format by ImageOf
        std::vector<GLenum> operations;
        int shown;
        bool signedShow; // through (v + 1) / 2
        std::array<combiners::Vec3, 4> coord;
    };
    const combiners::Vec3 centre{0.6f, 0.3f, 0};
    const FormatRow rows[] = {
        {"signed RGBA", GL_SIGNED_RGBA8_NV, {20, 250, 128, 200}, {GL_TEXTURE_2D}, 0, true, {{centre}}},
        {"signed luminance alpha", combiners::kSignedLuminance8Alpha8, {60, 0, 0, 230},
         {GL_TEXTURE_2D}, 0, true, {{centre}}},
        {"signed intensity", combiners::kSignedIntensity8, {30, 0, 0, 0}, {GL_TEXTURE_2D}, 0, true,
         {{centre}}},
        {"signed RGB, unsigned alpha", combiners::kSignedRgb8UnsignedAlpha8, {0, 190, 100, 77},
         {GL_TEXTURE_2D}, 0, true, {{centre}}},
        {"signed RGBA into a dot product", GL_SIGNED_RGBA8_NV, {40, 220, 170, 255},
         {GL_TEXTURE_2D, DP, GL_DOT_PRODUCT_TEXTURE_2D_NV}, 2, false,
         {{centre, {0.5f, 0.1f, 0.2f}, {-0.2f, 0.6f, 0.3f}}}},
        {"HILO", GL_HILO16_NV, {150, 20, 60, 200}, {GL_TEXTURE_2D, DP, GL_DOT_PRODUCT_TEXTURE_2D_NV},
         2, false, {{centre, {0.5f, 0, 0.1f}, {0.3f, 0.8f, 0.2f}}}},
        {"signed HILO: its third component", GL_SIGNED_HILO16_NV, {40, 0, 200, 0},
         {GL_TEXTURE_2D, DP, GL_DOT_PRODUCT_TEXTURE_2D_NV}, 2, false,
         {{centre, {0, 0, 0.9f}, {-0.6f, 0.4f, 0.1f}}}},
        {"HILO8", combiners::kHilo8, {200, 0, 100, 0}, {GL_TEXTURE_2D, DP, GL_DOT_PRODUCT_TEXTURE_2D_NV},
         2, false, {{centre, {0.2f, 0.4f, 0}, {0.9f, 0, 0}}}},
        {"DSDT offsets", GL_DSDT8_NV, {192, 64, 0, 0}, {GL_TEXTURE_2D, GL_OFFSET_TEXTURE_2D_NV}, 1,
         false, {{centre, {0.5f, 0.5f, 0}}}},
        {"DSDT magnitude scales", GL_DSDT8_MAG8_NV, {64, 192, 230, 0},
         {GL_TEXTURE_2D, GL_OFFSET_TEXTURE_2D_SCALE_NV}, 1, false, {{centre, {0.5f, 0.5f, 0}}}},
        {"DSDT magnitude intensity", GL_DSDT8_MAG8_INTENSITY8_NV, {64, 64, 250, 90},
         {GL_TEXTURE_2D, GL_OFFSET_TEXTURE_2D_SCALE_NV}, 1, false, {{centre, {0.5f, 0.5f, 0}}}},
    };
    float worst = 0;
    int compared = 0;
    for (const combiners::Precision precision :
         {combiners::Precision::Float, combiners::Precision::Hardware})
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(row.what);
        SCOPED_TRACE(precision == combiners::Precision::Float ? "float" : "hardware");
        combiners::SetPrecision(precision);
        for (GLuint t : textures)
            combiners::DeleteTextures(1, &t);
        textures.clear();
        units[0].format2D = row.internalFormat;
        MakeTextures(row.bytes);
        // The level queries answer the format, on ES too (the ES layer knows none of it).
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        GLint internalFormat = 0, width = 0;
        combiners::GetTexLevelParameteriv(GL_TEXTURE_2D, 0, 0x1003, &internalFormat);
        combiners::GetTexLevelParameteriv(GL_TEXTURE_2D, 0, 0x1000, &width);
        EXPECT_EQ(static_cast<GLenum>(internalFormat), row.internalFormat);
        EXPECT_EQ(width, 2);
        Chain s{row.what, row.operations, row.shown, row.bytes, row.coord};
        Apply(s);
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + 1);
        const GLfloat matrix[4] = {0.5f, 0.0f, 0.0f, 0.5f};
        combiners::TexEnvfv(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_MATRIX_NV, matrix);
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        if (row.signedShow) {
            ShowSigned(row.shown);
        } else {
            Show(row.shown);
        }
        gl().ClearColor(0, 0, 0, 0);
        gl().Clear(GL_COLOR_BUFFER_BIT);
        Draw(s);
        ASSERT_EQ(combiners::GetError(), static_cast<GLenum>(GL_NO_ERROR));
        const combiners::ShaderResult want = Model(s);
        const unsigned chain = (1u << row.operations.size()) - 1;
        EXPECT_EQ(want.consistent & chain, chain) << "every stage holds";
        const Rgba got = ReadCentre();
        for (int c = 0; c < 4; ++c) {
            const float v = want.texel[row.shown][c];
            const float expected = row.signedShow ? (v + 1) / 2 : std::clamp(v, 0.0f, 1.0f);
            EXPECT_NEAR(got[c], expected, kTolerance) << "component " << c;
            worst = std::max(worst, std::fabs(got[c] - expected));
            ++compared;
        }
        for (int u = 0; u < 4; ++u) {
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + u);
            combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GL_NONE);
        }
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    combiners::SetPrecision(combiners::Precision::Float);
    units[0].format2D = GL_RGBA8;
    std::printf("formats: %d channels compared in both arithmetics, worst difference %.2f/255\n",
                compared, worst * 255);
}

// A signed texture's border values are signed, as the texts give them: read where a lookup
// falls outside the texture (GL_CLAMP_TO_BORDER; ES 3.0 has no border, so only on desktop GL).
TEST_F(TextureShaderPixels, SignedBordersReadAsTheirValues) {
    const char* version = reinterpret_cast<const char*>(gl().GetString(GL_VERSION));
    if (version && std::string(version).rfind("OpenGL ES", 0) == 0)
        GTEST_SKIP() << "ES 3.0 has no texture border";
    units[0].format2D = GL_SIGNED_RGBA8_NV;
    MakeTextures({200, 60, 128, 255});
    combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
    constexpr GLint kClampToBorder = 0x812D;
    combiners::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, kClampToBorder);
    const GLfloat border[4] = {-0.5f, 0.25f, 1.0f, -1.0f};
    combiners::TexParameterfv(GL_TEXTURE_2D, combiners::kTextureBorderValues, border);
    Chain s{"border", {GL_TEXTURE_2D}, 0, {200, 60, 128, 255}, {{{1.7f, 0.3f, 0}}}};
    Apply(s);
    ShowSigned(0);
    gl().ClearColor(0, 0, 0, 0);
    gl().Clear(GL_COLOR_BUFFER_BIT);
    Draw(s);
    ASSERT_EQ(combiners::GetError(), static_cast<GLenum>(GL_NO_ERROR));
    const Rgba got = ReadCentre();
    for (int c = 0; c < 4; ++c) // each held to a signed byte
        EXPECT_NEAR(got[c], (std::nearbyint(border[c] * 127) / 127 + 1) / 2, kTolerance) << c;
    units[0].format2D = GL_RGBA8;
}

// GL's own pixel transfer of colours (the driver's state) scales and biases the data of a
// signed texture before it is held, to -1 ... 1 (desktop GL: the ES layer has none).
TEST_F(TextureShaderPixels, TheColourPixelTransferReachesTheSignedFormats) {
    if (!gl().PixelTransferf) GTEST_SKIP() << "no pixel transfer";
    constexpr GLenum kRedScale = 0x0D14, kGreenBias = 0x0D19;
    gl().PixelTransferf(kRedScale, 0.5f);
    gl().PixelTransferf(kGreenBias, -1.25f);
    combiners::BindTexture(GL_TEXTURE_2D, 0);
    const signed char texel[4] = {127, 100, 50, -50};
    combiners::TexImage2D(GL_TEXTURE_2D, 0, GL_SIGNED_RGBA8_NV, 1, 1, 0, GL_RGBA, GL_BYTE, texel);
    gl().PixelTransferf(kRedScale, 1.0f);
    gl().PixelTransferf(kGreenBias, 0.0f);
    signed char back[4] = {};
    combiners::GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_BYTE, back);
    ASSERT_EQ(combiners::GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(back[0], 64);   // 0.5 held to a step of 1/127
    EXPECT_EQ(back[1], -59);  // 100/127 - 1.25: 100 - 158.75 steps
    EXPECT_EQ(back[2], 50);
    EXPECT_EQ(back[3], -50);
}

TEST_F(TextureShaderPixels, CullFragmentKeepsOnlyTheFragmentsItsModesPass) {
    MakeTextures({90, 180, 45, 255});
    struct Case {
        combiners::Vec3 coord; // of unit 0; q is 1
        GLenum modeT;
        bool culled;
    };
    const Case cases[] = {{{0.5f, 0.5f, 0}, GL_GEQUAL, false},
                          {{0.5f, -0.5f, 0}, GL_GEQUAL, true},
                          {{0.5f, -0.5f, 0}, GL_LESS, false},
                          {{0.5f, 0.5f, 0}, GL_LESS, true},
                          {{0.5f, 0.0f, 0}, GL_GEQUAL, false},
                          {{0.5f, 0.0f, 0}, GL_LESS, true}}; // 0 is not less than 0
    for (const Case& c : cases) {
        Chain s{"cull", {GL_CULL_FRAGMENT_NV, GL_TEXTURE_2D}, 1, {}, {{c.coord, {0.2f, 0.2f, 0}}}};
        Apply(s);
        const GLint modes[4] = {GL_GEQUAL, static_cast<GLint>(c.modeT), GL_GEQUAL, GL_GEQUAL};
        combiners::TexEnviv(GL_TEXTURE_SHADER_NV, GL_CULL_MODES_NV, modes);
        Show(1);
        gl().ClearColor(0, 0, 1, 1);
        gl().Clear(GL_COLOR_BUFFER_BIT);
        Draw(s);
        const combiners::ShaderResult want = Model(s);
        EXPECT_EQ(want.culled, c.culled);
        const Rgba expected = c.culled ? Rgba{0, 0, 1, 1} : want.texel[1];
        const Rgba got = ReadCentre();
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], expected[k], kTolerance) << c.coord[1] << " " << c.modeT;
    }
}

// The depth written is seen through the depth test (an ES context reads no depth back): a square
// at depth one half drawn after it with GL_LESS shows only where the replaced depth is greater.
TEST_F(TextureShaderPixels, DepthReplaceWritesTheQuotientOfTheTwoDotProducts) {
    MakeTextures({255, 128, 128, 255}); // expands to about (1, 0, 0)
    gl().Enable(GL_DEPTH_TEST);
    for (float quotient : {0.25f, 0.45f, 0.55f, 0.625f, 1.5f}) {
        Chain s{"depth", {GL_TEXTURE_2D, GL_DOT_PRODUCT_NV, GL_DOT_PRODUCT_DEPTH_REPLACE_NV}, 0,
                {}, {{{0, 0, 0}, {quotient, 0, 0}, {1, 0, 0}}}};
        Apply(s);
        Show(0);
        gl().DepthFunc(0x0207); // GL_ALWAYS
        gl().ClearColor(0, 0, 0, 0);
        gl().ClearDepth(1.0);
        gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Draw(s, 0.0f);
        combiners::Disable(GL_TEXTURE_SHADER_NV);
        combiners::Disable(GL_REGISTER_COMBINERS_NV);
        gl().DepthFunc(GL_LESS);
        gl().Color4f(1, 0, 1, 1);
        Draw(s, 0.0f); // depth one half
        const float replaced = Model(s).depth;
        const Rgba got = ReadCentre();
        const bool probeShows = got[0] > 0.9f && got[1] < 0.1f && got[2] > 0.9f;
        EXPECT_EQ(probeShows, replaced > 0.5f) << quotient << " gave " << replaced;
    }
}

// Random chains (operations, previous inputs, mappings, cull modes, the offset matrix, the eye,
// coordinates, texels and the 2D textures' formats) against the CPU model, each showing one
// unit's register. Lookups that
// land within a hair of a texel's or a face's edge, or a cull test of a coordinate that close to
// zero, are left out: there the GPU's rounding may pick the neighbour.
constexpr GLenum kRandomFormats[] = {GL_SIGNED_RGBA8_NV, combiners::kSignedRgb8UnsignedAlpha8,
                                     GL_HILO16_NV, GL_SIGNED_HILO16_NV, GL_DSDT8_NV,
                                     GL_DSDT8_MAG8_NV, GL_DSDT8_MAG8_INTENSITY8_NV};

TEST_F(TextureShaderPixels, RandomChainsMatchTheCpuModel) {
    std::mt19937 engine(2027);
    auto uniform = [&engine](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(engine);
    };
    auto pick = [&engine](int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); };
    int compared = 0, skipped = 0, lit = 0; // lit: the shown register held something
    int readFormats = 0; // chains where a consistent stage read one of the texts' formats
    float worst = 0;
    for (int trial = 0; trial < 150; ++trial) {
        Chain s{"random", {}, pick(4), {}, {}};
        for (int u = 0; u < 4; ++u) {
            GLenum op;
            do
                op = combiners::kShaderOperationWords[pick(
                                 static_cast<int>(combiners::kShaderOperationWordCount))]
                         .value;
            // Unit 0 fetches (or passes through), so that more of the chains after it hold.
            while (u == 0 && !combiners::ShaderOperationOf(op).target &&
                   op != GL_PASS_THROUGH_NV);
            s.operations.push_back(op);
            s.coord[u] = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        }
        s.source = {static_cast<unsigned char>(pick(256)), static_cast<unsigned char>(pick(256)),
                    static_cast<unsigned char>(pick(256)), static_cast<unsigned char>(pick(256))};
        s.mapping = pick(2) ? GL_EXPAND_NORMAL_NV : GL_UNSIGNED_IDENTITY_NV;
        for (GLuint t : textures)
            combiners::DeleteTextures(1, &t);
        textures.clear();
        for (int u = 0; u < 4; ++u)
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < 4; ++c)
                    units[u].texel2D[k][c] = static_cast<unsigned char>(pick(256));
        // Half the units' 2D textures of the texts' formats.
        for (int u = 0; u < 4; ++u)
            units[u].format2D = pick(2) ? GL_RGBA8 : kRandomFormats[pick(std::size(kRandomFormats))];
        MakeTextures(s.source);
        Apply(s);
        for (int u = 1; u < 4; ++u) {
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + u);
            combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV,
                               static_cast<GLint>(GL_TEXTURE0_ARB + pick(u)));
            const GLfloat matrix[4] = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1),
                                       uniform(-1, 1)};
            combiners::TexEnvfv(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_MATRIX_NV, matrix);
            const GLfloat eye[3] = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
            combiners::TexEnvfv(GL_TEXTURE_SHADER_NV, GL_CONST_EYE_NV, eye);
        }
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        GLint modes[4];
        for (GLint& m : modes)
            m = static_cast<GLint>(pick(2) ? GL_LESS : GL_GEQUAL);
        combiners::TexEnviv(GL_TEXTURE_SHADER_NV, GL_CULL_MODES_NV, modes);
        Show(s.shown);
        gl().ClearColor(0, 0, 1, 1);
        gl().Clear(GL_COLOR_BUFFER_BIT);
        Draw(s);
        ASSERT_EQ(combiners::GetError(), static_cast<GLenum>(GL_NO_ERROR));

        bool close = false;
        for (int u = 0; u < 4; ++u)
            for (int c = 0; c < 3; ++c)
                close |= s.operations[u] == GL_CULL_FRAGMENT_NV && std::fabs(s.coord[u][c]) < 1e-3f;
        combiners::ShaderFragment f{};
        for (int u = 0; u < 4; ++u)
            f.coord[u] = {s.coord[u][0], s.coord[u][1], s.coord[u][2], 1.0f};
        const UnitTextures* t = units;
        const combiners::ShaderResult want = combiners::EvaluateTextureShaders(
            combiners::CurrentTextureShaders(), 4, Kinds(), f,
            [t, &close](int unit, GLenum target, const combiners::Vec3& at) {
                if (target == GL_TEXTURE_CUBE_MAP) {
                    std::array<float, 3> a = {std::fabs(at[0]), std::fabs(at[1]), std::fabs(at[2])};
                    std::sort(a.begin(), a.end());
                    close |= a[2] - a[1] < 1e-3f * a[2] + 1e-6f;
                    return t[unit].SampleCube(at);
                }
                const float edge = target == GL_TEXTURE_RECTANGLE ? 1.0f : 0.5f;
                close |= std::fabs(at[0] - edge) < 1e-3f ||
                         (target != GL_TEXTURE_1D && std::fabs(at[1] - edge) < 1e-3f);
                return t[unit].Sample(target, at);
            });
        // A consistent stage that read one of the texts' formats, its own or its input's.
        for (int u = 0; u < 4; ++u) {
            const auto& w = combiners::ShaderOperationOf(s.operations[u]);
            if (!(want.consistent & (1u << u))) continue;
            GLint input = GL_TEXTURE0_ARB;
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + u);
            combiners::GetTexEnviv(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV, &input);
            const int p = input - static_cast<GLint>(GL_TEXTURE0_ARB);
            if ((w.target == GL_TEXTURE_2D && units[u].format2D != GL_RGBA8) ||
                (w.previousKinds && u > 0 && want.consistent & (1u << p) &&
                 combiners::ShaderOperationOf(s.operations[p]).target == GL_TEXTURE_2D &&
                 units[p].format2D != GL_RGBA8)) {
                ++readFormats;
                break;
            }
        }
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        if (close) {
            ++skipped;
        } else {
            const Rgba expected =
                want.culled ? Rgba{0, 0, 1, 1} : want.texel[s.shown];
            const Rgba got = ReadCentre();
            lit += !want.culled && want.texel[s.shown] != Rgba{0, 0, 0, 0};
            for (int c = 0; c < 4; ++c) {
                const float d = std::fabs(got[c] - std::clamp(expected[c], 0.0f, 1.0f));
                worst = std::max(worst, d);
                ++compared;
                EXPECT_LE(d, kTolerance) << "trial " << trial << " component " << c;
            }
        }
        for (int u = 0; u < 4; ++u) { // back to the initial values for the next chain
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + u);
            combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GL_NONE);
        }
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    EXPECT_GT(compared, 4 * 100);
    std::printf("random chains: %d channels compared (%d chains showing a fetched texel, %d "
                "reading the texts' formats), worst difference %.4f (%.2f/255), %d chains left "
                "out near an edge\n",
                compared, lit, readFormats, worst, worst * 255, skipped);
    EXPECT_GT(readFormats, 10);
}

} // namespace
