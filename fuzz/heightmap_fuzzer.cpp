// Arbitrary bytes as a height-map file, through the texture tool's own decoding: PNG, JPEG or
// TGA by content, then the size checks and the luminance. Besides the sanitizers' checks: a
// refusal is one line and leaves the map as it was; an accepted map is within the cap, holds
// as many values as its size says, each in 0 ... 1; the same bytes decode to the same map.
#include "HeightMap.h"

#include <cstdlib>
#include <string>

namespace {

// Smaller than the tool's, so that runs stay fast; the checks are the same whatever the cap.
constexpr std::uint64_t FuzzPixels = 1 << 18;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Luminance map;
    map.width = -1;
    const std::string refused = DecodeHeightMap(data, size, FuzzPixels, map);
    if (!refused.empty()) {
        if (refused.find('\n') != std::string::npos || map.width != -1 || !map.values.empty())
            std::abort();
        return 0;
    }
    if (map.width <= 0 || map.height <= 0 ||
        std::uint64_t(map.width) * std::uint64_t(map.height) > FuzzPixels ||
        map.values.size() != std::size_t(map.width) * std::size_t(map.height))
        std::abort();
    for (const float v : map.values)
        if (!(v >= 0.0f && v <= 1.0f)) std::abort();

    Luminance again;
    if (!DecodeHeightMap(data, size, FuzzPixels, again).empty() || again.width != map.width ||
        again.height != map.height || again.values != map.values)
        std::abort();
    return 0;
}
