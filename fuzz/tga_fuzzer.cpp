// Arbitrary bytes as a TGA file, through the loader's own pipeline twice: once as the program
// reads a file (each read copied into the pipeline's buffers, the pixels then exchanged in
// place) and once from memory as DecodeTga does it. Besides the sanitizers' checks: both must
// end alike, an accepted image must be as large as its header says, and an uncompressed one
// must equal its file bytes with first and third byte exchanged.
#include "textures/TgaDecode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    int reads;
};

// Like a file: the bytes end up in the buffer the pipeline hands over.
std::size_t Copy(void* context, std::uint64_t offset, std::size_t count, std::uint8_t* buffer,
                 const std::uint8_t** bytes, bool*) {
    Input& input = *static_cast<Input*>(context);
    ++input.reads;
    if (!buffer) std::abort();
    const std::size_t at = offset < input.size ? std::size_t(offset) : input.size;
    const std::size_t got = std::min(count, input.size - at);
    std::memcpy(buffer, input.data + at, got);
    *bytes = buffer;
    return got;
}

bool Size(void* context, std::uint64_t* size) {
    *size = static_cast<Input*>(context)->size;
    return true;
}

std::vector<std::uint8_t> Pixels(const TgaImage& image) {
    const std::size_t bytes = std::size_t{image.width} * image.height * image.bytesPerPixel;
    // Reading every byte shows a buffer shorter than the header announced.
    return std::vector<std::uint8_t>(image.pixels.get(), image.pixels.get() + bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{data, size, 0};
    TgaImage asRead;
    const TgaOutcome readOutcome = ReadTga({&input, true, Copy, Size}, asRead);
    if (input.reads > 2) std::abort();

    TgaImage decoded;
    const TgaOutcome outcome = DecodeTga(data, size, decoded);
    if (outcome != readOutcome) std::abort();
    if (outcome != TgaOutcome::Ok) {
        if (decoded.pixels || asRead.pixels) std::abort();
        return 0;
    }

    const TgaHeader header = ReadTgaHeader(data);
    for (const TgaImage* image : {&decoded, &asRead})
        if (image->width != header.width || image->height != header.height ||
            image->bytesPerPixel != TgaBytesPerPixel(header) || !image->pixels)
            std::abort();
    const std::vector<std::uint8_t> pixels = Pixels(decoded);
    if (Pixels(asRead) != pixels) std::abort();
    if (header.imageType == TgaUncompressed) {
        const std::uint8_t* file = data + TgaHeaderSize + header.idLength;
        std::vector<std::uint8_t> expected(file, file + pixels.size());
        for (std::size_t i = 0; i < expected.size(); i += decoded.bytesPerPixel)
            std::swap(expected[i], expected[i + 2]);
        if (expected != pixels) std::abort();
    }
    return 0;
}
