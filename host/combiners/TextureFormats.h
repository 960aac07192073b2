// The signed, HILO and DSDT texture formats of the texture shaders: which internal formats there
// are and what each holds, the formats and types an image of each may come in, the errors GL
// gives for a mismatch, the unpacking of a caller's pixels into the texels' values and the
// packing of them back, and how each is held in a driver texture every GLSL 1.10 and ES 3 driver
// samples (RGBA8) and read back out of it by the stages. Pure data and functions, no GL calls.
#pragma once

#include "host/combiners/Vocabulary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace combiners {

// The texts' tokens beside those GLDefs.h has.
inline constexpr GLenum kSignedLuminance = 0x8701, kSignedLuminance8 = 0x8702,
                        kSignedLuminanceAlpha = 0x8703, kSignedLuminance8Alpha8 = 0x8704,
                        kSignedAlpha = 0x8705, kSignedAlpha8 = 0x8706, kSignedIntensity = 0x8707,
                        kSignedIntensity8 = 0x8708, kSignedRgbUnsignedAlpha = 0x870C,
                        kSignedRgb8UnsignedAlpha8 = 0x870D, kHilo8 = 0x885E, kSignedHilo8 = 0x885F;
inline constexpr GLenum kUnsignedIntS8S8_8_8 = 0x86DA, kUnsignedInt8_8S8S8Rev = 0x86DB;
inline constexpr GLenum kTextureBorderValues = 0x871A;
inline constexpr GLenum kTextureHiSize = 0x871B, kTextureLoSize = 0x871C, kTextureDsSize = 0x871D,
                        kTextureDtSize = 0x871E, kTextureMagSize = 0x871F;

// How a format's texels sit in the driver's RGBA8 texture, and so how a stage decodes a lookup
// of it. Signed 8-bit components are held as c + 128 (c in -127 ... 127, so decoding is affine
// and filtering the bytes filters the values); 16-bit ones as two bytes, high byte first.
enum class TexelCode : std::uint8_t {
    Driver = 0,         // not ours: the driver's own texture, read as it is
    Signed,             // four signed components
    SignedRgbUnsignedA, // signed RGB, unsigned alpha
    Dsdt,               // signed ds, dt; unsigned magnitude, intensity
    Hilo,               // unsigned hi (r, g bytes), lo (b, a bytes)
    SignedHilo,         // the same, each held as c + 32768
};

// What a texel of the format is made of.
enum class FormatBase : std::uint8_t {
    Rgba, Rgb, Luminance, LuminanceAlpha, Alpha, Intensity, Hilo, Dsdt, DsdtMag, DsdtMagIntensity
};

struct FormatWord {
    GLenum internalFormat;
    const char* glName;
    FormatBase base;
    TexelKind kind;
    TexelCode code;
    int bits;            // of every component (8 or 16)
    bool unsignedAlpha;  // SIGNED_RGB_UNSIGNED_ALPHA's
};

extern const FormatWord kFormatWords[];
extern const std::size_t kFormatWordCount;
// The entry of one of the texts' internal formats; null for any other (the driver's own).
const FormatWord* FindFormat(GLenum internalFormat);

// The external format an image of the format must come in for HILO and DSDT ones (GL_HILO_NV,
// GL_DSDT_NV, GL_DSDT_MAG_NV, GL_DSDT_MAG_VIB_NV); 0 for the colour ones, which take the colour
// formats.
GLenum RequiredExternalFormat(const FormatWord& f);
// Whether `format` is one of the texts' external formats.
bool IsShaderExternalFormat(GLenum format);

// The error GL gives an image call (glTexImage*, glTexSubImage*, glGetTexImage) of `format` and
// `type` for a texture of internal format `f` (null: the driver's own, which only the texts'
// external formats and types concern): GL_NO_ERROR, GL_INVALID_ENUM or GL_INVALID_OPERATION.
GLenum CheckImageFormat(const FormatWord* f, GLenum format, GLenum type);

// GL's pixel storage modes of one direction (unpack or pack).
struct PixelStore {
    GLint alignment = 4;
    GLint rowLength = 0;
    GLint skipRows = 0;
    GLint skipPixels = 0;
    GLint imageHeight = 0;
    GLint skipImages = 0;
    bool swapBytes = false;
};

// The pixel transfer's scale and bias of the texts' components (GL_HI_SCALE_NV ...
// GL_VIBRANCE_BIAS_NV), by TransferIndex: hi, lo, ds, dt, magnitude, vibrance.
struct ShaderTransfer {
    float scale[6] = {1, 1, 1, 1, 1, 1};
    float bias[6] = {};
    // GL's own of red, green, blue and alpha, for the colour formats' data.
    float colourScale[4] = {1, 1, 1, 1};
    float colourBias[4] = {};
    bool operator==(const ShaderTransfer&) const = default;
};
inline constexpr GLenum kHiScale = 0x870E, kVibranceBias = 0x8719;
// The place of one of the twelve pnames (scale first, then bias); -1 for any other pname.
inline int TransferIndex(GLenum pname) {
    return pname >= kHiScale && pname <= kVibranceBias ? static_cast<int>(pname - kHiScale) : -1;
}

// Bytes from the start of `pixels` to the end of the last group an image of that size reads.
std::size_t ImageExtent(GLenum format, GLenum type, int width, int height, int depth,
                        const PixelStore& store);

// The caller's image (a format and type CheckImageFormat accepted) as the texels' values, four
// per texel as the stages read them (the format's base expanded: luminance (l, l, l, 1), HILO
// (hi, lo, 0, 0), DSDT (ds, dt, mag, intensity)), scaled and biased by the pixel transfer's
// (the texts' of HILO and DSDT data, GL's own of colours), each clamped to its range (signed ones
// -1 ... 1) and held to the format's precision. Null `pixels` gives zeros.
std::vector<float> UnpackImage(const FormatWord& f, GLenum format, GLenum type, const void* pixels,
                               int width, int height, int depth, const PixelStore& store,
                               const ShaderTransfer& transfer = {});
// The same from colours already in floating point (the framebuffer's, for glCopyTexImage),
// four per pixel.
std::vector<float> ConvertColours(const FormatWord& f, const float* rgba, std::size_t texels);

// glGetTexImage: `values` (four per texel) in `format` and `type` into `out`.
void PackImage(const FormatWord& f, const float* values, int width, int height, int depth,
               GLenum format, GLenum type, const PixelStore& store, void* out);

// The values (four per texel) as the driver's RGBA8 texture holds them, and back.
std::vector<unsigned char> EncodeTexels(const FormatWord& f, const float* values,
                                        std::size_t texels);
std::array<float, 4> DecodeTexel(TexelCode code, const unsigned char bytes[4]);

// The GLSL (1.10 and ES 3.00 alike) that turns a lookup `sampled` of a texture of `code` into
// its values; `sampled` as it is for TexelCode::Driver.
std::string DecodeText(TexelCode code, const std::string& sampled);

// glGetTexLevelParameter's sizes of the format: TEXTURE_{RED,GREEN,BLUE,ALPHA,LUMINANCE,
// INTENSITY}_SIZE and the texts' HI, LO, DS, DT and MAG sizes; false for any other pname.
bool FormatSize(const FormatWord& f, GLenum pname, GLint& size);

} // namespace combiners
