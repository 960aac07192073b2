// Truevision TGA decoding apart from files and GL: bytes in, R,G,B(,A) pixels out. True-colour
// images only (types 2 and 10), 24 or 32 bits per pixel, rows kept in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr std::size_t TgaHeaderSize = 18;
constexpr std::uint8_t TgaUncompressed = 2;
constexpr std::uint8_t TgaRunLength = 10;

struct TgaHeader {
    std::uint8_t idLength;     // bytes of image ID between the header and the pixel data
    std::uint8_t colorMapType; // 0: none
    std::uint8_t imageType;
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t depth; // bits per pixel
    std::uint8_t descriptor;
};

enum class TgaStatus {
    Ok,
    ShortHeader,      // fewer than the 18 header bytes
    NotTrueColor,     // image type other than 2 or 10
    ColorMapped,      // colour-map type other than 0
    UnsupportedDepth, // depth other than 24 or 32
    ShortData,        // the pixel data ends before the image is full
    OutOfMemory,
};

// Decodes the 18 little-endian header bytes at `bytes`.
TgaHeader ReadTgaHeader(const std::uint8_t* bytes);

inline unsigned TgaBytesPerPixel(const TgaHeader& header) {
    return header.depth / 8u;
}
inline std::uint64_t TgaPixelCount(const TgaHeader& header) {
    return std::uint64_t{header.width} * header.height;
}
inline std::uint64_t TgaImageSize(const TgaHeader& header) {
    return TgaPixelCount(header) * TgaBytesPerPixel(header);
}

// The header's checks in order (image type, colour map, depth), then whether `dataSize`, the
// bytes after the header, can hold the ID field and the image at all: an uncompressed image
// needs all its bytes, a run-length one at least one full run packet per 128 pixels. That last
// test lets a caller refuse a lying header before allocating anything.
TgaStatus CheckTgaHeader(const TgaHeader& header, std::uint64_t dataSize);

// Copies `pixels` pixels of `bytesPerPixel` (3 or 4) bytes from `source` to `target` with
// the first and third byte of each exchanged. `source` may equal `target`; no other overlap.
void SwapRedBlue(const std::uint8_t* source, std::uint8_t* target, std::size_t pixels,
                 unsigned bytesPerPixel);

// Decodes run-length packets from `data` until `pixels` pixels are written to `target`,
// exchanging first and third bytes. Packets may run on from one row into the next; pixels of
// a packet beyond the last one are dropped. False if the data ends before the image is full.
bool DecodeTgaRunLength(const std::uint8_t* data, std::size_t dataSize, std::uint8_t* target,
                        std::size_t pixels, unsigned bytesPerPixel);

struct TgaImage {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    unsigned bytesPerPixel = 0;             // 3: R,G,B; 4: R,G,B,A
    std::unique_ptr<std::uint8_t[]> pixels; // width * height * bytesPerPixel, rows in file order
};

// Decodes a whole TGA file held in memory. On anything but Ok, `image` is left as it was.
TgaStatus DecodeTga(const std::uint8_t* file, std::size_t fileSize, TgaImage& image);
