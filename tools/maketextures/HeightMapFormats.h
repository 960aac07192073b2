// What the height-map decoders share: the size checks and the luminance of a pixel. PNG and
// JPEG come from ImageCodecs.cpp (libpng and libjpeg), or ImageCodecsWic.cpp on Windows.
#pragma once

#include "HeightMap.h"

// Why a declared size of `width` x `height` is refused (no pixels, a side over
// MaxHeightMapSide, more than `maxPixels`), or an empty string.
std::string CheckDeclaredSize(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels);

// `out` sized for an accepted width and height.
void StartLuminance(Luminance& out, std::uint32_t width, std::uint32_t height);

// The luminance of 16-bit samples: grey as it is, colour weighted as the eye sees it.
inline float GreyLuminance(unsigned grey) {
    return float(grey / 65535.0);
}
inline float ColourLuminance(unsigned red, unsigned green, unsigned blue) {
    return GreyLuminance((77 * red + 150 * green + 29 * blue) >> 8);
}

// The signatures that tell the formats apart.
bool IsPng(const std::uint8_t* data, std::size_t size);
bool IsJpeg(const std::uint8_t* data, std::size_t size);

// Each as DecodeHeightMap, for a file of that format; on failure `out` may hold anything.
std::string DecodePng(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                      Luminance& out);
std::string DecodeJpeg(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                       Luminance& out);
