// Truevision TGA reading apart from GL: one pipeline (header, size check, decode) over a reader
// that is either a file or bytes already in memory. True-colour images (types 2 and 10), 24 or
// 32 bits per pixel, rows kept in file order, pixels handed out as R,G,B(,A). The texture tool
// also takes 8-bit grey images (types 3 and 11) for its height maps; the program never does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr std::size_t TgaHeaderSize = 18;
constexpr std::uint8_t TgaUncompressed = 2;
constexpr std::uint8_t TgaRunLength = 10;
constexpr std::uint8_t TgaGrey = 3;
constexpr std::uint8_t TgaGreyRunLength = 11;

// The images a caller takes. The program's textures are true colour only.
enum class TgaKinds { TrueColor, TrueColorOrGrey };

struct TgaHeader {
    std::uint8_t idLength;     // bytes of image ID between the header and the pixel data
    std::uint8_t colorMapType; // 0: none
    std::uint8_t imageType;
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t depth; // bits per pixel
    std::uint8_t descriptor;
};

// Every way a load can end. TgaOutcomeOf gives what the user is told and whether the program
// ends: the file's own faults get a box and the caller carries on; input/output and memory
// errors are the run-time's, which ends the program after its box.
enum class TgaOutcome {
    Ok,
    NoRegularFile,       // nothing of that name, or not a regular file
    NotTrueColor,        // image type other than 2 or 10
    ColorMapped,         // colour-map type other than 0
    UnsupportedDepth,    // depth other than 24 or 32
    ShortData,           // the pixel data ends before the image is full
    ReadBeyondEndOfFile, // fewer than the 18 header bytes
    DiskReadError,
    FileNotFound, // the file went away before it could be opened
    TooManyOpenFiles,
    FileAccessDenied,
    OutOfMemory,
};

// How the file name enters an outcome's text.
enum class TgaNameIn { Nothing, Plain, Quoted };

struct TgaOutcomeInfo {
    const char* before; // the text, or its part before the file name
    TgaNameIn name;
    const char* after;
    const char* caption;
    bool endsProgram; // with exit status 1, after the box
};

const TgaOutcomeInfo& TgaOutcomeOf(TgaOutcome outcome);

// The outcome's text for `fileName`, as the user sees it.
std::string TgaOutcomeText(TgaOutcome outcome, const char* fileName);

// Where the file's bytes come from. `read` supplies `count` bytes from `offset` on and points
// `*bytes` at them: into `buffer` when `copies` is set (a file; the pipeline then always gives a
// buffer of `count` bytes), where they already are otherwise (memory; `buffer` may be null).
// It returns how many bytes it could supply, and sets `*failed` on an input/output error.
// `size` gives the file's size in bytes, false on an input/output error.
struct TgaReader {
    void* context;
    bool copies;
    std::size_t (*read)(void* context, std::uint64_t offset, std::size_t count,
                        std::uint8_t* buffer, const std::uint8_t** bytes, bool* failed);
    bool (*size)(void* context, std::uint64_t* size);
};

struct TgaImage {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    unsigned bytesPerPixel = 0;             // 3: R,G,B; 4: R,G,B,A; 1: grey
    std::unique_ptr<std::uint8_t[]> pixels; // width * height * bytesPerPixel, rows in file order
};

// The pipeline. Two reads: the header, then the pixel data (uncompressed, read straight into
// the image and exchanged there) or the whole rest of the file (run-length). On anything but
// Ok, `image` is left as it was.
TgaOutcome ReadTga(const TgaReader& reader, TgaImage& image, TgaKinds kinds = TgaKinds::TrueColor);

// The pipeline over a whole file held in memory, without copying it.
TgaOutcome DecodeTga(const std::uint8_t* file, std::size_t fileSize, TgaImage& image,
                     TgaKinds kinds = TgaKinds::TrueColor);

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
// test lets the pipeline refuse a lying header before allocating anything. Grey images, where
// `kinds` takes them, must be 8 bits deep.
TgaOutcome CheckTgaHeader(const TgaHeader& header, std::uint64_t dataSize,
                          TgaKinds kinds = TgaKinds::TrueColor);

inline bool TgaIsRunLength(const TgaHeader& header) {
    return header.imageType == TgaRunLength || header.imageType == TgaGreyRunLength;
}

// Copies `pixels` pixels of `bytesPerPixel` (1, 3 or 4) bytes from `source` to `target` with
// the first and third byte of each exchanged (grey ones as they are). `source` may equal
// `target`; no other overlap.
void SwapRedBlue(const std::uint8_t* source, std::uint8_t* target, std::size_t pixels,
                 unsigned bytesPerPixel);

// Decodes run-length packets from `data` until `pixels` pixels are written to `target`,
// exchanging first and third bytes. Packets may run on from one row into the next; pixels of
// a packet beyond the last one are dropped. False if the data ends before the image is full.
bool DecodeTgaRunLength(const std::uint8_t* data, std::size_t dataSize, std::uint8_t* target,
                        std::size_t pixels, unsigned bytesPerPixel);
