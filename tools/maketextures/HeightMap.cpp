/*
 * Turns the bytes of an image file into a map of luminance values, or into a sentence saying why
 * the file is refused. DecodeHeightMap picks a decoder by the leading bytes and gives it a
 * temporary map, which replaces the caller's only on success. An empty string means success
 * throughout, so a refusal is handed up as it is. The TGA path is worked out here, while the size
 * check and the map's allocation also serve the PNG and JPEG decoders.
 */
#include "HeightMap.h"

#include "HeightMapFormats.h"
#include "textures/TgaDecode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

std::string Size(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// TGA has no signature: whatever is neither PNG nor JPEG must pass the TGA header's checks,
// which the program's own loader makes, extended to the 8-bit grey images height maps often are.
std::string DecodeTgaLuminance(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                               Luminance& out) {
    // Must come before the header is read and before the subtraction below, which is unsigned and
    // would wrap to a huge count for a shorter file.
    if (size < TgaHeaderSize)
        return "too short for a PNG, JPEG or TGA image (" + std::to_string(size) + " bytes)";
    const TgaHeader header = ReadTgaHeader(data);
    switch (CheckTgaHeader(header, size - TgaHeaderSize, TgaKinds::TrueColorOrGrey)) {
    case TgaOutcome::Ok:
        break;
    case TgaOutcome::NotTrueColor:
        return "not a PNG or JPEG image, nor a TGA image of a type the tool reads (2, 3, 10 or "
               "11; this one says " +
               std::to_string(header.imageType) + ")";
    case TgaOutcome::ColorMapped:
        return "a colour-mapped TGA image; the tool reads true-colour and grey ones";
    case TgaOutcome::UnsupportedDepth:
        return "a TGA image of " + std::to_string(header.depth) +
               " bits per pixel; the tool reads 8-bit grey and 24- or 32-bit colour ones";
    default:
        return "a TGA image of " + Size(header.width, header.height) +
               " whose pixel data ends early (the file has " + std::to_string(size) + " bytes)";
    }
    // Asked before DecodeTga runs, so an oversized picture is turned away before its pixels are
    // unpacked.
    if (std::string refused = CheckDeclaredSize(header.width, header.height, maxPixels);
        !refused.empty())
        return refused;

    TgaImage image;
    switch (DecodeTga(data, size, image, TgaKinds::TrueColorOrGrey)) {
    case TgaOutcome::Ok:
        break;
    // Thrown so that it ends in the same handler in DecodeHeightMap as a failed allocation of the
    // map itself.
    case TgaOutcome::OutOfMemory:
        throw std::bad_alloc();
    default:
        // Only the run-length packets are left to fall short once the header has passed.
        return "a TGA image of " + Size(header.width, header.height) +
               " whose run-length data ends before the image is full";
    }

    StartLuminance(out, image.width, image.height);
    // Rows run bottom up unless the descriptor says top down, and columns left to right unless
    // it says right to left.
    const bool topDown = (header.descriptor & 0x20) != 0;
    const bool rightToLeft = (header.descriptor & 0x10) != 0;
    const unsigned channels = image.bytesPerPixel;
    // The map is filled top row first. With 4 rows stored bottom up, row 0 reads stored row 3;
    // with 4 columns stored right to left, the first pixel read goes to column 3.
    for (int row = 0; row < out.height; ++row) {
        const std::uint8_t* p =
            &image.pixels[std::size_t(topDown ? row : out.height - 1 - row) * out.width * channels];
        float* target = &out.values[std::size_t(row) * out.width];
        for (int col = 0; col < out.width; ++col, p += channels) {
            // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535,
            // hence exactly 1.0.
            const float value = channels == 1
                                    ? GreyLuminance(p[0] * 257u)
                                    : ColourLuminance(p[0] * 257u, p[1] * 257u, p[2] * 257u);
            target[rightToLeft ? out.width - 1 - col : col] = value;
        }
    }
    return {};
}

} // namespace

std::string CheckDeclaredSize(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
    if (width == 0 || height == 0) return "it is " + Size(width, height) + ", an empty image";
    // The sides are tested first, so the product is at most 65535 * 65535 and cannot overflow 64
    // bits.
    if (width > MaxHeightMapSide || height > MaxHeightMapSide || width * height > maxPixels)
        return "it is " + Size(width, height) + "; the tool takes at most " +
               std::to_string(maxPixels) + " pixels and " + std::to_string(MaxHeightMapSide) +
               " on a side";
    return {};
}

// Expects a size CheckDeclaredSize has accepted: sides up to 65535 fit an int. Values left from an
// earlier use of the map are overwritten with zeros.
void StartLuminance(Luminance& out, std::uint32_t width, std::uint32_t height) {
    out.width = int(width);
    out.height = int(height);
    out.values.assign(std::size_t(width) * height, 0.0f);
}

bool IsPng(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= sizeof signature && std::memcmp(data, signature, sizeof signature) == 0;
}

bool IsJpeg(const std::uint8_t* data, std::size_t size) {
    // A start-of-image marker and the first marker after it.
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// Both library decoders may throw as well as return a reason; running out of memory becomes a
// reason here, and other exceptions pass through.
std::string DecodeHeightMap(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                            Luminance& out) {
    Luminance decoded;
    std::string refused;
    try {
        if (IsPng(data, size))
            refused = DecodePng(data, size, maxPixels, decoded);
        else if (IsJpeg(data, size))
            refused = DecodeJpeg(data, size, maxPixels, decoded);
        else
            refused = DecodeTgaLuminance(data, size, maxPixels, decoded);
    } catch (const std::bad_alloc&) {
        refused = "out of memory";
    }
    if (!refused.empty()) {
        // One line, whatever a library put into its message.
        std::replace_if(
            refused.begin(), refused.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        return refused;
    }
    // Reached only with a complete map, so a decoder that failed halfway never touches the
    // caller's.
    out = std::move(decoded);
    return {};
}
