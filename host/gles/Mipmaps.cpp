#include "host/gles/Mipmaps.h"

#include <algorithm>
#include <cmath>

namespace gles {

int NearestPowerOfTwo(int side) {
    if (side < 1) return 0;
    int power = 1;
    while (side > 1) {
        // A side that shrinks to 3 has both top bits set and rounds up; others round down. So 5
        // goes 5, 2, 1 and gives 4, while 6 goes 6, 3 and gives 8.
        if (side == 3) return power * 4;
        side >>= 1;
        power *= 2;
    }
    return power;
}

void LevelZeroSize(int width, int height, int maxSize, int& outWidth, int& outHeight) {
    outWidth = NearestPowerOfTwo(width);
    outHeight = NearestPowerOfTwo(height);
    // Both sides are halved together to keep the proportions: 4096 x 1024 with a limit of 2048
    // becomes 2048 x 512. A side already at 1 stays there.
    while ((outWidth > maxSize || outHeight > maxSize) && (outWidth > 1 || outHeight > 1)) {
        outWidth = std::max(1, outWidth / 2);
        outHeight = std::max(1, outHeight / 2);
    }
}

LevelImage HalveImage(const LevelImage& level, int c) {
    LevelImage next;
    next.width = std::max(1, level.width / 2);
    next.height = std::max(1, level.height / 2);
    next.pixels.resize(static_cast<std::size_t>(next.width) * next.height * c);
    // A side of 1 has no neighbour to average with, so its step is 0 and the pixel pairs with
    // itself.
    const int stepX = level.width > 1 ? c : 0;
    const int stepY = level.height > 1 ? level.width * c : 0;
    const bool square = stepX && stepY;
    for (int y = 0; y < next.height; ++y)
        for (int x = 0; x < next.width; ++x) {
            const std::uint8_t* p =
                level.pixels.data() + (static_cast<std::size_t>(y * (stepY ? 2 : 1)) * level.width +
                                       static_cast<std::size_t>(x * (stepX ? 2 : 1))) *
                                          c;
            std::uint8_t* q =
                next.pixels.data() + (static_cast<std::size_t>(y) * next.width + x) * c;
            for (int k = 0; k < c; ++k) {
                // Four pixels are averaged with rounding, two with truncation: 1, 2, 2, 2 gives 9
                // / 4 = 2, but 1 and 2 in a single row or column give 3 / 2 = 1.
                if (square)
                    q[k] = static_cast<std::uint8_t>(
                        (p[k] + p[k + stepX] + p[k + stepY] + p[k + stepX + stepY] + 2) / 4);
                else
                    q[k] = static_cast<std::uint8_t>((p[k] + p[k + stepX + stepY]) / 2);
            }
        }
    return next;
}

void ScaleImage(const std::uint8_t* in, int inWidth, int inHeight, int inRowBytes, int c,
                std::uint8_t* out, int outWidth, int outHeight) {
    if (inWidth == 2 * outWidth && inHeight == 2 * outHeight) {
        // Exactly half: the rounded 2 x 2 box filter of the level halving.
        LevelImage level;
        level.width = inWidth;
        level.height = inHeight;
        level.pixels.resize(static_cast<std::size_t>(inWidth) * inHeight * c);
        // Copied row by row to drop the padding, which HalveImage does not expect.
        for (int y = 0; y < inHeight; ++y)
            std::copy_n(in + static_cast<std::size_t>(y) * inRowBytes,
                        static_cast<std::size_t>(inWidth) * c,
                        level.pixels.data() + static_cast<std::size_t>(y) * inWidth * c);
        const LevelImage half = HalveImage(level, c);
        std::copy(half.pixels.begin(), half.pixels.end(), out);
        return;
    }
    // Each output pixel is the mean of the input area it covers, weighted by overlap. From 3
    // pixels to 2 the scale is 1.5, so the first output takes all of pixel 0 and half of pixel 1,
    // divided by 1.5.
    const double scaleX = static_cast<double>(inWidth) / outWidth;
    const double scaleY = static_cast<double>(inHeight) / outHeight;
    const double area = scaleX * scaleY;
    for (int oy = 0; oy < outHeight; ++oy) {
        const double y0 = oy * scaleY, y1 = (oy + 1) * scaleY;
        for (int ox = 0; ox < outWidth; ++ox) {
            const double x0 = ox * scaleX, x1 = (ox + 1) * scaleX;
            // Room for four components, so c may be at most 4.
            double total[4] = {};
            // The check against inHeight keeps the last row inside the image should y1 be rounded
            // a little past it.
            for (int iy = static_cast<int>(y0); iy < inHeight && iy < y1; ++iy) {
                const double wy = std::min<double>(iy + 1, y1) - std::max<double>(iy, y0);
                for (int ix = static_cast<int>(x0); ix < inWidth && ix < x1; ++ix) {
                    const double w = wy * (std::min<double>(ix + 1, x1) - std::max<double>(ix, x0));
                    const std::uint8_t* p = in + static_cast<std::size_t>(iy) * inRowBytes +
                                            static_cast<std::size_t>(ix) * c;
                    for (int k = 0; k < c; ++k)
                        total[k] += p[k] * w;
                }
            }
            std::uint8_t* q = out + (static_cast<std::size_t>(oy) * outWidth + ox) * c;
            // GLU truncates the mean.
            for (int k = 0; k < c; ++k)
                q[k] = static_cast<std::uint8_t>(std::clamp(total[k] / area, 0.0, 255.0));
        }
    }
}

std::vector<LevelImage> BuildMipmapChain(const std::uint8_t* pixels, int width, int height,
                                         int rowBytes, int c, int maxSize) {
    std::vector<LevelImage> levels;
    LevelImage level;
    LevelZeroSize(width, height, maxSize, level.width, level.height);
    if (level.width < 1 || level.height < 1) return levels;
    if (level.width == width && level.height == height) {
        // The caller's rows as they are, tightly packed (one pass: nothing cleared first).
        const std::size_t row = static_cast<std::size_t>(width) * c;
        level.pixels.reserve(row * height);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* from = pixels + static_cast<std::size_t>(y) * rowBytes;
            level.pixels.insert(level.pixels.end(), from, from + row);
        }
    } else {
        level.pixels.resize(static_cast<std::size_t>(level.width) * level.height * c);
        ScaleImage(pixels, width, height, rowBytes, c, level.pixels.data(), level.width,
                   level.height);
    }
    levels.push_back(std::move(level));
    while (levels.back().width > 1 || levels.back().height > 1)
        levels.push_back(HalveImage(levels.back(), c));
    return levels;
}

} // namespace gles
