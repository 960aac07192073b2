// Arbitrary bytes as a TGA file. Besides the sanitizers' checks: an accepted image must be as
// large as its header says, and an uncompressed one must equal its file bytes exchanged in
// place, as the loader does it.
#include "textures/TgaDecode.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TgaImage image;
    const TgaStatus status = DecodeTga(data, size, image);
    if (status != TgaStatus::Ok) {
        if (image.pixels) std::abort();
        return 0;
    }
    const TgaHeader header = ReadTgaHeader(data);
    if (image.width != header.width || image.height != header.height ||
        image.bytesPerPixel != TgaBytesPerPixel(header) || !image.pixels)
        std::abort();
    const std::size_t bytes = std::size_t{image.width} * image.height * image.bytesPerPixel;
    // Reading every byte shows a buffer shorter than the header announced.
    const std::vector<std::uint8_t> pixels(image.pixels.get(), image.pixels.get() + bytes);
    if (header.imageType == TgaUncompressed) {
        const std::uint8_t* file = data + TgaHeaderSize + header.idLength;
        std::vector<std::uint8_t> inPlace(file, file + bytes);
        SwapRedBlue(inPlace.data(), inPlace.data(), bytes / image.bytesPerPixel,
                    image.bytesPerPixel);
        if (inPlace != pixels) std::abort();
    }
    return 0;
}
