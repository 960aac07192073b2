/*
 * Decodes true-colour TGA data, and 8 bit grey where the caller allows it, into tightly packed
 * pixels with red first and rows in file order. ReadTga drives the work through reader callbacks:
 * it parses the header, checks it against the file size, allocates the image, then either swaps
 * plain pixels into place or expands run-length packets. DecodeTga follows the same path over a
 * memory block, whose reader hands out pointers instead of copying. The caller's image is filled
 * only after everything has succeeded; failures come back as a TgaOutcome, whose texts stand in
 * one table.
 */
#include "textures/TgaDecode.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Going through memcpy allows any address; pixel data of three bytes each is rarely aligned to a
// word.
void Store64(std::uint8_t* p, std::uint64_t value) {
    std::memcpy(p, &value, sizeof value);
}
std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
void Store32(std::uint8_t* p, std::uint32_t value) {
    std::memcpy(p, &value, sizeof value);
}

// Tells whether a 64-bit byte count can be held in size_t. The comparison is compiled only where
// size_t is narrower, since elsewhere every value fits.
bool FitsInMemory(std::uint64_t bytes) {
    if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t))
        return bytes <= std::numeric_limits<std::size_t>::max();
    return true;
}

// B,G,R,A as a little-endian word becomes R,G,B,A.
std::uint32_t SwapWord(std::uint32_t bgra) {
    // Green and alpha stay where they are while red and blue trade places: bytes 10 20 30 40 (hex)
    // load as 0x40302010 and become 0x40102030, which is stored as 30 20 10 40.
    return (bgra & 0xFF00FF00u) | ((bgra >> 16) & 0xFFu) | ((bgra & 0xFFu) << 16);
}

// Source and target must be the same buffer or not overlap at all; with a shifted overlap a store
// could overwrite pixels that are still to be read.
void SwapPixels24(const std::uint8_t* source, std::uint8_t* target, std::size_t pixels) {
#if defined(__SSE2__)
    // Sixteen pixels fill three vectors exactly, so a block never depends on its neighbours
    // and the same loop works in place. Byte i of a block takes byte i + 2, i or i - 2 by i % 3.
    struct Masks {
        alignas(16) std::uint8_t fromNext[48];
        alignas(16) std::uint8_t keep[48];
        alignas(16) std::uint8_t fromPrevious[48];
    };
    // The masks are computed at compile time. For each byte position exactly one of the three is
    // 0xFF, so the masked values can simply be joined with OR.
    static constexpr Masks masks = [] {
        Masks m{};
        for (int i = 0; i < 48; ++i) {
            m.fromNext[i] = i % 3 == 0 ? 0xFF : 0;
            m.keep[i] = i % 3 == 1 ? 0xFF : 0;
            m.fromPrevious[i] = i % 3 == 2 ? 0xFF : 0;
        }
        return m;
    }();
    const auto mask = [](const std::uint8_t* bytes, int vector) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes) + vector);
    };
    const __m128i next0 = mask(masks.fromNext, 0), next1 = mask(masks.fromNext, 1),
                  next2 = mask(masks.fromNext, 2);
    const __m128i keep0 = mask(masks.keep, 0), keep1 = mask(masks.keep, 1),
                  keep2 = mask(masks.keep, 2);
    const __m128i prev0 = mask(masks.fromPrevious, 0), prev1 = mask(masks.fromPrevious, 1),
                  prev2 = mask(masks.fromPrevious, 2);
    for (; pixels >= 16; pixels -= 16, source += 48, target += 48) {
        // All three vectors are loaded before the first store, which is what lets source and
        // target be the same block.
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
        // The up vectors are the 48-byte block moved by two, so position i holds byte i + 2. The
        // last two bytes of up0 are the first two of v1. The zeros shifted into the end of up2
        // fall on positions 46 and 47, which the fromNext mask drops.
        const __m128i up0 = _mm_or_si128(_mm_srli_si128(v0, 2), _mm_slli_si128(v1, 14));
        const __m128i up1 = _mm_or_si128(_mm_srli_si128(v1, 2), _mm_slli_si128(v2, 14));
        const __m128i up2 = _mm_srli_si128(v2, 2);
        // The down vectors are the opposite move, position i holding byte i - 2. The two zeros at
        // the start of down0 are masked out in the same way.
        const __m128i down0 = _mm_slli_si128(v0, 2);
        const __m128i down1 = _mm_or_si128(_mm_slli_si128(v1, 2), _mm_srli_si128(v0, 14));
        const __m128i down2 = _mm_or_si128(_mm_slli_si128(v2, 2), _mm_srli_si128(v1, 14));
        const auto pick = [](__m128i up, __m128i next, __m128i v, __m128i keep, __m128i down,
                             __m128i prev) {
            return _mm_or_si128(_mm_or_si128(_mm_and_si128(up, next), _mm_and_si128(v, keep)),
                                _mm_and_si128(down, prev));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target),
                         pick(up0, next0, v0, keep0, down0, prev0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16),
                         pick(up1, next1, v1, keep1, down1, prev1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 32),
                         pick(up2, next2, v2, keep2, down2, prev2));
    }
#endif
    // Handles the up to 15 pixels left by the vector loop, or all of them without SSE2. Blue is
    // saved first because in place target[0] overwrites it.
    for (; pixels > 0; --pixels, source += 3, target += 3) {
        const std::uint8_t blue = source[0];
        target[0] = source[2];
        target[1] = source[1];
        target[2] = blue;
    }
}

void SwapPixels32(const std::uint8_t* source, std::uint8_t* target, std::size_t pixels) {
#if defined(__SSE2__)
    // The same exchange as SwapWord, on four pixels per vector. After each 16-bit shift a mask
    // removes the green or alpha byte that moved along with the wanted one.
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0x000000FF);
    const __m128i high = _mm_set1_epi32(0x00FF0000);
    const auto swap = [&](__m128i v) {
        return _mm_or_si128(_mm_and_si128(v, keep),
                            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                         _mm_and_si128(_mm_slli_epi32(v, 16), high)));
    };
    for (; pixels >= 8; pixels -= 8, source += 32, target += 32) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), swap(v0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16), swap(v1));
    }
#endif
    for (; pixels > 0; --pixels, source += 4, target += 4)
        Store32(target, SwapWord(Load32(source)));
}

// Writes one R,G,B pixel `count` times. Sixteen pixels are three 64-bit words repeated twice.
void FillPixels24(const std::uint8_t* rgb, std::uint8_t* target, std::size_t count) {
    // The three colour bytes sit in the low 24 bits. The shifted copies below repeat them, and
    // bits pushed past 64 are simply lost: in w0 the third copy keeps only its r and g.
    const std::uint64_t t = rgb[0] | (std::uint64_t{rgb[1]} << 8) | (std::uint64_t{rgb[2]} << 16);
    const std::uint64_t w0 = t | t << 24 | t << 48;                // r g b r g b r g
    const std::uint64_t w1 = t >> 16 | t << 8 | t << 32 | t << 56; // b r g b r g b r
    const std::uint64_t w2 = t >> 8 | t << 16 | t << 40;           // g b r g b r g b
#if defined(__SSE2__)
    if (count >= 16) {
        // _mm_set_epi64x takes the high half first, so memory receives w0 w1, w2 w0, w1 w2: the
        // three words in turn, twice over.
        const __m128i v0 = _mm_set_epi64x(static_cast<long long>(w1), static_cast<long long>(w0));
        const __m128i v1 = _mm_set_epi64x(static_cast<long long>(w0), static_cast<long long>(w2));
        const __m128i v2 = _mm_set_epi64x(static_cast<long long>(w2), static_cast<long long>(w1));
        for (; count >= 16; count -= 16, target += 48) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target), v0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16), v1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 32), v2);
        }
    }
#endif
    // The words are little-endian byte sequences; the tail is the head of the next one.
    const std::uint64_t words[3] = {w0, w1, w2};
    // The vector loop stops on a whole pixel, so the remainder starts with red again and therefore
    // with w0. Five pixels are 15 bytes: all of w0, then the first 7 bytes of w1.
    std::size_t bytes = count * 3;
    int word = 0;
    for (; bytes >= 8; bytes -= 8, target += 8, word = word == 2 ? 0 : word + 1)
        Store64(target, words[word]);
    std::memcpy(target, &words[word], bytes);
}

// The colour is expected in target order already, with red in the lowest byte; the run-length
// decoder swaps it once before the fill.
void FillPixels32(std::uint32_t rgba, std::uint8_t* target, std::size_t count) {
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int>(rgba));
    for (; count >= 8; count -= 8, target += 32) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16), v);
    }
#endif
    for (; count > 0; --count, target += 4)
        Store32(target, rgba);
}

// Expands packets until the wanted number of pixels is written, and returns false if the data ends
// first. Bytes left over after the last pixel are ignored. Both pointers move on by exactly what
// each packet used and produced.
template <unsigned BytesPerPixel>
bool DecodeRunLength(const std::uint8_t* data, const std::uint8_t* end, std::uint8_t* target,
                     std::size_t pixels) {
    while (pixels > 0) {
        if (data == end) return false;
        const unsigned packet = *data++;
        // The low seven bits hold the count less one and the top bit marks a run: 0x83 repeats the
        // next pixel 4 times, 0x02 is followed by 3 separate pixels.
        std::size_t count = (packet & 0x7Fu) + 1;
        // A packet may claim more pixels than the image still needs. Cutting it here keeps the
        // writes inside the target, and a raw packet then needs only the shortened number of
        // source bytes.
        if (count > pixels) count = pixels;
        if (packet & 0x80u) {
            if (static_cast<std::size_t>(end - data) < BytesPerPixel) return false;
            if constexpr (BytesPerPixel == 1) {
                std::memset(target, *data, count);
            } else if constexpr (BytesPerPixel == 3) {
                const std::uint8_t rgb[3] = {data[2], data[1], data[0]};
                FillPixels24(rgb, target, count);
            } else {
                FillPixels32(SwapWord(Load32(data)), target, count);
            }
            data += BytesPerPixel;
        } else {
            const std::size_t bytes = count * BytesPerPixel;
            // Comparing with the bytes left, rather than advancing data first, never forms a
            // pointer beyond the end.
            if (static_cast<std::size_t>(end - data) < bytes) return false;
            if constexpr (BytesPerPixel == 1)
                std::memcpy(target, data, count);
            else if constexpr (BytesPerPixel == 3)
                SwapPixels24(data, target, count);
            else
                SwapPixels32(data, target, count);
            data += bytes;
        }
        target += count * BytesPerPixel;
        pixels -= count;
    }
    return true;
}

constexpr const char* FileError = "TGA File Error";
constexpr const char* RunTime = "Application Error";

// In the order of TgaOutcome.
constexpr TgaOutcomeInfo Outcomes[] = {
    {"", TgaNameIn::Nothing, "", "", false},
    {"File not found  - ", TgaNameIn::Plain, "", "TGA Texture", false},
    {"Couldn't load ", TgaNameIn::Quoted, ". Only 24 and 32bit TGA supported.", FileError, false},
    {"Couldn't load ", TgaNameIn::Quoted, ". Colormapped TGA files not supported.", FileError,
     false},
    {"Couldn't load ", TgaNameIn::Quoted, ". Only 24 and 32 bit TGA files supported.", FileError,
     false},
    {"Couldn't read file ", TgaNameIn::Quoted, ".", FileError, false},
    {"Read beyond end of file", TgaNameIn::Nothing, "", RunTime, true},
    {"Disk read error", TgaNameIn::Nothing, "", RunTime, true},
    {"File not found", TgaNameIn::Nothing, "", RunTime, true},
    {"Too many open files", TgaNameIn::Nothing, "", RunTime, true},
    {"File access denied", TgaNameIn::Nothing, "", RunTime, true},
    {"Out of memory", TgaNameIn::Nothing, "", RunTime, true},
};
// Catches an outcome added without its table row. It checks the number of rows only, so their
// order still has to be kept by hand.
static_assert(std::size(Outcomes) == static_cast<std::size_t>(TgaOutcome::OutOfMemory) + 1);

} // namespace

// The enum value is the row index, so the outcome must be one of the named values.
const TgaOutcomeInfo& TgaOutcomeOf(TgaOutcome outcome) {
    return Outcomes[static_cast<std::size_t>(outcome)];
}

// Joins the row's text around the file name, as in: Couldn't read file "base.tga". A row that
// names nothing never touches fileName.
std::string TgaOutcomeText(TgaOutcome outcome, const char* fileName) {
    const TgaOutcomeInfo& info = TgaOutcomeOf(outcome);
    std::string text = info.before;
    if (info.name == TgaNameIn::Quoted) text += '"';
    if (info.name != TgaNameIn::Nothing) text += fileName;
    if (info.name == TgaNameIn::Quoted) text += '"';
    return text + info.after;
}

// Needs at least 18 readable bytes. The colour map specification and the image origin, bytes 3 to
// 11, are skipped.
TgaHeader ReadTgaHeader(const std::uint8_t* bytes) {
    const auto word = [bytes](int at) {
        // Words are stored low byte first, whatever the host's order: 00 02 (hex) gives 512.
        return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
    };
    TgaHeader header{};
    header.idLength = bytes[0];
    header.colorMapType = bytes[1];
    header.imageType = bytes[2];
    header.width = word(12);
    header.height = word(14);
    header.depth = bytes[16];
    header.descriptor = bytes[17];
    return header;
}

// The checks run in order of type, colour map, depth and size, so a file with several problems
// reports the first of them.
TgaOutcome CheckTgaHeader(const TgaHeader& header, std::uint64_t dataSize, TgaKinds kinds) {
    const bool grey = kinds == TgaKinds::TrueColorOrGrey &&
                      (header.imageType == TgaGrey || header.imageType == TgaGreyRunLength);
    if (header.imageType != TgaUncompressed && header.imageType != TgaRunLength && !grey)
        return TgaOutcome::NotTrueColor;
    if (header.colorMapType != 0) return TgaOutcome::ColorMapped;
    if (grey ? header.depth != 8 : header.depth != 24 && header.depth != 32)
        return TgaOutcome::UnsupportedDepth;
    const std::uint64_t pixels = TgaPixelCount(header);
    const std::uint64_t bytesPerPixel = TgaBytesPerPixel(header);
    // For run-length data this is the best case, one run packet for every 128 pixels. A 256 x 256
    // image at 24 bits needs at least 512 packets of 4 bytes, or 2048 bytes. Passing is therefore
    // no proof that the data suffices; the decoder still checks each packet.
    const std::uint64_t smallest = !TgaIsRunLength(header)
                                       ? pixels * bytesPerPixel
                                       : (pixels + 127) / 128 * (1 + bytesPerPixel);
    // The ID length is compared first, because the unsigned subtraction would wrap around on a
    // smaller dataSize.
    if (dataSize < header.idLength || dataSize - header.idLength < smallest)
        return TgaOutcome::ShortData;
    return TgaOutcome::Ok;
}

void SwapRedBlue(const std::uint8_t* source, std::uint8_t* target, std::size_t pixels,
                 unsigned bytesPerPixel) {
    if (bytesPerPixel == 1) {
        // Grey pixels have nothing to swap. The test avoids a memcpy onto itself, which is
        // undefined for overlapping ranges.
        if (source != target) std::memcpy(target, source, pixels);
    } else if (bytesPerPixel == 3) {
        SwapPixels24(source, target, pixels);
    } else {
        SwapPixels32(source, target, pixels);
    }
}

bool DecodeTgaRunLength(const std::uint8_t* data, std::size_t dataSize, std::uint8_t* target,
                        std::size_t pixels, unsigned bytesPerPixel) {
    // Turns the run-time pixel size into a template argument, so the packet loop has no size test
    // per pixel; any value other than 1 and 3 is treated as 4.
    switch (bytesPerPixel) {
    case 1:
        return DecodeRunLength<1>(data, data + dataSize, target, pixels);
    case 3:
        return DecodeRunLength<3>(data, data + dataSize, target, pixels);
    default:
        return DecodeRunLength<4>(data, data + dataSize, target, pixels);
    }
}

// The reader reports where the bytes are through its bytes argument, which may or may not be the
// buffer passed in, so the code below reads through that pointer.
TgaOutcome ReadTga(const TgaReader& reader, TgaImage& image, TgaKinds kinds) {
    std::uint8_t headerBytes[TgaHeaderSize];
    const std::uint8_t* bytes = nullptr;
    bool failed = false;
    if (reader.read(reader.context, 0, TgaHeaderSize, headerBytes, &bytes, &failed) !=
        TgaHeaderSize)
        return failed ? TgaOutcome::DiskReadError : TgaOutcome::ReadBeyondEndOfFile;
    const TgaHeader header = ReadTgaHeader(bytes);

    std::uint64_t fileSize = 0;
    if (!reader.size(reader.context, &fileSize)) return TgaOutcome::DiskReadError;
    // Keeps the subtraction from wrapping if the reported size is smaller than the header just
    // read.
    const std::uint64_t dataSize = fileSize > TgaHeaderSize ? fileSize - TgaHeaderSize : 0;
    if (const TgaOutcome outcome = CheckTgaHeader(header, dataSize, kinds);
        outcome != TgaOutcome::Ok)
        return outcome;

    const std::uint64_t imageSize = TgaImageSize(header);
    if (!FitsInMemory(imageSize)) return TgaOutcome::OutOfMemory;
    // The nothrow form turns a failed allocation into an outcome instead of an exception.
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[imageSize]);
    if (!pixels) return TgaOutcome::OutOfMemory;
    // The image fits in memory, so its pixel count does too.
    const std::size_t count = static_cast<std::size_t>(TgaPixelCount(header));
    const unsigned bytesPerPixel = TgaBytesPerPixel(header);

    if (!TgaIsRunLength(header)) {
        const std::size_t size = static_cast<std::size_t>(imageSize);
        const std::size_t got = reader.read(reader.context, TgaHeaderSize + header.idLength, size,
                                            pixels.get(), &bytes, &failed);
        if (failed) return TgaOutcome::DiskReadError;
        if (got != size) return TgaOutcome::ShortData;
        // With a copying reader, bytes is the image buffer and the swap happens in place; with the
        // memory reader it points into the file, and the swap also does the copying.
        SwapRedBlue(bytes, pixels.get(), count, bytesPerPixel);
    } else {
        // The whole rest of the file in one piece, ID field included.
        if (!FitsInMemory(dataSize)) return TgaOutcome::OutOfMemory;
        const std::size_t size = static_cast<std::size_t>(dataSize);
        std::unique_ptr<std::uint8_t[]> data;
        // A reader that does not copy gets a null buffer, so the packed data is not held in memory
        // twice.
        if (reader.copies) {
            data.reset(new (std::nothrow) std::uint8_t[size]);
            if (!data) return TgaOutcome::OutOfMemory;
        }
        const std::size_t got =
            reader.read(reader.context, TgaHeaderSize, size, data.get(), &bytes, &failed);
        if (failed) return TgaOutcome::DiskReadError;
        if (got != size) return TgaOutcome::ShortData;
        // The size check has made sure the ID field is there.
        if (!DecodeTgaRunLength(bytes + header.idLength, size - header.idLength, pixels.get(),
                                count, bytesPerPixel))
            return TgaOutcome::ShortData;
    }

    // Nothing below can fail, so an unsuccessful read leaves the caller's image untouched.
    image.width = header.width;
    image.height = header.height;
    image.bytesPerPixel = bytesPerPixel;
    image.pixels = std::move(pixels);
    return TgaOutcome::Ok;
}

namespace {

// A view of the caller's block; it owns nothing, so the block must outlive the decoding.
struct Memory {
    const std::uint8_t* file;
    std::size_t size;
};

std::size_t ReadMemory(void* context, std::uint64_t offset, std::size_t count, std::uint8_t*,
                       const std::uint8_t** bytes, bool*) {
    const Memory& memory = *static_cast<const Memory*>(context);
    // An offset past the end becomes the end itself, so the remaining size cannot wrap and the
    // read returns 0 bytes, which ReadTga sees as a short read.
    const std::size_t at = offset < memory.size ? static_cast<std::size_t>(offset) : memory.size;
    *bytes = memory.file + at;
    return std::min(count, memory.size - at);
}

bool MemorySize(void* context, std::uint64_t* size) {
    *size = static_cast<const Memory*>(context)->size;
    return true;
}

} // namespace

TgaOutcome DecodeTga(const std::uint8_t* file, std::size_t fileSize, TgaImage& image,
                     TgaKinds kinds) {
    // The view lives on this stack frame, which is enough because ReadTga finishes with it before
    // returning. The decoded image has its own buffer, so the file block may be freed afterwards.
    Memory memory{file, fileSize};
    return ReadTga({&memory, false, ReadMemory, MemorySize}, image, kinds);
}
