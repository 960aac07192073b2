#include "host/combiners/TextureFormats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace combiners {

namespace {

constexpr GLenum kRed = 0x1903, kGreen = 0x1904, kLuminance = 0x1909, kLuminanceAlpha = 0x190A,
                 kBgr = 0x80E0, kBgra = 0x80E1, kDepthComponent = 0x1902,
                 kDepthStencil = 0x84F9;

} // namespace

const FormatWord kFormatWords[] = {
    {GL_SIGNED_RGBA_NV, "GL_SIGNED_RGBA_NV", FormatBase::Rgba, kSignedRgba, TexelCode::Signed, 8, false},
    {GL_SIGNED_RGBA8_NV, "GL_SIGNED_RGBA8_NV", FormatBase::Rgba, kSignedRgba, TexelCode::Signed, 8, false},
    {GL_SIGNED_RGB_NV, "GL_SIGNED_RGB_NV", FormatBase::Rgb, kSignedRgba, TexelCode::Signed, 8, false},
    {GL_SIGNED_RGB8_NV, "GL_SIGNED_RGB8_NV", FormatBase::Rgb, kSignedRgba, TexelCode::Signed, 8, false},
    {kSignedLuminance, "GL_SIGNED_LUMINANCE_NV", FormatBase::Luminance, kSignedRgba, TexelCode::Signed, 8, false},
    {kSignedLuminance8, "GL_SIGNED_LUMINANCE8_NV", FormatBase::Luminance, kSignedRgba, TexelCode::Signed, 8, false},
    {kSignedLuminanceAlpha, "GL_SIGNED_LUMINANCE_ALPHA_NV", FormatBase::LuminanceAlpha, kSignedRgba, TexelCode::Signed, 8, false},
    {kSignedLuminance8Alpha8, "GL_SIGNED_LUMINANCE8_ALPHA8_NV", FormatBase::LuminanceAlpha, kSignedRgba, TexelCode::Signed, 8, false},
    {kSignedAlpha, "GL_SIGNED_ALPHA_NV", FormatBase::Alpha, kSignedRgba, TexelCode::Signed, 8, false},
    {kSignedAlpha8, "GL_SIGNED_ALPHA8_NV", FormatBase::Alpha, kSignedRgba, TexelCode::Signed, 8, false},
    {kSignedIntensity, "GL_SIGNED_INTENSITY_NV", FormatBase::Intensity, kSignedRgba, TexelCode::Signed, 8, false},
    {kSignedIntensity8, "GL_SIGNED_INTENSITY8_NV", FormatBase::Intensity, kSignedRgba, TexelCode::Signed, 8, false},
    {kSignedRgbUnsignedAlpha, "GL_SIGNED_RGB_UNSIGNED_ALPHA_NV", FormatBase::Rgba, kSignedRgba, TexelCode::SignedRgbUnsignedA, 8, true},
    {kSignedRgb8UnsignedAlpha8, "GL_SIGNED_RGB8_UNSIGNED_ALPHA8_NV", FormatBase::Rgba, kSignedRgba, TexelCode::SignedRgbUnsignedA, 8, true},
    {GL_HILO_NV, "GL_HILO_NV", FormatBase::Hilo, kUnsignedHilo, TexelCode::Hilo, 16, false},
    {GL_HILO16_NV, "GL_HILO16_NV", FormatBase::Hilo, kUnsignedHilo, TexelCode::Hilo, 16, false},
    {kHilo8, "GL_HILO8_NV", FormatBase::Hilo, kUnsignedHilo, TexelCode::Hilo, 8, false},
    {GL_SIGNED_HILO_NV, "GL_SIGNED_HILO_NV", FormatBase::Hilo, kSignedHilo, TexelCode::SignedHilo, 16, false},
    {GL_SIGNED_HILO16_NV, "GL_SIGNED_HILO16_NV", FormatBase::Hilo, kSignedHilo, TexelCode::SignedHilo, 16, false},
    {kSignedHilo8, "GL_SIGNED_HILO8_NV", FormatBase::Hilo, kSignedHilo, TexelCode::SignedHilo, 8, false},
    {GL_DSDT_NV, "GL_DSDT_NV", FormatBase::Dsdt, kDsdt, TexelCode::Dsdt, 8, false},
    {GL_DSDT8_NV, "GL_DSDT8_NV", FormatBase::Dsdt, kDsdt, TexelCode::Dsdt, 8, false},
    {GL_DSDT_MAG_NV, "GL_DSDT_MAG_NV", FormatBase::DsdtMag, kDsdtMag, TexelCode::Dsdt, 8, false},
    {GL_DSDT8_MAG8_NV, "GL_DSDT8_MAG8_NV", FormatBase::DsdtMag, kDsdtMag, TexelCode::Dsdt, 8, false},
    {GL_DSDT_MAG_INTENSITY_NV, "GL_DSDT_MAG_INTENSITY_NV", FormatBase::DsdtMagIntensity, kDsdtMagIntensity, TexelCode::Dsdt, 8, false},
    {GL_DSDT8_MAG8_INTENSITY8_NV, "GL_DSDT8_MAG8_INTENSITY8_NV", FormatBase::DsdtMagIntensity, kDsdtMagIntensity, TexelCode::Dsdt, 8, false},
};
const std::size_t kFormatWordCount = std::size(kFormatWords);

const FormatWord* FindFormat(GLenum internalFormat) {
    for (const FormatWord& f : kFormatWords)
        if (f.internalFormat == internalFormat) return &f;
    return nullptr;
}

GLenum RequiredExternalFormat(const FormatWord& f) {
    switch (f.base) {
    case FormatBase::Hilo:
        return GL_HILO_NV;
    case FormatBase::Dsdt:
        return GL_DSDT_NV;
    case FormatBase::DsdtMag:
        return GL_DSDT_MAG_NV;
    case FormatBase::DsdtMagIntensity:
        return GL_DSDT_MAG_VIB_NV;
    default:
        return 0;
    }
}

bool IsShaderExternalFormat(GLenum format) {
    return format == GL_HILO_NV || format == GL_DSDT_NV || format == GL_DSDT_MAG_NV ||
           format == GL_DSDT_MAG_VIB_NV;
}

namespace {

// The components of a group of `format`: 0 for a format not taken here.
int FormatComponents(GLenum format) {
    switch (format) {
    case kRed:
    case kGreen:
    case GL_BLUE:
    case GL_ALPHA:
    case kLuminance:
        return 1;
    case kLuminanceAlpha:
    case GL_HILO_NV:
    case GL_DSDT_NV:
        return 2;
    case GL_RGB:
    case kBgr:
    case GL_DSDT_MAG_NV:
        return 3;
    case GL_RGBA:
    case kBgra:
    case GL_DSDT_MAG_VIB_NV:
        return 4;
    default:
        return 0;
    }
}

// A packed type: its bytes, the width of each component in the format's order, and whether the
// first sits in the lowest bits (the _REV types) or the highest.
struct PackedType {
    GLenum type;
    int bytes;
    int widths[4];
    int components;
    bool reversed;
    unsigned signedFields; // bit i: field i is two's complement (the texts' S8 fields)
};

constexpr PackedType kPackedTypes[] = {
    {0x8032, 1, {3, 3, 2}, 3, false, 0},        // UNSIGNED_BYTE_3_3_2
    {0x8362, 1, {3, 3, 2}, 3, true, 0},         // UNSIGNED_BYTE_2_3_3_REV
    {0x8363, 2, {5, 6, 5}, 3, false, 0},        // UNSIGNED_SHORT_5_6_5
    {0x8364, 2, {5, 6, 5}, 3, true, 0},         // UNSIGNED_SHORT_5_6_5_REV
    {0x8033, 2, {4, 4, 4, 4}, 4, false, 0},     // UNSIGNED_SHORT_4_4_4_4
    {0x8365, 2, {4, 4, 4, 4}, 4, true, 0},      // UNSIGNED_SHORT_4_4_4_4_REV
    {0x8034, 2, {5, 5, 5, 1}, 4, false, 0},     // UNSIGNED_SHORT_5_5_5_1
    {0x8366, 2, {5, 5, 5, 1}, 4, true, 0},      // UNSIGNED_SHORT_1_5_5_5_REV
    {0x8035, 4, {8, 8, 8, 8}, 4, false, 0},     // UNSIGNED_INT_8_8_8_8
    {0x8367, 4, {8, 8, 8, 8}, 4, true, 0},      // UNSIGNED_INT_8_8_8_8_REV
    {0x8036, 4, {10, 10, 10, 2}, 4, false, 0},  // UNSIGNED_INT_10_10_10_2
    {0x8368, 4, {10, 10, 10, 2}, 4, true, 0},   // UNSIGNED_INT_2_10_10_10_REV
    {kUnsignedIntS8S8_8_8, 4, {8, 8, 8, 8}, 4, false, 3},
    {kUnsignedInt8_8S8S8Rev, 4, {8, 8, 8, 8}, 4, true, 3},
};

const PackedType* FindPacked(GLenum type) {
    for (const PackedType& p : kPackedTypes)
        if (p.type == type) return &p;
    return nullptr;
}

// The bytes of one element of a plain type; 0 for a type not plain.
int ElementBytes(GLenum type) {
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        return 1;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
        return 2;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
        return 4;
    default:
        return 0;
    }
}

bool IsS8Type(GLenum type) {
    return type == kUnsignedIntS8S8_8_8 || type == kUnsignedInt8_8S8S8Rev;
}

} // namespace

GLenum CheckImageFormat(const FormatWord* f, GLenum format, GLenum type) {
    const bool shaderFormat = IsShaderExternalFormat(format);
    const PackedType* packed = FindPacked(type);
    if (!f) {
        // The driver's own texture: the texts' formats and types name no data for it.
        if (shaderFormat || IsS8Type(type)) return GL_INVALID_OPERATION;
        return GL_NO_ERROR;
    }
    if (format == kDepthComponent || format == kDepthStencil) return GL_INVALID_OPERATION;
    const int components = FormatComponents(format);
    if (!components || (!packed && !ElementBytes(type))) return GL_INVALID_ENUM;
    const GLenum required = RequiredExternalFormat(*f);
    if (required ? format != required : shaderFormat) return GL_INVALID_OPERATION;
    if (packed) {
        if (IsS8Type(type) ? format != GL_DSDT_MAG_VIB_NV
                           : shaderFormat || packed->components != components)
            return GL_INVALID_OPERATION;
        if (!IsS8Type(type) && components == 4 && format != GL_RGBA && format != kBgra)
            return GL_INVALID_OPERATION;
        if (components == 3 && format != GL_RGB && format != kBgr) return GL_INVALID_OPERATION;
    }
    return GL_NO_ERROR;
}

namespace {

struct Layout {
    std::size_t group;      // bytes of one pixel
    std::size_t element;    // bytes swapped together
    std::size_t rowStride;  // bytes
    std::size_t imageStride;
    std::size_t start;
};

Layout LayoutOf(GLenum format, GLenum type, int width, int height, const PixelStore& store) {
    const PackedType* packed = FindPacked(type);
    const std::size_t n = packed ? 1 : static_cast<std::size_t>(FormatComponents(format));
    const std::size_t s = packed ? packed->bytes : ElementBytes(type);
    const std::size_t a = static_cast<std::size_t>(std::max(store.alignment, 1));
    const std::size_t l = static_cast<std::size_t>(store.rowLength > 0 ? store.rowLength : width);
    const std::size_t rowBytes = n * l * s;
    Layout out;
    out.group = n * s;
    out.element = s;
    out.rowStride = s >= a ? rowBytes : (rowBytes + a - 1) / a * a;
    out.imageStride =
        out.rowStride * static_cast<std::size_t>(store.imageHeight > 0 ? store.imageHeight : height);
    out.start = static_cast<std::size_t>(std::max(store.skipImages, 0)) * out.imageStride +
                static_cast<std::size_t>(std::max(store.skipRows, 0)) * out.rowStride +
                static_cast<std::size_t>(std::max(store.skipPixels, 0)) * out.group;
    return out;
}

// An element's bytes, swapped where the pixel store says so.
void ReadElement(const unsigned char* at, std::size_t bytes, bool swap, unsigned char out[4]) {
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = at[swap ? bytes - 1 - i : i];
}

float Normalized(std::uint32_t raw, int bits, bool isSigned) {
    if (!isSigned) return static_cast<float>(raw / ((bits == 32) ? 4294967295.0 : double((1ull << bits) - 1)));
    // Two's complement of `bits`: c / (2^(bits-1) - 1), the most negative at -1.
    const std::int64_t sign = std::int64_t{1} << (bits - 1);
    std::int64_t c = static_cast<std::int64_t>(raw & ((bits == 32) ? 0xFFFFFFFFull : (1ull << bits) - 1));
    if (c >= sign) c -= 2 * sign;
    return std::max(static_cast<float>(c / double(sign - 1)), -1.0f);
}

// The group at `at` as its components, in the format's order.
int ReadGroup(const unsigned char* at, GLenum format, GLenum type, bool swap, float out[4]) {
    const int n = FormatComponents(format);
    if (const PackedType* p = FindPacked(type)) {
        unsigned char b[4];
        ReadElement(at, static_cast<std::size_t>(p->bytes), swap, b);
        std::uint32_t word = 0;
        std::memcpy(&word, b, static_cast<std::size_t>(p->bytes)); // little-endian host
        int shift = 0;
        if (!p->reversed)
            for (int i = 0; i < p->components; ++i)
                shift += p->widths[i];
        for (int i = 0; i < p->components; ++i) {
            const int w = p->widths[i];
            if (!p->reversed) shift -= w;
            const std::uint32_t field = (word >> shift) & ((1u << w) - 1);
            out[i] = Normalized(field, w, (p->signedFields >> i) & 1);
            if (p->reversed) shift += w;
        }
        return n;
    }
    const std::size_t s = ElementBytes(type);
    for (int i = 0; i < n; ++i) {
        unsigned char b[4];
        ReadElement(at + i * s, s, swap, b);
        switch (type) {
        case GL_UNSIGNED_BYTE:
            out[i] = Normalized(b[0], 8, false);
            break;
        case GL_BYTE:
            out[i] = Normalized(b[0], 8, true);
            break;
        case GL_UNSIGNED_SHORT:
        case GL_SHORT: {
            std::uint16_t v;
            std::memcpy(&v, b, 2);
            out[i] = Normalized(v, 16, type == GL_SHORT);
            break;
        }
        case GL_FLOAT:
            std::memcpy(&out[i], b, 4);
            break;
        default: { // GL_UNSIGNED_INT, GL_INT
            std::uint32_t v;
            std::memcpy(&v, b, 4);
            out[i] = Normalized(v, 32, type == GL_INT);
        }
        }
    }
    return n;
}

// A group as GL's R, G, B, A (colour formats) or the texts' c0 ... c3 (HILO and DSDT ones).
std::array<float, 4> External(GLenum format, const float* c) {
    switch (format) {
    case kRed:
    case kLuminance:
        return {c[0], 0, 0, 1};
    case kGreen:
        return {0, c[0], 0, 1};
    case GL_BLUE:
        return {0, 0, c[0], 1};
    case GL_ALPHA:
        return {0, 0, 0, c[0]};
    case kLuminanceAlpha:
        return {c[0], 0, 0, c[1]};
    case GL_RGB:
        return {c[0], c[1], c[2], 1};
    case kBgr:
        return {c[2], c[1], c[0], 1};
    case kBgra:
        return {c[2], c[1], c[0], c[3]};
    case GL_HILO_NV:
    case GL_DSDT_NV:
        return {c[0], c[1], 0, 0};
    case GL_DSDT_MAG_NV:
        return {c[0], c[1], c[2], 0};
    default: // GL_RGBA, GL_DSDT_MAG_VIB_NV
        return {c[0], c[1], c[2], c[3]};
    }
}

bool SignedComponent(const FormatWord& f, int i) {
    switch (f.code) {
    case TexelCode::Signed:
        return true;
    case TexelCode::SignedRgbUnsignedA:
        return i < 3;
    case TexelCode::SignedHilo:
    case TexelCode::Dsdt:
        return i < 2;
    default:
        return false;
    }
}

// The internal format's components of an external group, clamped to their ranges and held to
// the format's precision, as the stages read them.
void Finish(const FormatWord& f, const std::array<float, 4>& e, float* out) {
    std::array<float, 4> v;
    switch (f.base) {
    case FormatBase::Rgb:
        v = {e[0], e[1], e[2], 1};
        break;
    case FormatBase::Luminance:
        v = {e[0], e[0], e[0], 1};
        break;
    case FormatBase::LuminanceAlpha:
        v = {e[0], e[0], e[0], e[3]};
        break;
    case FormatBase::Alpha:
        v = {0, 0, 0, e[3]};
        break;
    case FormatBase::Intensity:
        v = {e[0], e[0], e[0], e[0]};
        break;
    case FormatBase::Hilo:
    case FormatBase::Dsdt:
        v = {e[0], e[1], 0, 0};
        break;
    case FormatBase::DsdtMag:
        v = {e[0], e[1], e[2], 0};
        break;
    default: // Rgba, DsdtMagIntensity
        v = e;
    }
    for (int i = 0; i < 4; ++i) {
        const bool s = SignedComponent(f, i);
        const double steps = s ? (f.bits == 16 ? 32767.0 : 127.0) : (f.bits == 16 ? 65535.0 : 255.0);
        const float x = std::isnan(v[i]) ? 0.0f : std::clamp(v[i], s ? -1.0f : 0.0f, 1.0f);
        out[i] = static_cast<float>(std::nearbyint(x * steps) / steps);
    }
}

} // namespace

std::size_t ImageExtent(GLenum format, GLenum type, int width, int height, int depth,
                        const PixelStore& store) {
    if (width <= 0 || height <= 0 || depth <= 0) return 0;
    const Layout l = LayoutOf(format, type, width, height, store);
    return l.start + static_cast<std::size_t>(depth - 1) * l.imageStride +
           static_cast<std::size_t>(height - 1) * l.rowStride +
           static_cast<std::size_t>(width) * l.group;
}

std::vector<float> UnpackImage(const FormatWord& f, GLenum format, GLenum type, const void* pixels,
                               int width, int height, int depth, const PixelStore& store,
                               const ShaderTransfer& transfer) {
    // The components the transfer scales: (hi, lo) or (ds, dt, mag, vib).
    const int first = format == GL_HILO_NV ? 0 : 2;
    const bool shaderData = IsShaderExternalFormat(format);
    const bool scaled = !(transfer == ShaderTransfer{});
    const std::size_t texels =
        static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0) * std::max(depth, 0);
    std::vector<float> values(texels * 4, 0.0f);
    if (!pixels) return values;
    const Layout l = LayoutOf(format, type, width, height, store);
    const auto* base = static_cast<const unsigned char*>(pixels) + l.start;
    float* out = values.data();
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, out += 4) {
                float c[4] = {0, 0, 0, 0};
                ReadGroup(base + z * l.imageStride + y * l.rowStride + x * l.group, format, type,
                          store.swapBytes, c);
                if (scaled && shaderData)
                    for (int k = 0; k < 4 && first + k < 6; ++k)
                        c[k] = c[k] * transfer.scale[first + k] + transfer.bias[first + k];
                std::array<float, 4> e = External(format, c);
                if (scaled && !shaderData)
                    for (int k = 0; k < 4; ++k)
                        e[k] = e[k] * transfer.colourScale[k] + transfer.colourBias[k];
                Finish(f, e, out);
            }
    return values;
}

std::vector<float> ConvertColours(const FormatWord& f, const float* rgba, std::size_t texels) {
    std::vector<float> values(texels * 4);
    for (std::size_t i = 0; i < texels; ++i)
        Finish(f, {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]},
               &values[4 * i]);
    return values;
}

namespace {

// The texel as GL's R, G, B, A for glGetTexImage (luminance and intensity as R alone), or the
// texts' components as they are.
std::array<float, 4> AsExternal(const FormatWord& f, const float* v) {
    switch (f.base) {
    case FormatBase::Rgb:
        return {v[0], v[1], v[2], 1};
    case FormatBase::Luminance:
    case FormatBase::Intensity:
        return {v[0], 0, 0, 1};
    case FormatBase::LuminanceAlpha:
        return {v[0], 0, 0, v[3]};
    case FormatBase::Alpha:
        return {0, 0, 0, v[3]};
    default:
        return {v[0], v[1], v[2], v[3]};
    }
}

// The components a group of `format` takes of an external texel, in its order.
int Select(GLenum format, const std::array<float, 4>& e, float out[4]) {
    switch (format) {
    case kRed:
    case kLuminance:
        out[0] = e[0];
        return 1;
    case kGreen:
        out[0] = e[1];
        return 1;
    case GL_BLUE:
        out[0] = e[2];
        return 1;
    case GL_ALPHA:
        out[0] = e[3];
        return 1;
    case kLuminanceAlpha:
        out[0] = e[0];
        out[1] = e[3];
        return 2;
    case kBgr:
    case kBgra:
        out[0] = e[2];
        out[1] = e[1];
        out[2] = e[0];
        out[3] = e[3];
        return format == kBgr ? 3 : 4;
    default: {
        const int n = FormatComponents(format);
        for (int i = 0; i < n; ++i)
            out[i] = e[i];
        return n;
    }
    }
}

std::uint32_t Quantized(float v, int bits, bool isSigned) {
    if (isSigned) {
        const double m = double((std::int64_t{1} << (bits - 1)) - 1);
        const auto c = static_cast<std::int64_t>(std::nearbyint(std::clamp(double(v), -1.0, 1.0) * m));
        return static_cast<std::uint32_t>(c) & (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
    }
    const double m = bits == 32 ? 4294967295.0 : double((1ull << bits) - 1);
    return static_cast<std::uint32_t>(std::nearbyint(std::clamp(double(v), 0.0, 1.0) * m));
}

void WriteElement(unsigned char* at, const unsigned char* bytes, std::size_t n, bool swap) {
    for (std::size_t i = 0; i < n; ++i)
        at[swap ? n - 1 - i : i] = bytes[i];
}

void WriteGroup(unsigned char* at, GLenum type, bool swap, const float* c, int n) {
    if (const PackedType* p = FindPacked(type)) {
        std::uint32_t word = 0;
        int shift = 0;
        if (!p->reversed)
            for (int i = 0; i < p->components; ++i)
                shift += p->widths[i];
        for (int i = 0; i < p->components; ++i) {
            const int w = p->widths[i];
            if (!p->reversed) shift -= w;
            word |= Quantized(c[i], w, (p->signedFields >> i) & 1) << shift;
            if (p->reversed) shift += w;
        }
        unsigned char b[4];
        std::memcpy(b, &word, 4);
        WriteElement(at, b, static_cast<std::size_t>(p->bytes), swap);
        return;
    }
    const std::size_t s = ElementBytes(type);
    for (int i = 0; i < n; ++i) {
        unsigned char b[4];
        if (type == GL_FLOAT) {
            std::memcpy(b, &c[i], 4);
        } else {
            const bool isSigned = type == GL_BYTE || type == GL_SHORT || type == GL_INT;
            const std::uint32_t q = Quantized(c[i], static_cast<int>(8 * s), isSigned);
            std::memcpy(b, &q, 4); // little-endian host: the low bytes first
        }
        WriteElement(at + i * s, b, s, swap);
    }
}

} // namespace

void PackImage(const FormatWord& f, const float* values, int width, int height, int depth,
               GLenum format, GLenum type, const PixelStore& store, void* out) {
    const Layout l = LayoutOf(format, type, width, height, store);
    auto* base = static_cast<unsigned char*>(out) + l.start;
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, values += 4) {
                float c[4];
                const int n = Select(format, AsExternal(f, values), c);
                WriteGroup(base + z * l.imageStride + y * l.rowStride + x * l.group, type,
                           store.swapBytes, c, n);
            }
}

std::vector<unsigned char> EncodeTexels(const FormatWord& f, const float* values,
                                        std::size_t texels) {
    std::vector<unsigned char> bytes(texels * 4);
    auto signed8 = [](float v) {
        return static_cast<unsigned char>(std::lround(std::clamp(v, -1.0f, 1.0f) * 127.0f) + 128);
    };
    auto unsigned8 = [](float v) {
        return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    for (std::size_t i = 0; i < texels; ++i) {
        const float* v = values + 4 * i;
        unsigned char* b = &bytes[4 * i];
        switch (f.code) {
        case TexelCode::Hilo:
        case TexelCode::SignedHilo:
            for (int k = 0; k < 2; ++k) {
                const long u = f.code == TexelCode::Hilo
                                   ? std::lround(std::clamp(v[k], 0.0f, 1.0f) * 65535.0f)
                                   : std::lround(std::clamp(v[k], -1.0f, 1.0f) * 32767.0f) + 32768;
                b[2 * k] = static_cast<unsigned char>(u >> 8);
                b[2 * k + 1] = static_cast<unsigned char>(u & 255);
            }
            break;
        default:
            for (int k = 0; k < 4; ++k)
                b[k] = SignedComponent(f, k) ? signed8(v[k]) : unsigned8(v[k]);
        }
    }
    return bytes;
}

std::array<float, 4> DecodeTexel(TexelCode code, const unsigned char b[4]) {
    std::array<float, 4> s;
    for (int k = 0; k < 4; ++k)
        s[k] = b[k] / 255.0f;
    auto sign = [](float x) { return (x * 255.0f - 128.0f) / 127.0f; };
    auto wide = [&s](int k) { return s[k] * 65280.0f + s[k + 1] * 255.0f; };
    switch (code) {
    case TexelCode::Signed:
        return {sign(s[0]), sign(s[1]), sign(s[2]), sign(s[3])};
    case TexelCode::SignedRgbUnsignedA:
        return {sign(s[0]), sign(s[1]), sign(s[2]), s[3]};
    case TexelCode::Dsdt:
        return {sign(s[0]), sign(s[1]), s[2], s[3]};
    case TexelCode::Hilo:
        return {wide(0) / 65535.0f, wide(2) / 65535.0f, 0, 0};
    case TexelCode::SignedHilo:
        return {(wide(0) - 32768.0f) / 32767.0f, (wide(2) - 32768.0f) / 32767.0f, 0, 0};
    default:
        return s;
    }
}

std::string DecodeText(TexelCode code, const std::string& t) {
    const std::string wide = "vec2(dot(" + t + ".rg, vec2(65280.0, 255.0)), dot(" + t +
                             ".ba, vec2(65280.0, 255.0)))";
    switch (code) {
    case TexelCode::Signed:
        return "(" + t + " * 255.0 - 128.0) / 127.0";
    case TexelCode::SignedRgbUnsignedA:
        return "vec4((" + t + ".rgb * 255.0 - 128.0) / 127.0, " + t + ".a)";
    case TexelCode::Dsdt:
        return "vec4((" + t + ".rg * 255.0 - 128.0) / 127.0, " + t + ".ba)";
    case TexelCode::Hilo:
        return "vec4(" + wide + " / 65535.0, 0.0, 0.0)";
    case TexelCode::SignedHilo:
        return "vec4((" + wide + " - 32768.0) / 32767.0, 0.0, 0.0)";
    default:
        return t;
    }
}

bool FormatSize(const FormatWord& f, GLenum pname, GLint& size) {
    const bool rgb = f.base == FormatBase::Rgba || f.base == FormatBase::Rgb;
    const bool dsdt = f.base == FormatBase::Dsdt || f.base == FormatBase::DsdtMag ||
                      f.base == FormatBase::DsdtMagIntensity;
    bool has;
    switch (pname) {
    case 0x805C: // GL_TEXTURE_RED_SIZE
    case 0x805D: // GL_TEXTURE_GREEN_SIZE
    case 0x805E: // GL_TEXTURE_BLUE_SIZE
        has = rgb;
        break;
    case 0x805F: // GL_TEXTURE_ALPHA_SIZE
        has = f.base == FormatBase::Rgba || f.base == FormatBase::LuminanceAlpha ||
              f.base == FormatBase::Alpha;
        break;
    case 0x8060: // GL_TEXTURE_LUMINANCE_SIZE
        has = f.base == FormatBase::Luminance || f.base == FormatBase::LuminanceAlpha;
        break;
    case 0x8061: // GL_TEXTURE_INTENSITY_SIZE
        has = f.base == FormatBase::Intensity || f.base == FormatBase::DsdtMagIntensity;
        break;
    case kTextureHiSize:
    case kTextureLoSize:
        has = f.base == FormatBase::Hilo;
        break;
    case kTextureDsSize:
    case kTextureDtSize:
        has = dsdt;
        break;
    case kTextureMagSize:
        has = f.base == FormatBase::DsdtMag || f.base == FormatBase::DsdtMagIntensity;
        break;
    default:
        return false;
    }
    size = has ? f.bits : 0;
    return true;
}

} // namespace combiners
