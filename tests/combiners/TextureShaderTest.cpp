// The texture shader stages without GL: glTexEnv's checks and glGetTexEnv's answers, the
// consistency rules, and the CPU model on cases worked out by hand from the operations.
#include "FakeDriver.h"
#include "host/combiners/TextureShaderModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace combiners;

constexpr int kUnits = 4;

GLfloat F(GLenum e) {
    return static_cast<GLfloat>(e);
}

struct SetCase {
    const char* what;
    int unit;
    GLenum pname;
    std::vector<GLfloat> params;
    bool vector;
    GLenum error;
};

TEST(TextureShaderState, SettersCheckAsTheExtensionDoes) {
    const SetCase cases[] = {
        {"operation", 1, GL_SHADER_OPERATION_NV, {F(GL_DOT_PRODUCT_NV)}, false, GL_NO_ERROR},
        {"3D, the second text's", 1, GL_SHADER_OPERATION_NV, {F(GL_TEXTURE_3D)}, false,
         GL_NO_ERROR},
        {"the third text's last", 1, GL_SHADER_OPERATION_NV,
         {F(GL_DOT_PRODUCT_AFFINE_DEPTH_REPLACE_NV)}, false, GL_NO_ERROR},
        {"between the third text's and the formats", 1, GL_SHADER_OPERATION_NV, {F(0x885E)},
         false, GL_INVALID_ENUM},
        {"an operation of no text", 1, GL_SHADER_OPERATION_NV, {F(GL_FOG)}, false, GL_INVALID_ENUM},
        {"a negative value is no enumerant", 1, GL_SHADER_OPERATION_NV, {-1.0f}, false,
         GL_INVALID_ENUM},
        {"cull modes", 0, GL_CULL_MODES_NV, {F(GL_LESS), F(GL_GEQUAL), F(GL_LESS), F(GL_GEQUAL)},
         true, GL_NO_ERROR},
        {"a cull mode besides the two", 0, GL_CULL_MODES_NV,
         {F(GL_LESS), F(GL_GEQUAL), F(GL_EXP), F(GL_GEQUAL)}, true, GL_INVALID_ENUM},
        {"cull modes through a scalar form", 0, GL_CULL_MODES_NV, {F(GL_LESS)}, false,
         GL_INVALID_ENUM},
        {"matrix", 2, GL_OFFSET_TEXTURE_MATRIX_NV, {0.5f, -2.0f, 3.0f, 4.0f}, true, GL_NO_ERROR},
        {"scale, any value", 2, GL_OFFSET_TEXTURE_SCALE_NV, {-3.0f}, false, GL_NO_ERROR},
        {"bias", 2, GL_OFFSET_TEXTURE_BIAS_NV, {0.25f}, false, GL_NO_ERROR},
        {"an earlier unit", 2, GL_PREVIOUS_TEXTURE_INPUT_NV, {F(GL_TEXTURE0_ARB + 1)}, false,
         GL_NO_ERROR},
        {"the unit itself", 2, GL_PREVIOUS_TEXTURE_INPUT_NV, {F(GL_TEXTURE0_ARB + 2)}, false,
         GL_INVALID_OPERATION},
        {"unit 0 has none before it", 0, GL_PREVIOUS_TEXTURE_INPUT_NV, {F(GL_TEXTURE0_ARB)}, false,
         GL_INVALID_OPERATION},
        {"not a unit", 2, GL_PREVIOUS_TEXTURE_INPUT_NV, {F(GL_TEXTURE_2D)}, false, GL_INVALID_ENUM},
        {"expand", 1, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, {F(GL_EXPAND_NORMAL_NV)}, false,
         GL_NO_ERROR},
        {"blue forced to one", 1, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV,
         {F(GL_FORCE_BLUE_TO_ONE_NV)}, false, GL_NO_ERROR},
        {"a combiner mapping it lacks", 1, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV,
         {F(GL_SIGNED_IDENTITY_NV)}, false, GL_INVALID_ENUM},
        {"eye", 3, GL_CONST_EYE_NV, {1.0f, 2.0f, 3.0f}, true, GL_NO_ERROR},
        {"eye through a scalar form", 3, GL_CONST_EYE_NV, {1.0f}, false, GL_INVALID_ENUM},
        {"consistency is only read", 1, GL_SHADER_CONSISTENT_NV, {1.0f}, false, GL_INVALID_ENUM},
        {"the texture environment's own", 1, GL_TEXTURE_ENV_MODE, {F(GL_MODULATE)}, false,
         GL_INVALID_ENUM},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.what);
        TextureShaderState s = InitialTextureShaderState();
        const TextureShaderState before = s;
        std::vector<GLfloat> p = c.params;
        p.resize(4, 0.0f);
        EXPECT_EQ(SetShaderParameter(s, c.unit, kUnits, c.pname, p.data(), c.vector), c.error);
        if (c.error != GL_NO_ERROR) {
            EXPECT_EQ(s, before);
            continue;
        }
        GLfloat got[4];
        int count = 0;
        ASSERT_TRUE(GetShaderParameter(s, c.unit, 0, c.pname, got, count));
        ASSERT_EQ(count, static_cast<int>(c.params.size()));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(got[i], c.params[i]) << i;
    }
}

TEST(TextureShaderState, StartsAsTheExtensionSays) {
    const TextureShaderState s = InitialTextureShaderState();
    EXPECT_FALSE(s.enabled);
    struct Want {
        GLenum pname;
        std::vector<GLfloat> values;
    };
    const Want wants[] = {
        {GL_SHADER_OPERATION_NV, {F(GL_NONE)}},
        {GL_CULL_MODES_NV, {F(GL_GEQUAL), F(GL_GEQUAL), F(GL_GEQUAL), F(GL_GEQUAL)}},
        {GL_OFFSET_TEXTURE_MATRIX_NV, {0, 0, 0, 0}},
        {GL_OFFSET_TEXTURE_SCALE_NV, {1}},
        {GL_OFFSET_TEXTURE_BIAS_NV, {0}},
        {GL_PREVIOUS_TEXTURE_INPUT_NV, {F(GL_TEXTURE0_ARB)}},
        {GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, {F(GL_UNSIGNED_IDENTITY_NV)}},
        {GL_CONST_EYE_NV, {0, 0, -1}},
        {GL_SHADER_CONSISTENT_NV, {1}},
    };
    const unsigned consistent = ConsistentStages(s, kUnits, ShaderTextures{});
    EXPECT_EQ(consistent, 0xFu); // every stage runs GL_NONE
    for (int unit = 0; unit < kUnits; ++unit)
        for (const Want& w : wants) {
            GLfloat got[4];
            int count = 0;
            ASSERT_TRUE(GetShaderParameter(s, unit, consistent, w.pname, got, count));
            ASSERT_EQ(count, static_cast<int>(w.values.size()));
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(got[i], w.values[i]) << w.pname << " unit " << unit;
        }
    GLfloat got[4];
    int count;
    EXPECT_FALSE(GetShaderParameter(s, 0, consistent, GL_TEXTURE_ENV_MODE, got, count));
}

// ---- consistency

struct Stage {
    GLenum op;
    int previous = -1;            // the previous texture input's unit; -1: left as it starts
    TexelKind kind = kUnsignedRgba; // of the texture its operation fetches
    bool complete = true;
};

struct Chain {
    TextureShaderState state = InitialTextureShaderState();
    ShaderTextures textures{};
    unsigned given = 0; // bit i: stage i was given (the rest run GL_NONE)
    Chain(std::initializer_list<Stage> stages) {
        int i = 0;
        for (const Stage& st : stages) {
            state.unit[i].operation = st.op;
            if (st.previous >= 0) state.unit[i].previousInput = GL_TEXTURE0_ARB + st.previous;
            for (GLenum t : kShaderTargets)
                textures.Of(i, t) = {st.complete, st.kind};
            given |= 1u << i++;
        }
    }
};

TEST(TextureShaderConsistency, FollowsTheRulesOfEachOperation) {
    struct Case {
        const char* what;
        Chain chain;
        unsigned consistent;
    };
    const GLenum T2 = GL_TEXTURE_2D, DP = GL_DOT_PRODUCT_NV;
    const Case cases[] = {
        {"plain lookups and the special modes", {{T2}, {GL_TEXTURE_CUBE_MAP}, {GL_PASS_THROUGH_NV},
                                                 {GL_CULL_FRAGMENT_NV}}, 0xF},
        {"an incomplete texture", {{T2, -1, kUnsignedRgba, false}, {GL_NONE}}, 0x2},
        {"offset over DSDT", {{T2, -1, kDsdt}, {GL_OFFSET_TEXTURE_2D_NV, 0}}, 0x3},
        {"offset over RGBA", {{T2}, {GL_OFFSET_TEXTURE_2D_NV, 0}}, 0x1},
        {"offset on unit 0", {{GL_OFFSET_TEXTURE_2D_NV}}, 0x0},
        {"scale needs the magnitude", {{T2, -1, kDsdt}, {GL_OFFSET_TEXTURE_2D_SCALE_NV, 0}}, 0x1},
        {"scale over DSDT_MAG", {{T2, -1, kDsdtMag}, {GL_OFFSET_TEXTURE_2D_SCALE_NV, 0}}, 0x3},
        {"scale of a signed texture", {{T2, -1, kDsdtMag},
                                       {GL_OFFSET_TEXTURE_2D_SCALE_NV, 0, kSignedRgba}}, 0x1},
        {"dependent over unsigned", {{T2}, {GL_DEPENDENT_AR_TEXTURE_2D_NV, 0}}, 0x3},
        {"dependent over signed", {{T2, -1, kSignedRgba}, {GL_DEPENDENT_GB_TEXTURE_2D_NV, 0}},
         0x1},
        {"dependent over pass-through", {{GL_PASS_THROUGH_NV}, {GL_DEPENDENT_AR_TEXTURE_2D_NV, 0}},
         0x3},
        {"dependent over an inconsistent stage",
         {{T2, -1, kUnsignedRgba, false}, {GL_DEPENDENT_AR_TEXTURE_2D_NV, 0}}, 0x0},
        {"dot product texture 2D over HILO", {{T2, -1, kSignedHilo}, {DP, 0},
                                              {GL_DOT_PRODUCT_TEXTURE_2D_NV, 0}}, 0x7},
        {"dot product over DSDT", {{T2, -1, kDsdt}, {DP, 0}}, 0x1},
        {"dot product over a dot product", {{T2}, {DP, 0}, {DP, 1}}, 0x3},
        {"dot product texture 2D without one before", {{T2}, {GL_DOT_PRODUCT_TEXTURE_2D_NV, 0}},
         0x1},
        {"depth replace", {{T2}, {DP, 0}, {GL_DOT_PRODUCT_DEPTH_REPLACE_NV, 0}}, 0x7},
        {"reflect cube map", {{T2, -1, kSignedRgba}, {DP, 0}, {DP, 0},
                              {GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV, 0}}, 0xF},
        {"reflect after one dot product only", {{T2}, {T2}, {DP, 0},
                                                {GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV, 0}}, 0x7},
        {"diffuse and reflect", {{T2}, {DP, 0}, {GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV, 0},
                                 {GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV, 0}}, 0xF},
        {"diffuse without the reflection", {{T2}, {DP, 0}, {GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV, 0},
                                            {GL_NONE}}, 0xB},
        {"diffuse whose reflection fails", {{T2}, {DP, 0}, {GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV, 0},
                                            {GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV, 0, kUnsignedRgba,
                                             false}}, 0x3},
        {"cube map after two dot products", {{T2}, {DP, 0}, {DP, 0},
                                             {GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV, 0}}, 0xF},
        {"a dot product reading a later-fixed unit 0 input", {{GL_CULL_FRAGMENT_NV}, {DP, 0}},
         0x1},
        // The second and third texts'
        {"dot product 3D after two dot products", {{T2}, {DP, 0}, {DP, 0},
                                                   {GL_DOT_PRODUCT_TEXTURE_3D_NV, 0}}, 0xF},
        {"dot product 3D after one", {{T2}, {T2}, {DP, 0}, {GL_DOT_PRODUCT_TEXTURE_3D_NV, 0}},
         0x7},
        {"a 3D lookup of an incomplete texture", {{GL_TEXTURE_3D, -1, kUnsignedRgba, false}},
         0x0},
        {"projective offset over DSDT", {{T2, -1, kDsdt}, {GL_OFFSET_PROJECTIVE_TEXTURE_2D_NV, 0},
                                         {GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_NV, 0}}, 0x7},
        {"projective offset over RGBA", {{T2}, {GL_OFFSET_PROJECTIVE_TEXTURE_2D_NV, 0}}, 0x1},
        {"projective scale needs the magnitude",
         {{T2, -1, kDsdt}, {GL_OFFSET_PROJECTIVE_TEXTURE_2D_SCALE_NV, 0}}, 0x1},
        {"projective scale over DSDT_MAG_INTENSITY",
         {{T2, -1, kDsdtMagIntensity}, {GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_SCALE_NV, 0}},
         0x3},
        {"HILO offset of a HILO texture", {{T2, -1, kDsdt},
                                           {GL_OFFSET_HILO_TEXTURE_2D_NV, 0, kSignedHilo},
                                           {GL_OFFSET_HILO_PROJECTIVE_TEXTURE_RECTANGLE_NV, 0,
                                            kUnsignedHilo}}, 0x7},
        {"HILO offset of an RGBA texture", {{T2, -1, kDsdt},
                                            {GL_OFFSET_HILO_TEXTURE_RECTANGLE_NV, 0}}, 0x1},
        {"HILO offset over HILO", {{T2, -1, kSignedHilo},
                                   {GL_OFFSET_HILO_PROJECTIVE_TEXTURE_2D_NV, 0, kSignedHilo}},
         0x1},
        {"dependent HILO over HILO", {{T2, -1, kUnsignedHilo}, {GL_DEPENDENT_HILO_TEXTURE_2D_NV, 0},
                                      {T2, -1, kSignedHilo}, {GL_DEPENDENT_HILO_TEXTURE_2D_NV, 2}},
         0xF},
        {"dependent HILO over RGBA", {{T2}, {GL_DEPENDENT_HILO_TEXTURE_2D_NV, 0}}, 0x1},
        {"dependent RGB over signed and unsigned RGBA",
         {{T2, -1, kSignedRgba}, {GL_DEPENDENT_RGB_TEXTURE_3D_NV, 0},
          {GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV, 1}}, 0x7},
        {"dependent RGB over HILO", {{T2, -1, kSignedHilo}, {GL_DEPENDENT_RGB_TEXTURE_3D_NV, 0}},
         0x1},
        {"dot product pass-through, read as unsigned RGBA",
         {{T2}, {GL_DOT_PRODUCT_PASS_THROUGH_NV, 0}, {GL_DEPENDENT_AR_TEXTURE_2D_NV, 1}}, 0x7},
        {"dot product 1D and affine depth need no dot product before",
         {{T2}, {GL_DOT_PRODUCT_TEXTURE_1D_NV, 0}, {GL_DOT_PRODUCT_AFFINE_DEPTH_REPLACE_NV, 0}},
         0x7},
        {"affine depth replace gives nothing to read",
         {{T2}, {GL_DOT_PRODUCT_AFFINE_DEPTH_REPLACE_NV, 0}, {GL_DOT_PRODUCT_TEXTURE_1D_NV, 1}},
         0x3},
        {"dot product 1D over DSDT", {{T2, -1, kDsdt}, {GL_DOT_PRODUCT_TEXTURE_1D_NV, 0}}, 0x1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsistentStages(c.chain.state, kUnits, c.chain.textures) & c.chain.given,
                  c.consistent)
            << c.what;
}

// ---- the CPU model

// A sampler that gives each unit either a fixed texel or, for the units it was not given one
// for, the coordinates it was asked at (so a test sees where a stage looked).
struct Samples {
    Rgba fixed[kMaxTextureUnits];
    unsigned fixedUnits = 0;
    void Give(int unit, Rgba texel) {
        fixed[unit] = texel;
        fixedUnits |= 1u << unit;
    }
    ShaderSampler Sampler() const {
        return [this](int unit, GLenum, const Vec3& at) {
            return (fixedUnits & (1u << unit)) ? fixed[unit] : Rgba{at[0], at[1], at[2], 1.0f};
        };
    }
};

void ExpectNear(const Rgba& got, Rgba want, const char* what) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6) << what << ", component " << i;
}

struct ModelCase {
    Chain chain;
    Samples samples;
    ShaderFragment fragment{};
    ModelCase(std::initializer_list<Stage> stages) : chain(stages) {
        for (Rgba& c : fragment.coord)
            c = {0, 0, 0, 1};
        fragment.depth = 0.75f;
    }
    ShaderResult Run() const {
        return EvaluateTextureShaders(chain.state, kUnits, chain.textures, fragment,
                                      samples.Sampler());
    }
};

TEST(TextureShaderModel, OffsetTextureMovesTheLookupByTheMatrix) {
    ModelCase m{{GL_TEXTURE_2D, -1, kDsdtMag}, {GL_OFFSET_TEXTURE_2D_NV, 0},
                {GL_OFFSET_TEXTURE_2D_SCALE_NV, 0}};
    m.samples.Give(0, {0.5f, -0.25f, 0.8f, 0.0f}); // ds, dt, magnitude
    for (int u : {1, 2}) {
        const GLfloat a[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        std::copy(a, a + 4, m.chain.state.unit[u].offsetMatrix);
        m.fragment.coord[u] = {0.5f, 0.5f, 0.0f, 2.0f}; // q plays no part
    }
    m.chain.state.unit[2].offsetScale = 0.5f;
    m.chain.state.unit[2].offsetBias = 0.1f; // 0.8 * 0.5 + 0.1: the texel's RGB halved
    const ShaderResult r = m.Run();
    ExpectNear(r.texel[0], {0, 0, 0, 0}, "the DSDT texel itself");
    ExpectNear(r.texel[1], {0.475f, 0.5f, 0.0f, 1.0f}, "offset");
    ExpectNear(r.texel[2], {0.2375f, 0.25f, 0.0f, 1.0f}, "offset, scaled");
}

TEST(TextureShaderModel, DependentLookupsReadTheirPairOfComponents) {
    ModelCase m{{GL_TEXTURE_2D}, {GL_DEPENDENT_AR_TEXTURE_2D_NV, 0},
                {GL_DEPENDENT_GB_TEXTURE_2D_NV, 0}, {GL_TEXTURE_2D}};
    m.samples.Give(0, {0.1f, 0.2f, 0.3f, 0.4f});
    m.fragment.coord[3] = {1.0f, 0.5f, 0.0f, 2.0f}; // a plain lookup divides by q
    const ShaderResult r = m.Run();
    ExpectNear(r.texel[0], {0.1f, 0.2f, 0.3f, 0.4f}, "source");
    ExpectNear(r.texel[1], {0.4f, 0.1f, 0.0f, 1.0f}, "alpha-red");
    ExpectNear(r.texel[2], {0.2f, 0.3f, 0.0f, 1.0f}, "green-blue");
    ExpectNear(r.texel[3], {0.5f, 0.25f, 0.0f, 1.0f}, "projective 2D");
}

// The bumpy shiny setup: a normal from unit 0 turned by the rows in units 1 to 3, reflecting the
// eye vector in their q (or the constant eye).
TEST(TextureShaderModel, ReflectCubeMapReflectsTheEyeAboutTheTurnedNormal) {
    struct Case {
        const char* what;
        TexelKind kind;
        Rgba texel;
        GLenum middle; // unit 2's operation
        GLenum last;   // unit 3's
    };
    const Case cases[] = {
        {"signed RGBA", kSignedRgba, {0.6f, 0.0f, 0.8f, 1.0f}, GL_DOT_PRODUCT_NV,
         GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV},
        {"signed HILO", kSignedHilo, {0.6f, 0.0f, 0.0f, 0.0f}, GL_DOT_PRODUCT_NV,
         GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV},
        {"unsigned RGBA, expanded", kUnsignedRgba, {0.8f, 0.5f, 0.9f, 1.0f}, GL_DOT_PRODUCT_NV,
         GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV},
        {"constant eye", kSignedRgba, {0.6f, 0.0f, 0.8f, 1.0f}, GL_DOT_PRODUCT_NV,
         GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV},
        {"diffuse then reflect", kSignedRgba, {0.6f, 0.0f, 0.8f, 1.0f},
         GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV, GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelCase m{{GL_TEXTURE_2D, -1, c.kind}, {GL_DOT_PRODUCT_NV, 0}, {c.middle, 0}, {c.last, 0}};
        m.samples.Give(0, c.texel);
        for (int u = 1; u < 4; ++u)
            m.chain.state.unit[u].dotProductMapping = GL_EXPAND_NORMAL_NV;
        if (c.kind == kUnsignedRgba) m.samples.Give(0, {0.8f, 0.5f, 0.9f, 1.0f}); // (0.6, 0, 0.8)
        // Rows swapping x and y: the turned normal is (0, 0.6, 0.8); the eye (0, 0, 1).
        const bool constEye = c.last == GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV;
        m.fragment.coord[1] = {0, 1, 0, 0};
        m.fragment.coord[2] = {1, 0, 0, 0};
        m.fragment.coord[3] = {0, 0, 1, constEye ? 0.0f : 1.0f};
        if (constEye) std::copy_n(Vec3{0, 0, 1}.data(), 3, m.chain.state.unit[3].constEye);
        const ShaderResult r = m.Run();
        ASSERT_EQ(r.consistent, 0xFu);
        ExpectNear(r.texel[1], {0, 0, 0, 0}, "a dot product fetches nothing");
        // 2 n (n . e) / (n . n) - e = 1.6 (0, 0.6, 0.8) - (0, 0, 1)
        ExpectNear(r.texel[3], {0.0f, 0.96f, 0.28f, 1.0f}, "reflection");
        if (c.middle == GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV)
            ExpectNear(r.texel[2], {0.0f, 0.6f, 0.8f, 1.0f}, "diffuse, at the normal");
    }
}

TEST(TextureShaderModel, DotProductsFeedTwoDLookupsAndTheDepth) {
    ModelCase m{{GL_TEXTURE_2D, -1, kUnsignedHilo}, {GL_DOT_PRODUCT_NV, 0},
                {GL_DOT_PRODUCT_TEXTURE_2D_NV, 0}};
    m.samples.Give(0, {0.25f, 0.5f, 0.0f, 0.0f}); // unsigned HILO: (0.25, 0.5, 1)
    m.fragment.coord[1] = {1, 0, 0.5f, 1};       // 0.25 + 0.5
    m.fragment.coord[2] = {0, 1, -0.25f, 1};     // 0.5 - 0.25
    ShaderResult r = m.Run();
    ExpectNear(r.texel[0], {0, 0, 0, 0}, "a HILO texel itself");
    ExpectNear(r.texel[2], {0.75f, 0.25f, 0.0f, 1.0f}, "at the two dot products");
    EXPECT_FLOAT_EQ(r.depth, 0.75f) << "left as it was";

    m.chain.state.unit[2].operation = GL_DOT_PRODUCT_DEPTH_REPLACE_NV;
    m.fragment.coord[2] = {0, 1, 0.5f, 1}; // 0.75 / 1.0
    r = m.Run();
    EXPECT_FLOAT_EQ(r.depth, 0.75f);
    ExpectNear(r.texel[2], {0, 0, 0, 0}, "depth replace fetches nothing");
    m.fragment.coord[1] = {1, 0, 1.0f, 1}; // 1.25 / 1.0, held to 1
    EXPECT_FLOAT_EQ(m.Run().depth, 1.0f);
}

// The third text's offsets: projective ones divide the offset coordinates by q; HILO ones look
// up a HILO texture, which the combiners read as zero.
TEST(TextureShaderModel, ProjectiveAndHiloOffsetsMoveTheLookupByTheMatrix) {
    ModelCase m{{GL_TEXTURE_2D, -1, kDsdtMag}, {GL_OFFSET_PROJECTIVE_TEXTURE_2D_NV, 0},
                {GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_SCALE_NV, 0},
                {GL_OFFSET_HILO_TEXTURE_2D_NV, 0, kSignedHilo}};
    m.samples.Give(0, {0.5f, -0.25f, 0.8f, 0.0f}); // ds, dt, magnitude
    for (int u : {1, 2, 3}) {
        const GLfloat a[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        std::copy(a, a + 4, m.chain.state.unit[u].offsetMatrix);
        m.fragment.coord[u] = {0.5f, 0.5f, 0.0f, 2.0f};
    }
    m.chain.state.unit[2].offsetScale = 0.5f;
    m.chain.state.unit[2].offsetBias = 0.1f;
    const ShaderResult r = m.Run();
    ASSERT_EQ(r.consistent, 0xFu);
    // (0.5 + 0.05 - 0.075, 0.5 + 0.1 - 0.1) / 2
    ExpectNear(r.texel[1], {0.2375f, 0.25f, 0.0f, 1.0f}, "projective offset");
    ExpectNear(r.texel[2], {0.11875f, 0.125f, 0.0f, 1.0f}, "projective offset, scaled");
    ExpectNear(r.texel[3], {0, 0, 0, 0}, "a HILO texel");
}

TEST(TextureShaderModel, DependentHiloAndRgbLookupsReadTheirComponents) {
    struct Case {
        const char* what;
        TexelKind kind;
        Rgba texel;
        GLenum op;
        GLenum mapping;
        Vec3 at;
    };
    const Case cases[] = {
        {"HILO", kSignedHilo, {-0.5f, 0.25f, 0, 0}, GL_DEPENDENT_HILO_TEXTURE_2D_NV,
         GL_UNSIGNED_IDENTITY_NV, {-0.5f, 0.25f, 0}},
        {"RGB 3D of signed RGBA", kSignedRgba, {-0.5f, 0.25f, 0.75f, 1},
         GL_DEPENDENT_RGB_TEXTURE_3D_NV, GL_EXPAND_NORMAL_NV, {-0.5f, 0.25f, 0.75f}},
        {"RGB cube map of unsigned RGBA, expanded", kUnsignedRgba, {0.25f, 1, 0.5f, 1},
         GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV, GL_EXPAND_NORMAL_NV, {-0.5f, 1, 0}},
        {"RGB 3D of unsigned RGBA as it is", kUnsignedRgba, {0.25f, 1, 0.5f, 1},
         GL_DEPENDENT_RGB_TEXTURE_3D_NV, GL_UNSIGNED_IDENTITY_NV, {0.25f, 1, 0.5f}},
        {"RGB 3D, blue forced to one", kUnsignedRgba, {0.25f, 1, 0.5f, 1},
         GL_DEPENDENT_RGB_TEXTURE_3D_NV, GL_FORCE_BLUE_TO_ONE_NV, {0.25f, 1, 1}},
    };
    for (const Case& c : cases) {
        ModelCase m{{GL_TEXTURE_2D, -1, c.kind}, {c.op, 0}};
        m.chain.state.unit[1].dotProductMapping = c.mapping;
        m.samples.Give(0, c.texel);
        const ShaderResult r = m.Run();
        ASSERT_EQ(r.consistent, 0xFu) << c.what;
        ExpectNear(r.texel[1], {c.at[0], c.at[1], c.at[2], 1.0f}, c.what);
    }
}

// Dot products of the third text: 1D lookups, a pass-through of the clamped product, the
// affine depth; and the second's 3D lookup after two dot products.
TEST(TextureShaderModel, ThirdTextDotProductsAndTheThreeDLookup) {
    ModelCase m{{GL_TEXTURE_2D, -1, kSignedRgba}, {GL_DOT_PRODUCT_TEXTURE_1D_NV, 0},
                {GL_DOT_PRODUCT_PASS_THROUGH_NV, 0}, {GL_DOT_PRODUCT_AFFINE_DEPTH_REPLACE_NV, 0}};
    m.samples.Give(0, {0.5f, -0.5f, 1.0f, 1.0f});
    m.fragment.coord[1] = {1, 0, 0.25f, 2};   // 0.75, q plays no part
    m.fragment.coord[2] = {1, 1, 0.5f, 1};    // 0.5
    m.fragment.coord[3] = {0, -1, 0.125f, 1}; // 0.625
    ShaderResult r = m.Run();
    ASSERT_EQ(r.consistent, 0xFu);
    ExpectNear(r.texel[1], {0.75f, 0, 0, 1}, "1D at the dot product");
    ExpectNear(r.texel[2], {0.5f, 0.5f, 0.5f, 0.5f}, "pass-through of the dot product");
    ExpectNear(r.texel[3], {0, 0, 0, 0}, "affine depth replace fetches nothing");
    EXPECT_FLOAT_EQ(r.depth, 0.625f);
    m.fragment.coord[2] = {-1, 0, 0, 1};  // -0.5, clamped
    m.fragment.coord[3] = {2, 0, 0.5f, 1}; // 1.5, held to 1
    r = m.Run();
    ExpectNear(r.texel[2], {0, 0, 0, 0}, "a negative dot product passes as zero");
    EXPECT_FLOAT_EQ(r.depth, 1.0f);

    ModelCase t{{GL_TEXTURE_2D, -1, kSignedRgba}, {GL_DOT_PRODUCT_NV, 0}, {GL_DOT_PRODUCT_NV, 0},
                {GL_DOT_PRODUCT_TEXTURE_3D_NV, 0}};
    t.samples.Give(0, {0.5f, -0.5f, 1.0f, 1.0f});
    t.fragment.coord[1] = {1, 0, 0, 1};
    t.fragment.coord[2] = {0, 1, 0, 1};
    t.fragment.coord[3] = {0, 0, 1, 1};
    ExpectNear(t.Run().texel[3], {0.5f, -0.5f, 1.0f, 1.0f}, "3D at the three dot products");
    ModelCase p{{GL_TEXTURE_3D}};
    p.fragment.coord[0] = {0.5f, 1, 1.5f, 2};
    ExpectNear(p.Run().texel[0], {0.25f, 0.5f, 0.75f, 1.0f}, "3D divides by q");
}

TEST(TextureShaderModel, CullFragmentTestsEachCoordinateByItsMode) {
    struct Case {
        Rgba coord;
        GLenum modes[4];
        bool culled;
    };
    const GLenum L = GL_LESS, G = GL_GEQUAL;
    const Case cases[] = {
        {{0, 0.5f, 1, 2}, {G, G, G, G}, false},
        {{0, -0.5f, 1, 2}, {G, G, G, G}, true},
        {{0, -0.5f, 1, 2}, {G, L, G, G}, false},
        {{-1, -0.5f, -1, -2}, {L, L, L, L}, false},
        {{-1, -0.5f, -1, 0}, {L, L, L, L}, true}, // 0 is not less than 0
    };
    for (const Case& c : cases) {
        ModelCase m{{GL_CULL_FRAGMENT_NV}, {GL_PASS_THROUGH_NV}};
        std::copy(c.modes, c.modes + 4, m.chain.state.unit[0].cullModes);
        m.fragment.coord[0] = c.coord;
        m.fragment.coord[1] = {-0.5f, 0.25f, 1.5f, 1.0f};
        const ShaderResult r = m.Run();
        EXPECT_EQ(r.culled, c.culled) << c.coord[0] << " " << c.coord[1] << " " << c.coord[3];
        ExpectNear(r.texel[0], {0, 0, 0, 0}, "cull");
        ExpectNear(r.texel[1], {0.0f, 0.25f, 1.0f, 1.0f}, "pass-through clamps");
    }
}

TEST(TextureShaderModel, AnInconsistentStageReadsZero) {
    ModelCase m{{GL_TEXTURE_2D}, {GL_OFFSET_TEXTURE_2D_NV, 0}, {GL_DEPENDENT_AR_TEXTURE_2D_NV, 1}};
    m.samples.Give(0, {0.5f, 0.5f, 0.5f, 0.5f});
    const ShaderResult r = m.Run();
    EXPECT_EQ(r.consistent, 0x9u); // unit 3 runs GL_NONE
    ExpectNear(r.texel[1], {0, 0, 0, 0}, "offset over RGBA");
    ExpectNear(r.texel[2], {0, 0, 0, 0}, "over an inconsistent stage");
}

} // namespace

// ---- through the emulation's wrappers, against the fake driver

namespace {

class TextureShaderCalls : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(combiners::Start(fakedriver::Reset())); }
    void TearDown() override { combiners::Stop(); }

    static void Unit(int unit) { combiners::ActiveTextureARB(GL_TEXTURE0_ARB + unit); }
    static GLint Operation(int unit) {
        Unit(unit);
        GLint op = -1;
        combiners::GetTexEnviv(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, &op);
        return op;
    }
    static void SetOperation(int unit, GLenum op) {
        Unit(unit);
        combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, static_cast<GLint>(op));
    }
};

TEST_F(TextureShaderCalls, EachUnitKeepsItsOwnAndOtherTargetsReachTheDriver) {
    SetOperation(0, GL_TEXTURE_2D);
    SetOperation(1, GL_DOT_PRODUCT_NV);
    combiners::TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const GLfloat color[4] = {1, 0, 0, 1};
    combiners::TexEnvfv(GL_TEXTURE_ENV, 0x2201 /* GL_TEXTURE_ENV_COLOR */, color);
    EXPECT_EQ(Operation(0), static_cast<GLint>(GL_TEXTURE_2D));
    EXPECT_EQ(Operation(1), static_cast<GLint>(GL_DOT_PRODUCT_NV));
    EXPECT_EQ(Operation(2), static_cast<GLint>(GL_NONE));
    EXPECT_EQ(fakedriver::Get().texEnvTargets, (std::vector<GLenum>{GL_TEXTURE_ENV, GL_TEXTURE_ENV}));

    // The float and integer forms of the values that are no enumerants.
    Unit(1);
    const GLint matrix[4] = {1, 2, -3, 4};
    combiners::TexEnviv(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_MATRIX_NV, matrix);
    GLfloat got[4] = {};
    combiners::GetTexEnvfv(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_MATRIX_NV, got);
    EXPECT_EQ(got[2], -3.0f);
    combiners::TexEnvf(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_BIAS_NV, 2.6f);
    GLint bias = 0;
    combiners::GetTexEnviv(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_BIAS_NV, &bias);
    EXPECT_EQ(bias, 3); // to the nearest
    EXPECT_EQ(combiners::GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureShaderCalls, ErrorsAreRecordedAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<void()> call;
        GLenum error;
    };
    const Case cases[] = {
        {"previous input on unit 0",
         [] {
             Unit(0);
             combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV,
                                GL_TEXTURE0_ARB);
         },
         GL_INVALID_OPERATION},
        {"an unknown operation", [] { SetOperation(1, GL_TEXTURE_ENV); }, GL_INVALID_ENUM},
        {"a vector through the scalar form",
         [] { combiners::TexEnvf(GL_TEXTURE_SHADER_NV, GL_CONST_EYE_NV, 1.0f); }, GL_INVALID_ENUM},
        {"consistency is read only",
         [] { combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_CONSISTENT_NV, 1); },
         GL_INVALID_ENUM},
        {"a query of no parameter",
         [] {
             GLint v;
             combiners::GetTexEnviv(GL_TEXTURE_SHADER_NV, GL_TEXTURE_ENV_MODE, &v);
         },
         GL_INVALID_ENUM},
        {"between Begin and End",
         [] {
             combiners::Begin(GL_TRIANGLES);
             SetOperation(0, GL_TEXTURE_2D);
             combiners::End();
         },
         GL_INVALID_OPERATION},
    };
    for (const Case& c : cases) {
        const TextureShaderState before = CurrentTextureShaders();
        c.call();
        EXPECT_EQ(combiners::GetError(), c.error) << c.what;
        EXPECT_EQ(combiners::GetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.what;
        EXPECT_EQ(CurrentTextureShaders(), before) << c.what;
    }
}

TEST_F(TextureShaderCalls, TheEnableIsTheEmulationsOwn) {
    EXPECT_FALSE(combiners::IsEnabled(GL_TEXTURE_SHADER_NV));
    combiners::Enable(GL_TEXTURE_SHADER_NV);
    EXPECT_TRUE(combiners::IsEnabled(GL_TEXTURE_SHADER_NV));
    GLboolean on = GL_FALSE;
    combiners::GetBooleanv(GL_TEXTURE_SHADER_NV, &on);
    EXPECT_EQ(on, GL_TRUE);
    const auto& forwarded = fakedriver::Get().forwardedEnables;
    EXPECT_EQ(std::count(forwarded.begin(), forwarded.end(), GL_TEXTURE_SHADER_NV), 0);
}

// What a tool showing the setup sets (the page's panel): any unit, the active one left as it is,
// GL's checks applied, a refusal answered rather than recorded, and the next draw's setup
// carrying it.
TEST_F(TextureShaderCalls, TheToolsSetterNamesItsUnitAndLeavesTheProgramsErrorsAlone) {
    Unit(2);
    const GLfloat gb = F(GL_DEPENDENT_GB_TEXTURE_2D_NV), on = 1;
    EXPECT_EQ(SetTextureShader(1, GL_SHADER_OPERATION_NV, &gb), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(SetTextureShader(0, GL_TEXTURE_SHADER_NV, &on), static_cast<GLenum>(GL_NO_ERROR));
    GLint active = -1;
    combiners::GetTexEnviv(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, &active);
    EXPECT_EQ(active, static_cast<GLint>(GL_NONE)) << "unit 2, still the active one";
    EXPECT_EQ(Operation(1), static_cast<GLint>(GL_DEPENDENT_GB_TEXTURE_2D_NV));
    EXPECT_TRUE(combiners::IsEnabled(GL_TEXTURE_SHADER_NV));

    const GLfloat tex0 = F(GL_TEXTURE0_ARB), unknown = F(GL_TEXTURE_ENV);
    const TextureShaderState before = CurrentTextureShaders();
    EXPECT_EQ(SetTextureShader(0, GL_PREVIOUS_TEXTURE_INPUT_NV, &tex0),
              static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(SetTextureShader(1, GL_SHADER_OPERATION_NV, &unknown),
              static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(SetTextureShader(kUnits, GL_SHADER_OPERATION_NV, &gb),
              static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(CurrentTextureShaders(), before);
    EXPECT_EQ(combiners::GetError(), static_cast<GLenum>(GL_NO_ERROR));

    combiners::DrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(LastDrawn().shaders, CurrentTextureShaders());
}

TEST_F(TextureShaderCalls, ConsistencyIsAnsweredPerUnit) {
    SetOperation(0, GL_TEXTURE_2D);
    SetOperation(1, GL_DOT_PRODUCT_NV);
    SetOperation(2, GL_DOT_PRODUCT_TEXTURE_2D_NV);
    SetOperation(3, GL_DOT_PRODUCT_TEXTURE_2D_NV); // after no dot product
    GLint consistent[4];
    for (int u = 0; u < 4; ++u) {
        Unit(u);
        combiners::GetTexEnviv(GL_TEXTURE_SHADER_NV, GL_SHADER_CONSISTENT_NV, &consistent[u]);
    }
    EXPECT_EQ(consistent[0] + 2 * consistent[1] + 4 * consistent[2] + 8 * consistent[3], 7);
}

TEST_F(TextureShaderCalls, ListsRunTheCallsWhereTheyAreCalled) {
    combiners::NewList(1, GL_COMPILE);
    SetOperation(2, GL_PASS_THROUGH_NV);
    combiners::Enable(GL_TEXTURE_SHADER_NV);
    combiners::EndList();
    EXPECT_EQ(Operation(2), static_cast<GLint>(GL_NONE));
    EXPECT_FALSE(combiners::IsEnabled(GL_TEXTURE_SHADER_NV));
    Unit(0); // the list sets unit 2 active again before its call
    combiners::CallList(1);
    EXPECT_EQ(CurrentTextureShaders().unit[2].operation, GL_PASS_THROUGH_NV);
    EXPECT_TRUE(combiners::IsEnabled(GL_TEXTURE_SHADER_NV));
}

TEST_F(TextureShaderCalls, TheAttributeStackKeepsUnitsInTheTextureGroupAndTheEnableInBoth) {
    struct Case {
        GLbitfield mask;
        bool operationBack, enableBack;
    };
    const Case cases[] = {{GL_TEXTURE_BIT, true, true},
                          {GL_ENABLE_BIT, false, true},
                          {GL_FOG_BIT, false, false}};
    for (const Case& c : cases) {
        SetOperation(1, GL_TEXTURE_2D);
        combiners::Disable(GL_TEXTURE_SHADER_NV);
        combiners::PushAttrib(c.mask);
        SetOperation(1, GL_CULL_FRAGMENT_NV);
        combiners::Enable(GL_TEXTURE_SHADER_NV);
        combiners::PopAttrib();
        EXPECT_EQ(CurrentTextureShaders().unit[1].operation,
                  c.operationBack ? GL_TEXTURE_2D : GL_CULL_FRAGMENT_NV)
            << c.mask;
        EXPECT_EQ(CurrentTextureShaders().enabled, !c.enableBack) << c.mask;
    }
}

TEST_F(TextureShaderCalls, EachContextHasItsOwn) {
    combiners::Context* first = combiners::CurrentContext();
    combiners::Context* second = combiners::CreateContext(fakedriver::Reset(), nullptr);
    ASSERT_NE(second, nullptr);
    SetOperation(0, GL_TEXTURE_CUBE_MAP);
    combiners::MakeCurrent(second);
    EXPECT_EQ(Operation(0), static_cast<GLint>(GL_NONE));
    combiners::MakeCurrent(first);
    EXPECT_EQ(Operation(0), static_cast<GLint>(GL_TEXTURE_CUBE_MAP));
    combiners::DestroyContext(second, false);
}

} // namespace

namespace {

// Offered where emulated; a driver with its own texture shaders keeps them (their enable, their
// glTexEnv target) and the emulation offers only the combiners.
TEST(TextureShaderOffer, OfferedWhereEmulatedAndLeftToADriverThatHasThem) {
    ASSERT_TRUE(combiners::Start(fakedriver::Reset()));
    EXPECT_EQ(combiners::OfferedExtensions(combiners::CurrentContext()),
              (std::vector<const char*>(std::begin(combiners::kExtensionNames),
                                        std::end(combiners::kExtensionNames))));
    combiners::Stop();

    const combiners::DriverTable driver = fakedriver::Reset();
    fakedriver::Get().extensions = "GL_ARB_multitexture GL_NV_texture_shader GL_NV_texture_shader2";
    ASSERT_TRUE(combiners::Start(driver));
    const std::vector<const char*> offered =
        combiners::OfferedExtensions(combiners::CurrentContext());
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_STREQ(offered[0], "GL_NV_register_combiners");
    EXPECT_STREQ(offered[1], "GL_NV_register_combiners2");
    combiners::Enable(GL_TEXTURE_SHADER_NV);
    combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GL_TEXTURE_2D);
    const auto& forwarded = fakedriver::Get().forwardedEnables;
    EXPECT_EQ(std::count(forwarded.begin(), forwarded.end(), GL_TEXTURE_SHADER_NV), 1);
    EXPECT_TRUE(combiners::IsEnabled(GL_TEXTURE_SHADER_NV)); // the driver's answer
    EXPECT_EQ(fakedriver::Get().texEnvTargets, (std::vector<GLenum>{GL_TEXTURE_SHADER_NV}));
    EXPECT_FALSE(combiners::CurrentTextureShaders().enabled);
    EXPECT_EQ(combiners::CurrentTextureShaders().unit[0].operation, GL_NONE);
    combiners::Stop();
}

} // namespace
