// gluBuild2DMipmaps's image work, on the CPU: the level-0 size GLU picks, its rescaling of
// images whose sides are not powers of two, and the box filter that halves each level.
#pragma once

#include <cstdint>
#include <vector>

namespace gles {

struct LevelImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // rows tightly packed, `components` bytes per pixel
};

// GLU's rounding of one side to a power of two: down, unless the side is at least 1.5 times
// that power (3 -> 4, 5 -> 4, 6 -> 8). 0 for a side below 1.
int NearestPowerOfTwo(int side);

// Level 0 of the chain: both sides rounded, then halved together until neither exceeds
// maxSize (the largest texture the driver takes).
void LevelZeroSize(int width, int height, int maxSize, int& outWidth, int& outHeight);

// Resamples by averaging the area each output pixel covers (exactly the 2 x 2 box filter when
// the image halves).
void ScaleImage(const std::uint8_t* in, int inWidth, int inHeight, int inRowBytes, int components,
                std::uint8_t* out, int outWidth, int outHeight);

// The next level: each side halved (a side of 1 stays 1), each pixel the rounded mean of the
// 2 x 2 (or 2 x 1) block above it.
LevelImage HalveImage(const LevelImage& level, int components);

// Every level from level 0 down to 1 x 1.
std::vector<LevelImage> BuildMipmapChain(const std::uint8_t* pixels, int width, int height,
                                         int rowBytes, int components, int maxSize);

} // namespace gles
