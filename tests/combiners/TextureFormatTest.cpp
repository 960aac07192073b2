// The texture shaders' signed, HILO and DSDT formats without GL: each format's image unpacked,
// held and read back as GL returns it, its level queries, the encoding the driver is given and
// decoded again, the errors the texts define, and the stages' consistency following the units'
// textures (kinds, completeness, deletion, a second context of the share group, display lists).
#include "FakeDriver.h"
#include "host/combiners/TextureFormats.h"
#include "host/combiners/TextureShader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace combiners;

constexpr GLenum kLuminance = 0x1909, kRedSize = 0x805C, kAlphaSize = 0x805F,
                 kLuminanceSize = 0x8060, kIntensitySize = 0x8061, kInternalFormat = 0x1003;
constexpr GLenum kRgb565 = 0x8363, kMipmapLinear = 0x2703;

class TextureFormats : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(combiners::Start(fakedriver::Reset())); }
    void TearDown() override { combiners::Stop(); }
    static GLenum Error() { return combiners::GetError(); }
    static GLint Level(GLenum pname) {
        GLint v = -1;
        combiners::GetTexLevelParameteriv(GL_TEXTURE_2D, 0, pname, &v);
        return v;
    }
};

struct FormatCase {
    const char* what;
    GLenum internalFormat, format, type;
    std::vector<unsigned char> data; // one texel
    std::array<float, 4> values;     // as the stages read it
    GLenum readFormat, readType;     // read back so
    std::vector<unsigned char> readBack;
    std::vector<std::pair<GLenum, GLint>> sizes;
};

std::vector<unsigned char> Bytes(std::initializer_list<int> v) {
    std::vector<unsigned char> b;
    for (int x : v)
        b.push_back(static_cast<unsigned char>(x));
    return b;
}
template <typename T> std::vector<unsigned char> Raw(std::initializer_list<T> v) {
    std::vector<unsigned char> b(v.size() * sizeof(T));
    std::memcpy(b.data(), std::data(v), b.size());
    return b;
}

// Each format from data of the types its programs gave it, read back as GL returns it.
TEST_F(TextureFormats, EachFormatUnpacksHoldsAndReadsBackAsGlDoes) {
    const float c64 = 64 / 127.0f;
    const FormatCase cases[] = {
        {"signed RGBA from bytes", GL_SIGNED_RGBA8_NV, GL_RGBA, GL_BYTE, Bytes({127, -127, 64, -128}),
         {1, -1, c64, -1}, GL_RGBA, GL_BYTE, Bytes({127, -127, 64, -127}),
         {{kRedSize, 8}, {kAlphaSize, 8}, {kTextureHiSize, 0}}},
        {"signed RGBA read as unsigned clamps the negatives", GL_SIGNED_RGBA_NV, GL_RGBA, GL_BYTE,
         Bytes({127, -127, 64, 0}), {1, -1, c64, 0}, GL_RGBA, GL_UNSIGNED_BYTE,
         Bytes({255, 0, 129, 0}), {}},
        {"signed RGB from unsigned bytes: 0 ... 1 only", GL_SIGNED_RGB8_NV, GL_RGB,
         GL_UNSIGNED_BYTE, Bytes({255, 0, 128}), {1, 0, c64, 1}, GL_RGB, GL_BYTE,
         Bytes({127, 0, 64}), {{kAlphaSize, 0}}},
        {"signed luminance", kSignedLuminance8, kLuminance, GL_BYTE, Bytes({-64}),
         {-c64, -c64, -c64, 1}, kLuminance, GL_BYTE, Bytes({-64}),
         {{kLuminanceSize, 8}, {kRedSize, 0}}},
        {"signed alpha from floats", kSignedAlpha8, GL_ALPHA, GL_FLOAT, Raw<float>({-0.5f}),
         {0, 0, 0, -64 / 127.0f}, GL_RGBA, GL_BYTE, Bytes({0, 0, 0, -64}), {{kAlphaSize, 8}}},
        {"signed intensity", kSignedIntensity8, GL_RGBA, GL_SHORT,
         Raw<short>({-32767, 0, 0, 0}), {-1, -1, -1, -1}, kLuminance, GL_FLOAT,
         Raw<float>({-1.0f}), {{kIntensitySize, 8}, {kRedSize, 0}}},
        {"signed RGB, unsigned alpha", kSignedRgb8UnsignedAlpha8, GL_RGBA, GL_BYTE,
         Bytes({-127, 0, 127, -1}), {-1, 0, 1, 0}, GL_RGBA, GL_BYTE, Bytes({-127, 0, 127, 0}), {}},
        {"HILO16", GL_HILO16_NV, GL_HILO_NV, GL_UNSIGNED_SHORT, Raw<unsigned short>({65535, 1}),
         {1, 1 / 65535.0f, 0, 0}, GL_HILO_NV, GL_UNSIGNED_SHORT, Raw<unsigned short>({65535, 1}),
         {{kTextureHiSize, 16}, {kTextureLoSize, 16}, {kRedSize, 0}}},
        {"signed HILO16", GL_SIGNED_HILO16_NV, GL_HILO_NV, GL_SHORT, Raw<short>({-32767, 16384}),
         {-1, 16384 / 32767.0f, 0, 0}, GL_HILO_NV, GL_SHORT, Raw<short>({-32767, 16384}),
         {{kTextureHiSize, 16}}},
        {"HILO8 holds 8 bits", kHilo8, GL_HILO_NV, GL_UNSIGNED_SHORT, Raw<unsigned short>({65535, 32896}),
         {1, 128 / 255.0f, 0, 0}, GL_HILO_NV, GL_UNSIGNED_BYTE, Bytes({255, 128}),
         {{kTextureHiSize, 8}, {kTextureLoSize, 8}}},
        {"DSDT", GL_DSDT8_NV, GL_DSDT_NV, GL_BYTE, Bytes({-127, 127}), {-1, 1, 0, 0}, GL_DSDT_NV,
         GL_BYTE, Bytes({-127, 127}), {{kTextureDsSize, 8}, {kTextureMagSize, 0}}},
        {"DSDT with a magnitude", GL_DSDT8_MAG8_NV, GL_DSDT_MAG_NV, GL_UNSIGNED_BYTE,
         Bytes({0, 255, 200}), {0, 1, 200 / 255.0f, 0}, GL_DSDT_MAG_NV, GL_UNSIGNED_BYTE,
         Bytes({0, 255, 200}), {{kTextureDtSize, 8}, {kTextureMagSize, 8}}},
        {"DSDT, magnitude, vibrance in one word", GL_DSDT8_MAG8_INTENSITY8_NV, GL_DSDT_MAG_VIB_NV,
         kUnsignedIntS8S8_8_8, Raw<unsigned>({0x817F40C0u}), {-1, 1, 64 / 255.0f, 192 / 255.0f},
         GL_DSDT_MAG_VIB_NV, kUnsignedInt8_8S8S8Rev, Raw<unsigned>({0xC0407F81u}),
         {{kTextureMagSize, 8}, {kIntensitySize, 8}}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        combiners::TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.internalFormat), 1, 1, 0,
                              c.format, c.type, c.data.data());
        ASSERT_EQ(Error(), GL_NO_ERROR);
        // The driver holds it as RGBA8 that decodes to the values.
        const fakedriver::Record& r = fakedriver::Get();
        ASSERT_EQ(r.lastImage.internalFormat, static_cast<GLint>(GL_RGBA8));
        ASSERT_EQ(r.lastImage.bytes.size(), 4u);
        const std::array<float, 4> decoded =
            DecodeTexel(FindFormat(c.internalFormat)->code, r.lastImage.bytes.data());
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(decoded[k], c.values[k], 1e-5f) << "component " << k;
        std::vector<unsigned char> back(c.readBack.size() + 4, 0xEE);
        combiners::GetTexImage(GL_TEXTURE_2D, 0, c.readFormat, c.readType, back.data());
        ASSERT_EQ(Error(), GL_NO_ERROR);
        EXPECT_EQ(std::vector<unsigned char>(back.begin(), back.begin() + c.readBack.size()),
                  c.readBack);
        EXPECT_EQ(back[c.readBack.size()], 0xEE) << "wrote past the image";
        EXPECT_EQ(Level(kInternalFormat), static_cast<GLint>(c.internalFormat));
        for (const auto& [pname, size] : c.sizes)
            EXPECT_EQ(Level(pname), size) << std::hex << pname;
    }
}

// The pixel storage modes are GL's: rows padded to the alignment, skipped rows and pixels.
TEST_F(TextureFormats, UnpackingFollowsThePixelStore) {
    PixelStore store;
    store.alignment = 4;
    store.skipPixels = 1;
    store.skipRows = 1;
    store.rowLength = 3;
    // Rows of 3 HILO pairs of bytes (6 bytes, padded to 8); the image is the 2x1 at (1, 1).
    const unsigned char data[16] = {0, 0, 0, 0, 0, 0, 9, 9, 0, 0, 255, 0, 0, 255, 9, 9};
    const std::vector<float> v =
        UnpackImage(*FindFormat(kHilo8), GL_HILO_NV, GL_UNSIGNED_BYTE, data, 2, 1, 1, store);
    EXPECT_EQ(v, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(ImageExtent(GL_HILO_NV, GL_UNSIGNED_BYTE, 2, 1, 1, store), 14u);
}

struct ErrorCase {
    const char* what;
    GLenum internalFormat, format, type, error;
};

TEST_F(TextureFormats, ImageCallsRaiseTheTextsErrors) {
    const ErrorCase cases[] = {
        {"HILO data for a HILO texture", GL_HILO16_NV, GL_HILO_NV, GL_UNSIGNED_SHORT, GL_NO_ERROR},
        {"colours for a HILO texture", GL_HILO16_NV, GL_RGBA, GL_UNSIGNED_SHORT,
         GL_INVALID_OPERATION},
        {"HILO data for a signed RGBA texture", GL_SIGNED_RGBA8_NV, GL_HILO_NV, GL_SHORT,
         GL_INVALID_OPERATION},
        {"HILO data for the driver's RGBA8", GL_RGBA8, GL_HILO_NV, GL_UNSIGNED_SHORT,
         GL_INVALID_OPERATION},
        {"a DSDT texture given a magnitude", GL_DSDT8_NV, GL_DSDT_MAG_NV, GL_BYTE,
         GL_INVALID_OPERATION},
        {"DSDT_MAG_INTENSITY takes DSDT_MAG_VIB", GL_DSDT_MAG_INTENSITY_NV, GL_DSDT_MAG_VIB_NV,
         GL_UNSIGNED_BYTE, GL_NO_ERROR},
        {"the S8 words only with DSDT_MAG_VIB", GL_DSDT8_MAG8_NV, GL_DSDT_MAG_NV,
         kUnsignedIntS8S8_8_8, GL_INVALID_OPERATION},
        {"the S8 words not for the driver's formats", GL_RGBA8, GL_RGBA, kUnsignedInt8_8S8S8Rev,
         GL_INVALID_OPERATION},
        {"5_6_5 takes RGB", GL_SIGNED_RGBA8_NV, GL_RGBA, kRgb565, GL_INVALID_OPERATION},
        {"5_6_5 with RGB", GL_SIGNED_RGBA8_NV, GL_RGB, kRgb565, GL_NO_ERROR},
        {"a type of no kind", GL_SIGNED_RGBA8_NV, GL_RGBA, 0x1234, GL_INVALID_ENUM},
        {"depth for a signed texture", GL_SIGNED_RGB_NV, 0x1902, GL_FLOAT, GL_INVALID_OPERATION},
    };
    const unsigned char texel[16] = {};
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        combiners::TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.internalFormat), 1, 1, 0,
                              c.format, c.type, texel);
        EXPECT_EQ(Error(), c.error);
    }
    // Copies: the framebuffer has colours for a signed texture, no HILO or DSDT data.
    combiners::CopyTexImage2D(GL_TEXTURE_2D, 0, GL_SIGNED_RGBA8_NV, 0, 0, 1, 1, 0);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_EQ(Level(kInternalFormat), static_cast<GLint>(GL_SIGNED_RGBA8_NV));
    for (GLenum f : {GL_HILO16_NV, GL_DSDT8_MAG8_INTENSITY8_NV}) {
        combiners::CopyTexImage2D(GL_TEXTURE_2D, 0, f, 0, 0, 1, 1, 0);
        EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    }
    // Into a HILO image: HILO data only, within it, and no copy.
    const unsigned short hilo[8] = {};
    combiners::TexImage2D(GL_TEXTURE_2D, 0, GL_HILO16_NV, 2, 2, 0, GL_HILO_NV, GL_UNSIGNED_SHORT,
                          hilo);
    combiners::TexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_HILO_NV, GL_UNSIGNED_SHORT, hilo);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    combiners::TexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT, hilo);
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    combiners::TexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 2, 1, GL_HILO_NV, GL_UNSIGNED_SHORT, hilo);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
    combiners::CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    unsigned short out[8];
    combiners::GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_SHORT, out);
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    // The driver's own texture gives no HILO data back.
    combiners::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    combiners::GetTexImage(GL_TEXTURE_2D, 0, GL_HILO_NV, GL_UNSIGNED_SHORT, out);
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    EXPECT_EQ(Level(kTextureHiSize), 0);
    // Between Begin and End nothing is taken.
    combiners::Begin(GL_TRIANGLES);
    combiners::TexImage2D(GL_TEXTURE_2D, 0, GL_HILO16_NV, 1, 1, 0, GL_HILO_NV, GL_UNSIGNED_SHORT,
                          hilo);
    combiners::End();
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
}

// The pixel transfer scales and biases the texts' components as they are unpacked; its state is
// queried and saved with GL_PIXEL_MODE_BIT.
TEST_F(TextureFormats, PixelTransferScalesAndBiasesHiloAndDsdt) {
    constexpr GLenum kHiScale = 0x870E, kHiBias = 0x8714, kDsBias = 0x8716;
    combiners::PixelTransferf(kHiScale, 0.5f);
    combiners::PixelTransferf(kHiBias, 0.25f);
    combiners::PixelTransferi(kDsBias, -1);
    GLfloat scale = 0;
    combiners::GetFloatv(kHiScale, &scale);
    EXPECT_EQ(scale, 0.5f);
    const unsigned short hilo[2] = {65535, 65535};
    combiners::TexImage2D(GL_TEXTURE_2D, 0, GL_HILO16_NV, 1, 1, 0, GL_HILO_NV, GL_UNSIGNED_SHORT,
                          hilo);
    unsigned short back[2];
    combiners::GetTexImage(GL_TEXTURE_2D, 0, GL_HILO_NV, GL_UNSIGNED_SHORT, back);
    EXPECT_EQ(back[0], 49151); // 0.75, to 16 bits
    EXPECT_EQ(back[1], 65535); // lo is left as it is
    const signed char dsdt[2] = {127, 127};
    combiners::TexImage2D(GL_TEXTURE_2D, 0, GL_DSDT8_NV, 1, 1, 0, GL_DSDT_NV, GL_BYTE, dsdt);
    signed char ds[2];
    combiners::GetTexImage(GL_TEXTURE_2D, 0, GL_DSDT_NV, GL_BYTE, ds);
    EXPECT_EQ(ds[0], 0);
    EXPECT_EQ(ds[1], 127);
    combiners::PushAttrib(0x20); // GL_PIXEL_MODE_BIT
    combiners::PixelTransferf(kHiScale, 2.0f);
    combiners::PopAttrib();
    combiners::GetFloatv(kHiScale, &scale);
    EXPECT_EQ(scale, 0.5f);
    EXPECT_EQ(Error(), GL_NO_ERROR);
}

// The border values are signed, kept as given and answered so; the colour reads them clamped.
TEST_F(TextureFormats, BorderValuesAreAnsweredAsGiven) {
    const signed char texel[4] = {};
    combiners::TexImage2D(GL_TEXTURE_2D, 0, GL_SIGNED_RGBA8_NV, 1, 1, 0, GL_RGBA, GL_BYTE, texel);
    const GLfloat border[4] = {-0.5f, 0.25f, 1.0f, -1.0f};
    combiners::TexParameterfv(GL_TEXTURE_2D, kTextureBorderValues, border);
    GLfloat values[4], colour[4];
    combiners::GetTexParameterfv(GL_TEXTURE_2D, kTextureBorderValues, values);
    combiners::GetTexParameterfv(GL_TEXTURE_2D, 0x1004, colour); // GL_TEXTURE_BORDER_COLOR
    EXPECT_EQ(std::vector<float>(values, values + 4), std::vector<float>(border, border + 4));
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0, 0.25f, 1, 0}));
    GLint asInteger[4];
    combiners::GetTexParameteriv(GL_TEXTURE_2D, kTextureBorderValues, asInteger);
    EXPECT_EQ(asInteger[2], 2147483647);
    EXPECT_EQ(asInteger[3], -2147483647 - 1);
    EXPECT_EQ(Error(), GL_NO_ERROR);
}

// A partial update replaces its texels only, and is read back with the rest.
TEST_F(TextureFormats, SubImagesReplaceTheirRegion) {
    const signed char texels[4][2] = {{10, 20}, {30, 40}, {50, 60}, {70, 80}};
    combiners::TexImage2D(GL_TEXTURE_2D, 0, GL_DSDT8_NV, 2, 2, 0, GL_DSDT_NV, GL_BYTE, texels);
    const signed char one[2] = {-5, -6};
    combiners::TexSubImage2D(GL_TEXTURE_2D, 0, 1, 0, 1, 1, GL_DSDT_NV, GL_BYTE, one);
    signed char back[4][2];
    combiners::GetTexImage(GL_TEXTURE_2D, 0, GL_DSDT_NV, GL_BYTE, back);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    const signed char want[4][2] = {{10, 20}, {-5, -6}, {50, 60}, {70, 80}};
    EXPECT_EQ(std::memcmp(back, want, sizeof want), 0);
}

// What the stages' consistency reads of the units' textures: an offset stage needs a DSDT
// texture before it and a complete unsigned RGBA one of its own.
class TextureConsistency : public TextureFormats {
  protected:
    void SetUp() override {
        TextureFormats::SetUp();
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + 1);
        combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV,
                           static_cast<GLint>(GL_OFFSET_TEXTURE_2D_NV));
        combiners::BindTexture(GL_TEXTURE_2D, 2);
        const unsigned char rgba[16] = {};
        combiners::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        combiners::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        combiners::TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV,
                           static_cast<GLint>(GL_TEXTURE_2D));
    }
    void Dsdt(GLuint name, GLenum internalFormat) {
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        combiners::BindTexture(GL_TEXTURE_2D, name);
        const signed char ds[3] = {};
        combiners::TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), 1, 1, 0,
                              GL_DSDT_NV, GL_BYTE, ds);
    }
    static bool OffsetConsistent() {
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB + 1);
        GLint v = -1;
        combiners::GetTexEnviv(GL_TEXTURE_SHADER_NV, GL_SHADER_CONSISTENT_NV, &v);
        combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
        return v == 1;
    }
};

TEST_F(TextureConsistency, FollowsTheKindsBoundAndTheirCompleteness) {
    EXPECT_FALSE(OffsetConsistent()) << "unit 0's texture is none of ours: unsigned RGBA";
    Dsdt(1, GL_DSDT8_NV);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_TRUE(OffsetConsistent());
    // Unit 1's texture wants mipmaps it lacks, then has them.
    combiners::ActiveTextureARB(GL_TEXTURE0_ARB + 1);
    combiners::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(kMipmapLinear));
    EXPECT_FALSE(OffsetConsistent());
    combiners::ActiveTextureARB(GL_TEXTURE0_ARB + 1);
    combiners::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
    EXPECT_TRUE(OffsetConsistent());
    // Another name bound, then the DSDT one deleted while bound (0 takes its place), and its
    // name made again as a colour texture.
    combiners::BindTexture(GL_TEXTURE_2D, 3);
    EXPECT_FALSE(OffsetConsistent());
    Dsdt(1, GL_DSDT8_NV);
    EXPECT_TRUE(OffsetConsistent());
    const GLuint one = 1;
    combiners::DeleteTextures(1, &one);
    EXPECT_FALSE(OffsetConsistent());
    combiners::BindTexture(GL_TEXTURE_2D, 1);
    const unsigned char rgba[4] = {};
    combiners::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_FALSE(OffsetConsistent());
    Dsdt(1, GL_DSDT8_NV);
    EXPECT_TRUE(OffsetConsistent());
    // A HILO texture is no DSDT one.
    Dsdt(1, GL_HILO16_NV);
    EXPECT_EQ(Error(), GL_INVALID_OPERATION); // DSDT data for a HILO texture
    const unsigned short hilo[2] = {};
    combiners::TexImage2D(GL_TEXTURE_2D, 0, GL_HILO16_NV, 1, 1, 0, GL_HILO_NV, GL_UNSIGNED_SHORT,
                          hilo);
    EXPECT_FALSE(OffsetConsistent());
}

// glPopAttrib of GL_TEXTURE_BIT puts the units' bindings back, as the driver does its own.
TEST_F(TextureConsistency, PopAttribPutsTheBindingsBack) {
    Dsdt(1, GL_DSDT8_NV);
    combiners::PushAttrib(GL_TEXTURE_BIT);
    combiners::BindTexture(GL_TEXTURE_2D, 3);
    EXPECT_FALSE(OffsetConsistent());
    combiners::PopAttrib();
    EXPECT_TRUE(OffsetConsistent());
}

// Textures belong to the share group: a second context sees the first's texture as its format
// once it binds the name; its own texture 0 is its own.
TEST_F(TextureConsistency, TexturesAreTheShareGroups) {
    Dsdt(5, GL_DSDT8_NV);
    combiners::Context* first = combiners::CurrentContext();
    combiners::Context* second = combiners::CreateContext(fakedriver::Reset(), first);
    ASSERT_NE(second, nullptr);
    combiners::MakeCurrent(second);
    combiners::ActiveTextureARB(GL_TEXTURE0_ARB);
    combiners::BindTexture(GL_TEXTURE_2D, 5);
    EXPECT_EQ(Level(kInternalFormat), static_cast<GLint>(GL_DSDT8_NV));
    combiners::BindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(Level(kTextureDsSize), 0);
    combiners::DestroyContext(second, false);
    combiners::MakeCurrent(first);
    EXPECT_TRUE(OffsetConsistent());
}

// Compiled into a list, the image is taken where the list runs, with the values of the time
// it was compiled.
TEST_F(TextureConsistency, ListsTakeTheImageWhenTheyRun) {
    combiners::BindTexture(GL_TEXTURE_2D, 7);
    combiners::NewList(1, GL_COMPILE);
    const signed char ds[2] = {0, 0};
    combiners::TexImage2D(GL_TEXTURE_2D, 0, GL_DSDT8_NV, 1, 1, 0, GL_DSDT_NV, GL_BYTE, ds);
    combiners::EndList();
    EXPECT_FALSE(OffsetConsistent());
    combiners::CallList(1);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_TRUE(OffsetConsistent());
}

// Every texel code decodes what it encodes, to its precision.
TEST(TexelCodes, DecodeWhatTheyEncode) {
    for (std::size_t i = 0; i < kFormatWordCount; ++i) {
        const FormatWord& f = kFormatWords[i];
        SCOPED_TRACE(f.glName);
        const float given[4] = {-0.7f, 0.3f, 0.9f, 1.0f};
        const std::vector<float> held = ConvertColours(f, given, 1);
        const std::vector<unsigned char> bytes = EncodeTexels(f, held.data(), 1);
        const std::array<float, 4> back = DecodeTexel(f.code, bytes.data());
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(back[k], held[k], 1e-5f) << k;
        EXPECT_NE(DecodeText(f.code, "t"), "t");
    }
}

} // namespace
