// The texture shader stages on a real driver: setups as programs of the era built them (a bumpy
// shiny reflection, dependent lookups, dot product lookups, pass-through, cull fragment, depth
// replace, an inconsistent chain) drawn through the generated programs against the CPU model.
#include "tests/support/TestEnvironment.h"

#include "tests/support/CombinerApi.h"

#include "host/combiners/ProgramCache.h"
#include "host/combiners/TextureEnvironment.h"
#include "host/combiners/TextureFormats.h"
#include "host/combiners/TextureShaderModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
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
// its first two, a cube map whose faces are one texel each and a 2x2x2 3D texture.
struct UnitTextures {
    Texel texel2D[4]; // (0, 0), (1, 0), (0, 1), (1, 1)
    Texel face[6];    // +X, -X, +Y, -Y, +Z, -Z
    // The 2D texture's internal format, and its texels' values as the stages read them (for
    // the texts' formats made from texel2D's bytes, ShaderImage).
    GLenum format2D = GL_RGBA8;
    Rgba value2D[4];
    Texel texel3D[8]; // s fastest, then t, then r

    Rgba Sample3D(const combiners::Vec3& at) const {
        const int i = at[0] < 0.5f ? 0 : 1, j = at[1] < 0.5f ? 0 : 1, k = at[2] < 0.5f ? 0 : 1;
        return Colour(texel3D[k * 4 + j * 2 + i]);
    }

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
        case GL_TEXTURE_3D:
            return Sample3D(at);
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
        for (int u = 0; u < 4; ++u)
            for (int k = 0; k < 8; ++k)
                units[u].texel3D[k] = {static_cast<unsigned char>(30 * k),
                                       static_cast<unsigned char>(60 + 20 * u),
                                       static_cast<unsigned char>(240 - 25 * k),
                                       static_cast<unsigned char>(255 - 10 * k)};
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
            GLuint names[5];
            gl().GenTextures(5, names);
            textures.insert(textures.end(), names, names + 5);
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
            combiners::BindTexture(GL_TEXTURE_3D, names[4]);
            combiners::TexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(GL_RGBA8), 2, 2, 2, 0,
                                  GL_RGBA, GL_UNSIGNED_BYTE, t.texel3D);
            Nearest(GL_TEXTURE_3D);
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

// The ES layer keeps a unit's 1D, rectangle and 2D textures in ES's one 2D binding, and binds
// the one of the target enabled there; the stages read theirs whatever is enabled, so on ES the
// operations of those two targets are left out until the layer binds by what the stage reads.
bool SharesTheTwoDBinding(GLenum op) {
    const GLenum target = combiners::ShaderOperationOf(op).target;
    return target == GL_TEXTURE_1D || target == GL_TEXTURE_RECTANGLE;
}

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
        // The second text's
        {"3D lookup", {GL_TEXTURE_3D}, 0, {}, {{{0.7f, 0.2f, 0.8f}}}},
        {"dot product 3D", {GL_TEXTURE_2D, DP, DP, GL_DOT_PRODUCT_TEXTURE_3D_NV}, 3, normal,
         {{{0, 0, 0}, {0.2f, 0.1f, 0.7f}, {1, 0, 0}, {0, 1, 0}}}},
        // The third text's, on unsigned RGBA
        {"dependent RGB 3D", {GL_TEXTURE_2D, GL_DEPENDENT_RGB_TEXTURE_3D_NV}, 1,
         {200, 40, 220, 255}, {}},
        {"dependent RGB cube map", {GL_TEXTURE_2D, GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV}, 1,
         {30, 200, 90, 255}, {}},
        {"dependent RGB 3D, unmapped", {GL_TEXTURE_2D, GL_DEPENDENT_RGB_TEXTURE_3D_NV}, 1,
         {200, 40, 220, 255}, {}, GL_UNSIGNED_IDENTITY_NV},
        {"dot product pass-through", {GL_TEXTURE_2D, GL_DOT_PRODUCT_PASS_THROUGH_NV}, 1, normal,
         {{{0, 0, 0}, {0.2f, 0.1f, 0.7f}}}},
        {"dot product 1D", {GL_TEXTURE_2D, GL_DOT_PRODUCT_TEXTURE_1D_NV}, 1, normal,
         {{{0, 0, 0}, {0.2f, 0.1f, 0.7f}}}},
        {"blue forced to one", {GL_TEXTURE_2D, DP, GL_DOT_PRODUCT_TEXTURE_2D_NV}, 2,
         {100, 200, 0, 255}, {{{0, 0, 0}, {0.5f, 0.2f, 0.3f}, {-0.5f, 0.3f, 0.6f}}},
         GL_FORCE_BLUE_TO_ONE_NV},
        {"inconsistent: projective offset over RGBA",
         {GL_TEXTURE_2D, GL_OFFSET_PROJECTIVE_TEXTURE_2D_NV}, 1, normal,
         {{{0, 0, 0}, {0.7f, 0.7f, 0}}}},
        {"inconsistent: HILO offset over RGBA", {GL_TEXTURE_2D, GL_OFFSET_HILO_TEXTURE_2D_NV}, 1,
         normal, {{{0, 0, 0}, {0.7f, 0.7f, 0}}}},
        {"inconsistent: dependent HILO over RGBA", {GL_TEXTURE_2D, GL_DEPENDENT_HILO_TEXTURE_2D_NV},
         1, normal, {}},
    };
    // In both arithmetics: on the hardware's steps the stages' results become bytes.
    for (combiners::Precision precision :
         {combiners::Precision::Float, combiners::Precision::Hardware})
    for (const Chain& s : setups) {
        SCOPED_TRACE(s.what);
        SCOPED_TRACE(combiners::PrecisionName(precision));
        combiners::SetPrecision(precision);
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
    combiners::SetPrecision(combiners::Precision::Float);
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
// The affine one (the third text's) writes its one dot product.
TEST_F(TextureShaderPixels, DepthReplaceWritesTheQuotientOfTheTwoDotProducts) {
    MakeTextures({255, 128, 128, 255}); // expands to about (1, 0, 0)
    gl().Enable(GL_DEPTH_TEST);
    for (int affine = 0; affine < 2; ++affine)
    for (float quotient : {0.25f, 0.45f, 0.55f, 0.625f, 1.5f}) {
        const Chain replaces{"depth",
                             {GL_TEXTURE_2D, GL_DOT_PRODUCT_NV, GL_DOT_PRODUCT_DEPTH_REPLACE_NV},
                             0,
                             {},
                             {{{0, 0, 0}, {quotient, 0, 0}, {1, 0, 0}}}};
        const Chain affineReplaces{
            "affine depth",
            {GL_TEXTURE_2D, GL_DOT_PRODUCT_AFFINE_DEPTH_REPLACE_NV, GL_NONE},
            0,
            {},
            {{{0, 0, 0}, {quotient, 0, 0}}}};
        const Chain& s = affine ? affineReplaces : replaces;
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
        EXPECT_EQ(probeShows, replaced > 0.5f)
            << s.what << ": " << quotient << " gave " << replaced;
    }
}

// The operations that read DSDT, HILO or signed texels, before the emulation can make such
// textures: their programs built from keys whose textures are given those kinds, drawn over RGBA
// textures whose bytes stand for the texels (ds, dt, magnitude; hi, lo; signed components in
// 0 ... 1), against the model given the same kinds and texels. The chain shows the unit named;
// a HILO fetch shows through a dependent lookup after it.
TEST_F(TextureShaderPixels, OperationsOnDsdtHiloAndSignedTexelsDrawWhatTheModelComputes) {
    using combiners::TexelKind;
    struct Row {
        const char* what;
        std::vector<GLenum> operations;
        std::vector<TexelKind> kinds; // of each unit's textures
        int shown;
        float q = 1; // of every unit, where the context passes q
    };
    const TexelKind U = combiners::kUnsignedRgba, S = combiners::kSignedRgba,
                    D = combiners::kDsdt, DM = combiners::kDsdtMag,
                    DMI = combiners::kDsdtMagIntensity, H = combiners::kUnsignedHilo,
                    SH = combiners::kSignedHilo;
    const GLenum T2 = GL_TEXTURE_2D, DP = GL_DOT_PRODUCT_NV;
    const Row rows[] = {
        {"offset 2D", {T2, GL_OFFSET_TEXTURE_2D_NV}, {D, U}, 1},
        {"offset 2D scale", {T2, GL_OFFSET_TEXTURE_2D_SCALE_NV}, {DM, U}, 1},
        {"offset rectangle", {T2, GL_OFFSET_TEXTURE_RECTANGLE_NV}, {D, U}, 1},
        {"offset rectangle scale", {T2, GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV}, {DMI, U}, 1},
        {"projective offset 2D", {T2, GL_OFFSET_PROJECTIVE_TEXTURE_2D_NV}, {D, U}, 1, 2},
        {"projective offset 2D scale", {T2, GL_OFFSET_PROJECTIVE_TEXTURE_2D_SCALE_NV}, {DM, U}, 1,
         2},
        {"projective offset rectangle", {T2, GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_NV}, {D, U},
         1, 0.25f},
        {"projective offset rectangle scale",
         {T2, GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_SCALE_NV}, {DM, U}, 1, 0.25f},
        {"HILO offset 2D, read by a dependent HILO lookup",
         {T2, GL_OFFSET_HILO_TEXTURE_2D_NV, GL_DEPENDENT_HILO_TEXTURE_2D_NV}, {D, SH, U}, 2},
        {"HILO offset rectangle", {T2, GL_OFFSET_HILO_TEXTURE_RECTANGLE_NV,
                                   GL_DEPENDENT_HILO_TEXTURE_2D_NV}, {D, H, U}, 2},
        {"projective HILO offset 2D", {T2, GL_OFFSET_HILO_PROJECTIVE_TEXTURE_2D_NV,
                                       GL_DEPENDENT_HILO_TEXTURE_2D_NV}, {D, H, U}, 2, 2},
        {"projective HILO offset rectangle",
         {T2, GL_OFFSET_HILO_PROJECTIVE_TEXTURE_RECTANGLE_NV, GL_DEPENDENT_HILO_TEXTURE_2D_NV},
         {D, SH, U}, 2, 0.25f},
        {"dependent HILO over signed HILO", {T2, GL_DEPENDENT_HILO_TEXTURE_2D_NV}, {SH, U}, 1},
        {"dot product 2D over signed HILO", {T2, DP, GL_DOT_PRODUCT_TEXTURE_2D_NV}, {SH, U, U}, 2},
        {"dot product 2D over unsigned HILO", {T2, DP, GL_DOT_PRODUCT_TEXTURE_2D_NV}, {H, U, U}, 2},
        {"reflect cube map over signed HILO",
         {T2, DP, DP, GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV}, {SH, U, U, U}, 3},
        {"dependent RGB cube map over signed RGBA", {T2, GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV},
         {S, U}, 1},
        {"dot product 3D over signed RGBA", {T2, DP, DP, GL_DOT_PRODUCT_TEXTURE_3D_NV},
         {S, U, U, U}, 3},
        {"a signed texel itself", {T2}, {S}, 0},
    };
    const char* version = reinterpret_cast<const char*>(gl().GetString(GL_VERSION));
    const bool es = version && std::string(version).rfind("OpenGL ES", 0) == 0;
    combiners::ProgramCache cache;
    cache.Start(gl(), es ? combiners::ShadingLanguage::GlslEs300
                         : combiners::ShadingLanguage::Glsl110);
    int drawn = 0;
    float worst = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const bool rectangle = std::any_of(row.operations.begin(), row.operations.end(),
                                           [](GLenum op) { return SharesTheTwoDBinding(op); });
        if (es && rectangle) continue;
        // Where the context passes no q it is 1.
        const float q = es || !gl().MultiTexCoord4f ? 1.0f : row.q;
        for (GLuint t : textures)
            gl().DeleteTextures(1, &t);
        textures.clear();
        MakeTextures({200, 90, 160, 120});
        combiners::TextureShaderState shaders = combiners::InitialTextureShaderState();
        shaders.enabled = true;
        combiners::ShaderTextures kinds{};
        for (int u = 0; u < static_cast<int>(row.operations.size()); ++u) {
            combiners::ShaderUnit& su = shaders.unit[u];
            su.operation = row.operations[u];
            // The dot products read unit 0's normal, the rest the unit before them.
            const bool dot = combiners::ShaderOperationOf(su.operation).dotProduct;
            su.previousInput = GL_TEXTURE0_ARB + static_cast<GLenum>(dot || u == 0 ? 0 : u - 1);
            su.dotProductMapping = GL_EXPAND_NORMAL_NV;
            const GLfloat matrix[4] = {0.3f, -0.2f, 0.25f, 0.4f};
            std::copy(matrix, matrix + 4, su.offsetMatrix);
            su.offsetScale = 0.75f;
            su.offsetBias = 0.1f;
            for (GLenum target : combiners::kShaderTargets)
                kinds.Of(u, target).kind = row.kinds[static_cast<std::size_t>(u)];
        }
        combiners::CombinerState state = combiners::InitialState();
        const GLenum reg = GL_TEXTURE0_ARB + static_cast<GLenum>(row.shown);
        state.final[combiners::kFinalA] = {GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB};
        state.final[combiners::kFinalB] = {reg, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
        state.final[combiners::kFinalC] = {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
        state.final[combiners::kFinalD] = {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
        state.final[combiners::kFinalG] = {reg, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA};
        combiners::Environment env = combiners::InitialEnvironment(4);
        env.divideByQ = q != 1.0f; // as a context that gave such a q has it
        const combiners::ProgramKey key = combiners::MakeProgramKey(state, env, shaders, kinds);
        const unsigned consistent = combiners::ConsistentStages(shaders, 4, kinds);
        EXPECT_EQ(consistent & ((1u << row.operations.size()) - 1),
                  (1u << row.operations.size()) - 1);
        cache.Select(key);
        ASSERT_NE(cache.Current()->program, 0u) << cache.Current()->source;
        cache.Bind(state, 1, &shaders);
        gl().ClearColor(0, 0, 0, 0);
        gl().Clear(GL_COLOR_BUFFER_BIT);
        // Coordinates that keep the lookups inside their texels (the rectangle's in texels).
        const combiners::Vec3 coord[4] = {{0.3f, 0.6f, 0.2f}, {0.2f, 0.1f, 0.7f},
                                          {0.6f, -0.3f, 0.4f}, {-0.4f, 0.5f, 0.6f}};
        gl().Begin(GL_QUADS);
        const float corners[4][2] = {{0, 0}, {kSize, 0}, {kSize, kSize}, {0, kSize}};
        for (const auto& [x, y] : corners) {
            for (int u = 0; u < 4; ++u) {
                const combiners::Vec3& c = coord[u];
                if (q != 1.0f)
                    gl().MultiTexCoord4f(GL_TEXTURE0_ARB + static_cast<GLenum>(u), c[0] * q,
                                         c[1] * q, c[2] * q, q);
                else
                    gl().MultiTexCoord3f(GL_TEXTURE0_ARB + static_cast<GLenum>(u), c[0], c[1],
                                         c[2]);
            }
            gl().Vertex3f(x, y, 0);
        }
        gl().End();
        const Rgba got = ReadCentre();
        cache.Unbind();

        combiners::ShaderFragment f{};
        for (int u = 0; u < 4; ++u)
            f.coord[u] = {coord[u][0] * q, coord[u][1] * q, coord[u][2] * q, q};
        f.depth = 0.5f;
        const UnitTextures* t = units;
        const combiners::ShaderResult want = combiners::EvaluateTextureShaders(
            shaders, 4, kinds, f, [t](int unit, GLenum target, const combiners::Vec3& at) {
                return t[unit].Sample(target, at);
            });
        ++drawn;
        for (int c = 0; c < 4; ++c) {
            const float w = std::clamp(want.texel[row.shown][c], 0.0f, 1.0f);
            worst = std::max(worst, std::fabs(got[c] - w));
            EXPECT_NEAR(got[c], w, kTolerance) << "component " << c;
        }
        EXPECT_NE(want.texel[row.shown], (Rgba{0, 0, 0, 0})) << "the row shows nothing";
    }
    cache.Clear();
    std::printf("DSDT, HILO and signed kinds: %d chains drawn, worst difference %.2f/255\n",
                drawn, worst * 255);
}

// With the combiners off the stages feed the units' conventional texture environments, then the
// colour sum and fog follow: each row against the CPU model and, where its stages are plain 2D
// lookups (or none, a disabled unit), against the driver's own fixed function of the same
// environment. The ES layer's environment takes GL_MODULATE alone: there only those rows run.
TEST_F(TextureShaderPixels, TheStagesFeedTheTextureEnvironmentWithTheCombinersOff) {
    struct Call {
        GLenum pname;
        GLenum value;
    };
    struct Row {
        const char* what;
        GLenum op1; // unit 1's operation; unit 0 runs GL_TEXTURE_2D
        std::vector<Call> env1;
        bool colorSum = false, fog = false;
    };
    const GLenum M = GL_TEXTURE_ENV_MODE;
    auto combine = [M](std::vector<Call> calls) {
        calls.insert(calls.begin(), {M, GL_COMBINE});
        return calls;
    };
    const Row rows[] = {
        {"modulate", GL_TEXTURE_2D, {{M, GL_MODULATE}}},
        {"replace", GL_TEXTURE_2D, {{M, GL_REPLACE}}},
        {"decal", GL_TEXTURE_2D, {{M, GL_DECAL}}},
        {"blend", GL_TEXTURE_2D, {{M, GL_BLEND}}},
        {"add", GL_TEXTURE_2D, {{M, GL_ADD}}},
        {"combine: interpolate by the previous alpha, scaled; alpha subtract", GL_TEXTURE_2D,
         combine({{GL_COMBINE_RGB, GL_INTERPOLATE}, {GL_SOURCE0_RGB + 1, GL_PRIMARY_COLOR},
                  {GL_SOURCE0_RGB + 2, GL_PREVIOUS}, {GL_OPERAND0_RGB + 2, GL_SRC_ALPHA},
                  {GL_RGB_SCALE, 2}, {GL_COMBINE_ALPHA, GL_SUBTRACT},
                  {GL_SOURCE0_ALPHA + 1, GL_CONSTANT}})},
        {"combine: DOT3_RGBA of the texel and the constant", GL_TEXTURE_2D,
         combine({{GL_COMBINE_RGB, GL_DOT3_RGBA}, {GL_SOURCE0_RGB + 1, GL_CONSTANT}})},
        {"combine: add signed of unit 0's texel and one minus this one's; alpha scaled by 4",
         GL_TEXTURE_2D,
         combine({{GL_COMBINE_RGB, GL_ADD_SIGNED}, {GL_SOURCE0_RGB, GL_TEXTURE0_ARB},
                  {GL_SOURCE0_RGB + 1, GL_TEXTURE}, {GL_OPERAND0_RGB + 1, GL_ONE_MINUS_SRC_COLOR},
                  {GL_ALPHA_SCALE, 4}})},
        {"combine: replace by one minus alpha, alpha of the previous", GL_TEXTURE_2D,
         combine({{GL_COMBINE_RGB, GL_REPLACE}, {GL_OPERAND0_RGB, GL_ONE_MINUS_SRC_ALPHA},
                  {GL_COMBINE_ALPHA, GL_REPLACE}, {GL_SOURCE0_ALPHA, GL_PREVIOUS}})},
        {"a unit running none is left out", GL_NONE, {{M, GL_REPLACE}}},
        {"a dot product gives its unit zero", GL_DOT_PRODUCT_NV, {{M, GL_MODULATE}}},
        {"dot product pass-through", GL_DOT_PRODUCT_PASS_THROUGH_NV, {{M, GL_MODULATE}}},
        {"colour sum and fog", GL_TEXTURE_2D, {{M, GL_MODULATE}}, true, true},
    };
    const char* version = reinterpret_cast<const char*>(gl().GetString(GL_VERSION));
    const bool es = version && std::string(version).rfind("OpenGL ES", 0) == 0;
    const Texel source = {204, 102, 226, 180};
    const GLfloat envColor[4] = {0.2f, 0.6f, 0.9f, 0.4f};
    const combiners::Rgba primary = {0.8f, 0.5f, 0.3f, 0.7f}, secondary = {0.1f, 0.2f, 0.05f, 0};
    const combiners::Rgba fogColor = {0.9f, 0.1f, 0.4f, 1.0f};
    gl().Fogi(GL_FOG_MODE, static_cast<GLint>(GL_LINEAR_FOG_MODE));
    gl().Fogf(GL_FOG_START, 0.0f);
    gl().Fogf(GL_FOG_END, 4.0f); // at eye depth 1: 3/4 of the colour
    gl().Fogfv(GL_FOG_COLOR, fogColor.data());
    float worstModel = 0, worstFixed = 0;
    int rowsRun = 0, againstFixed = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const bool modulateOnly = std::all_of(row.env1.begin(), row.env1.end(), [](const Call& c) {
            return c.pname == GL_TEXTURE_ENV_MODE && c.value == GL_MODULATE;
        });
        if (es && !modulateOnly) continue;
        ++rowsRun;
        for (GLuint t : textures)
            gl().DeleteTextures(1, &t);
        textures.clear();
        MakeTextures(source);
        const bool dot = row.op1 == GL_DOT_PRODUCT_NV || row.op1 == GL_DOT_PRODUCT_PASS_THROUGH_NV;
        const combiners::Vec3 at1 = dot ? combiners::Vec3{0.2f, 0.1f, 0.7f}
                                        : combiners::Vec3{0.7f, 0.2f, 0};
        Chain s{"environment", {GL_TEXTURE_2D, row.op1}, 1, source, {{{0, 0, 0}, at1}}};
        Apply(s);
        combiners::Disable(GL_REGISTER_COMBINERS_NV);
        combiners::TextureEnvironment env = combiners::InitialTextureEnvironment();
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + 1);
        for (const Call& c : row.env1) {
            if (c.pname == GL_RGB_SCALE || c.pname == GL_ALPHA_SCALE)
                combiners::TexEnvf(GL_TEXTURE_ENV, c.pname, static_cast<GLfloat>(c.value));
            else
                combiners::TexEnvi(GL_TEXTURE_ENV, c.pname, static_cast<GLint>(c.value));
            const GLfloat v = static_cast<GLfloat>(c.value);
            ASSERT_TRUE(combiners::SetTexEnvParameter(env, 1, 4, c.pname, &v, false));
        }
        if (!es) {
            combiners::TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColor);
            ASSERT_TRUE(combiners::SetTexEnvParameter(env, 1, 4, GL_TEXTURE_ENV_COLOR, envColor,
                                                      true));
        }
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        row.colorSum ? combiners::Enable(GL_COLOR_SUM) : combiners::Disable(GL_COLOR_SUM);
        row.fog ? combiners::Enable(GL_FOG) : combiners::Disable(GL_FOG);
        gl().Color4f(primary[0], primary[1], primary[2], primary[3]);
        gl().SecondaryColor3f(secondary[0], secondary[1], secondary[2]);
        gl().ClearColor(0, 0, 0, 0);
        gl().Clear(GL_COLOR_BUFFER_BIT);
        Draw(s, -1.0f);
        ASSERT_EQ(combiners::GetError(), static_cast<GLenum>(GL_NO_ERROR));
        const Rgba got = ReadCentre();

        const combiners::ShaderResult shaded = Model(s);
        combiners::TexEnvFragment f{};
        f.primary = primary;
        f.secondary = secondary;
        for (int u = 0; u < 4; ++u) {
            f.result[u] = shaded.texel[u];
            if ((shaded.consistent & (1u << u)) && u < 2 && s.operations[u] != GL_NONE)
                f.applied |= 1u << u;
        }
        f.colorSum = row.colorSum;
        f.fog = row.fog;
        f.fogFactor = 0.75f;
        f.fogColor = fogColor;
        const Rgba want = combiners::EvaluateTextureEnvironment(env, f);
        for (int c = 0; c < 4; ++c) {
            worstModel = std::max(worstModel, std::fabs(got[c] - want[c]));
            EXPECT_NEAR(got[c], want[c], kTolerance) << "against the model, component " << c;
        }

        // The same environment on the driver's conventional lookups.
        if (!dot && !es) {
            ++againstFixed;
            combiners::Disable(GL_TEXTURE_SHADER_NV);
            for (int u = 0; u < 2; ++u) {
                combiners::ActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
                if (s.operations[u] == GL_TEXTURE_2D) combiners::Enable(GL_TEXTURE_2D);
            }
            gl().Clear(GL_COLOR_BUFFER_BIT);
            Draw(s, -1.0f);
            const Rgba fixed = ReadCentre();
            for (int u = 0; u < 2; ++u) {
                combiners::ActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
                combiners::Disable(GL_TEXTURE_2D);
            }
            for (int c = 0; c < 4; ++c) {
                worstFixed = std::max(worstFixed, std::fabs(got[c] - fixed[c]));
                EXPECT_NEAR(got[c], fixed[c], kTolerance) << "against the driver, component " << c;
            }
        }
        // Back to the initial environment and stages for the next row.
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + 1);
        if (!es) {
            const combiners::TexEnvUnit& initial = combiners::InitialTextureEnvironment().unit[1];
            combiners::TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            for (int p = 0; p < 2; ++p) {
                combiners::TexEnvi(GL_TEXTURE_ENV, p ? GL_COMBINE_ALPHA : GL_COMBINE_RGB,
                                   static_cast<GLint>(initial.combine[p]));
                combiners::TexEnvf(GL_TEXTURE_ENV, p ? GL_ALPHA_SCALE : GL_RGB_SCALE, 1.0f);
                for (int a = 0; a < 3; ++a) {
                    const GLenum n = static_cast<GLenum>(a);
                    const GLenum source = (p ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB) + n;
                    const GLenum operand = (p ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB) + n;
                    combiners::TexEnvi(GL_TEXTURE_ENV, source,
                                       static_cast<GLint>(initial.source[p][a]));
                    combiners::TexEnvi(GL_TEXTURE_ENV, operand,
                                       static_cast<GLint>(initial.operand[p][a]));
                }
            }
        }
        for (int u = 0; u < 4; ++u) {
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
            combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GL_NONE);
        }
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        combiners::Disable(GL_COLOR_SUM);
        combiners::Disable(GL_FOG);
    }
    std::printf("texture environment fed by the stages: %d rows, worst %.2f/255 against the model, "
                "%.2f/255 against the driver's fixed function (%d rows)\n",
                rowsRun, worstModel * 255, worstFixed * 255, againstFixed);
}

// Random chains (operations, previous inputs, mappings, cull modes, the offset matrix, the eye,
// coordinates, texels and the 2D textures' formats) against the CPU model, each showing one
// unit's register. Lookups that
// land within a hair of a texel's or a face's edge, or a cull test of a coordinate that close to
// zero, are left out: there the GPU's rounding may pick the neighbour.
constexpr GLenum kRandomFormats[] = {GL_SIGNED_RGBA8_NV, combiners::kSignedRgb8UnsignedAlpha8,
                                     GL_HILO16_NV, GL_SIGNED_HILO16_NV, GL_DSDT8_NV,
                                     GL_DSDT8_MAG8_NV, GL_DSDT8_MAG8_INTENSITY8_NV};

bool ReadsNoRgba(GLenum op) {
    const unsigned kinds = combiners::ShaderOperationOf(op).previousKinds;
    return kinds && !(kinds & combiners::kRgbaKinds);
}

// Half the chains are shown through the combiners, half through the texture environment with the
// combiners off (each unit in one of the modes; on ES, whose layer takes GL_MODULATE alone, that).
TEST_F(TextureShaderPixels, RandomChainsMatchTheCpuModel) {
    const char* version = reinterpret_cast<const char*>(gl().GetString(GL_VERSION));
    const bool es = version && std::string(version).rfind("OpenGL ES", 0) == 0;
    std::mt19937 engine(2027);
    auto uniform = [&engine](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(engine);
    };
    auto pick = [&engine](int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); };
    int compared = 0, skipped = 0, lit = 0; // lit: the shown register held something
    int readFormats = 0; // chains where a consistent stage read one of the texts' formats
    int environmentChains = 0; // shown through the texture environment, a unit applied
    std::set<GLenum> ranConsistent; // operations that ran consistent in a compared chain
    float worst = 0;
    for (int trial = 0; trial < 150; ++trial) {
        Chain s{"random", {}, pick(4), {}, {}};
        for (int u = 0; u < 4; ++u) {
            GLenum op;
            do
                op = combiners::kShaderOperationWords[pick(
                                 static_cast<int>(combiners::kShaderOperationWordCount))]
                         .value;
            // Unit 0 fetches (or passes through), so that more of the chains after it hold;
            // the operations that read a DSDT or HILO input (inconsistent on the RGBA textures
            // here) come a quarter as often as the rest.
            while ((u == 0 && !combiners::ShaderOperationOf(op).target &&
                    op != GL_PASS_THROUGH_NV) ||
                   (ReadsNoRgba(op) && pick(4) != 0));
            s.operations.push_back(op);
            s.coord[u] = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        }
        // A third of the chains are the dot products' (which hold only in their order) with
        // random lookups around them; their stages read unit 0.
        const GLenum DP = GL_DOT_PRODUCT_NV;
        const std::vector<std::array<GLenum, 3>> kDotChains = {
            {DP, DP, GL_DOT_PRODUCT_TEXTURE_3D_NV},
            {DP, DP, GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV},
            {DP, DP, GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV},
            {DP, GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV, GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV},
            {DP, GL_DOT_PRODUCT_TEXTURE_2D_NV, GL_DOT_PRODUCT_PASS_THROUGH_NV},
            {GL_DEPENDENT_RGB_TEXTURE_3D_NV, GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV,
             GL_DOT_PRODUCT_AFFINE_DEPTH_REPLACE_NV},
        };
        const bool dotChain = pick(3) == 0;
        if (dotChain) {
            s.operations[0] = GL_TEXTURE_2D;
            const int which = pick(static_cast<int>(kDotChains.size()));
            const auto& chain = kDotChains[static_cast<std::size_t>(which)];
            std::copy(chain.begin(), chain.end(), s.operations.begin() + 1);
        }
        // Mostly a unit whose register can hold something.
        std::vector<int> showing;
        for (int u = 0; u < 4; ++u)
            if (combiners::ShaderOperationOf(s.operations[u]).target ||
                s.operations[u] == GL_PASS_THROUGH_NV ||
                s.operations[u] == GL_DOT_PRODUCT_PASS_THROUGH_NV)
                showing.push_back(u);
        if (!showing.empty() && pick(4) != 0)
            s.shown = showing[static_cast<std::size_t>(pick(static_cast<int>(showing.size())))];
        s.source = {static_cast<unsigned char>(pick(256)), static_cast<unsigned char>(pick(256)),
                    static_cast<unsigned char>(pick(256)), static_cast<unsigned char>(pick(256))};
        const GLenum mappings[] = {GL_EXPAND_NORMAL_NV, GL_UNSIGNED_IDENTITY_NV,
                                   GL_FORCE_BLUE_TO_ONE_NV};
        s.mapping = mappings[pick(3)];
        for (GLuint t : textures)
            combiners::DeleteTextures(1, &t);
        textures.clear();
        for (int u = 0; u < 4; ++u) {
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < 4; ++c)
                    units[u].texel2D[k][c] = static_cast<unsigned char>(pick(256));
            for (int k = 0; k < 8; ++k)
                for (int c = 0; c < 4; ++c)
                    units[u].texel3D[k][c] = static_cast<unsigned char>(pick(256));
        }
        // Half the units' 2D textures of the texts' formats.
        for (int u = 0; u < 4; ++u)
            units[u].format2D = pick(2) ? GL_RGBA8 : kRandomFormats[pick(std::size(kRandomFormats))];
        MakeTextures(s.source);
        Apply(s);
        for (int u = 1; u < 4; ++u) {
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB + u);
            combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV,
                               static_cast<GLint>(GL_TEXTURE0_ARB + (dotChain ? 0 : pick(u))));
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
        const bool environment = pick(2) == 0;
        combiners::TextureEnvironment env = combiners::InitialTextureEnvironment();
        const Rgba primary = {uniform(0, 1), uniform(0, 1), uniform(0, 1), uniform(0, 1)};
        if (environment) {
            const GLenum kModes[] = {GL_MODULATE, GL_REPLACE, GL_DECAL, GL_BLEND, GL_ADD};
            for (int u = 0; u < 4; ++u) {
                const GLfloat mode = static_cast<GLfloat>(es ? GL_MODULATE : kModes[pick(5)]);
                const GLfloat colour[4] = {uniform(0, 1), uniform(0, 1), uniform(0, 1),
                                           uniform(0, 1)};
                combiners::ActiveTextureARB(GL_TEXTURE0_ARB + u);
                combiners::TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
                combiners::SetTexEnvParameter(env, u, 4, GL_TEXTURE_ENV_MODE, &mode, false);
                if (!es) {
                    combiners::TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
                    combiners::SetTexEnvParameter(env, u, 4, GL_TEXTURE_ENV_COLOR, colour, true);
                }
            }
            combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
            combiners::Disable(GL_REGISTER_COMBINERS_NV);
            gl().Color4f(primary[0], primary[1], primary[2], primary[3]);
        } else {
            Show(s.shown);
        }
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
                         (target != GL_TEXTURE_1D && std::fabs(at[1] - edge) < 1e-3f) ||
                         (target == GL_TEXTURE_3D && std::fabs(at[2] - edge) < 1e-3f);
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
            Rgba expected = want.culled ? Rgba{0, 0, 1, 1} : want.texel[s.shown];
            if (environment && !want.culled) {
                combiners::TexEnvFragment e{};
                e.primary = primary;
                for (int u = 0; u < 4; ++u) {
                    e.result[u] = want.texel[u];
                    // A unit running GL_NONE, or inconsistent (GL_NONE then), is left out.
                    if ((want.consistent & (1u << u)) && s.operations[u] != GL_NONE)
                        e.applied |= 1u << u;
                }
                expected = combiners::EvaluateTextureEnvironment(env, e);
                environmentChains += e.applied != 0;
            } else {
                lit += !want.culled && want.texel[s.shown] != Rgba{0, 0, 0, 0};
            }
            for (int u = 0; u < 4; ++u)
                if (want.consistent & (1u << u)) ranConsistent.insert(s.operations[u]);
            const Rgba got = ReadCentre();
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
            combiners::TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        }
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    EXPECT_GT(compared, 4 * 100);
    std::printf("random chains: %d channels compared (%d chains showing a fetched texel through "
                "the combiners, %d through the texture environment), worst difference %.4f "
                "(%.2f/255), %d chains left out near an edge; %zu of the %zu operations ran "
                "consistent\n",
                compared, lit, environmentChains, worst, worst * 255, skipped, ranConsistent.size(),
                combiners::kShaderOperationWordCount);
    std::printf("random chains: %d reading the texts' formats\n", readFormats);
    EXPECT_GT(readFormats, 10);
}

} // namespace
