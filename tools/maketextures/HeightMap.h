// Height and gloss maps: the bytes of a PNG, JPEG or TGA file to the luminance of its pixels.
// Every declared size is checked against the file and against a pixel cap before anything is
// allocated for the image, and only pixels the file really holds end up in the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The demo's textures were made for GPUs that took at most 4096 x 4096 texels, and the tool
// needs about 16 bytes per pixel on the way from height map to normal map, so this bounds a run
// at a few hundred megabytes. Any shape within it is taken (8192 x 2048 too).
constexpr std::uint64_t MaxHeightMapPixels = 4096 * 4096;
// A TGA file stores each side in 16 bits.
constexpr std::uint32_t MaxHeightMapSide = 65535;
// Even an uncompressed 16-bit RGBA PNG of the largest map stays well below this.
constexpr std::uint64_t MaxHeightMapFileBytes = 256u << 20;

// Luminance 0 ... 1 of every pixel, rows top first.
struct Luminance {
    int width = 0;
    int height = 0;
    std::vector<float> values;
};

// Decodes a whole file held in memory, its format told by its content (PNG and JPEG by their
// signatures, anything else is taken for a TGA). Returns an empty string and fills `out`, or
// the reason for refusing the file (one line, without the file's name) and leaves `out` as it
// was. `maxPixels` is the cap on width * height.
std::string DecodeHeightMap(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                            Luminance& out);
