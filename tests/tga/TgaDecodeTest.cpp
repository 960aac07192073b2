// The pure decoder: header checks, byte order, run-length packets, truncation.
#include "tests/tga/TgaFiles.h"
#include "textures/TgaDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

using tgatest::Bytes;
using tgatest::MakeTga;
using tgatest::Repeat;

// Copies the decoded pixels out so they compare as a vector. The product starts as size_t, so
// large dimensions are not multiplied as int; an empty image gives an empty vector.
Bytes Pixels(const TgaImage& image) {
    const std::size_t size = std::size_t{image.width} * image.height * image.bytesPerPixel;
    return Bytes(image.pixels.get(), image.pixels.get() + size);
}

// One single-row image. `data` is what follows the header: bare pixels for type 2, packets for
// type 10. `expected` holds the same pixels with bytes 0 and 2 exchanged and a fourth byte left in
// place.
struct ByteOrderCase {
    const char* name;
    std::uint8_t type;
    std::uint8_t depth;
    std::uint16_t width;
    Bytes data;
    Bytes expected;
};

// A packet's top bit marks a run and its low seven bits hold the count minus one. So 0x01
// announces two literal pixels, while 0x81 announces one stored pixel to be written twice.
TEST(TgaDecode, ExchangesFirstAndThirdByteOfEveryPixel) {
    const ByteOrderCase cases[] = {
        {"raw 24", 2, 24, 2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {"raw 32", 2, 32, 1, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
        {"rle 24 literal", 10, 24, 2, {0x01, 1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {"rle 32 literal", 10, 32, 1, {0x00, 0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
        {"rle 24 run", 10, 24, 2, {0x81, 1, 2, 3}, {3, 2, 1, 3, 2, 1}},
        {"rle 32 run",
         10,
         32,
         2,
         {0x81, 0x10, 0x20, 0x30, 0x40},
         {0x30, 0x20, 0x10, 0x40, 0x30, 0x20, 0x10, 0x40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = MakeTga(c.type, c.depth, c.width, 1, c.data);
        TgaImage image;
        ASSERT_EQ(DecodeTga(file.data(), file.size(), image), TgaOutcome::Ok);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, 1);
        EXPECT_EQ(image.bytesPerPixel, c.depth / 8u);
        EXPECT_EQ(Pixels(image), c.expected);
    }
}

// Each packet is followed by one literal pixel, which shows where the decoder resumed.
TEST(TgaDecode, PacketHeaderEdgeValues) {
    struct Case {
        std::uint8_t header;
        int pixels;
        bool run;
    };
    // The smallest and largest count of each kind: 0x00 and 0x7F are literals of 1 and 128 pixels,
    // 0x80 and 0xFF are runs of 1 and 128.
    for (const Case c : {Case{0x00, 1, false}, Case{0x7F, 128, false}, Case{0x80, 1, true},
                         Case{0xFF, 128, true}}) {
        SCOPED_TRACE(testing::Message() << "packet 0x" << std::hex << int{c.header});
        Bytes data{c.header}, expected;
        // A run stores one pixel whatever its count; a literal stores all of them.
        for (int i = 0; i < (c.run ? 1 : c.pixels); ++i) {
            // Sums above 255 wrap the same way here and in `expected`: for i = 100 the third byte
            // is 300 - 256 = 44 in both.
            const Bytes bgr{std::uint8_t(i), std::uint8_t(i + 100), std::uint8_t(i + 200)};
            data.insert(data.end(), bgr.begin(), bgr.end());
        }
        for (int i = 0; i < c.pixels; ++i) {
            const int source = c.run ? 0 : i;
            expected.insert(expected.end(), {std::uint8_t(source + 200), std::uint8_t(source + 100),
                                             std::uint8_t(source)});
        }
        // Had the packet before it consumed one byte too many or too few, this header would be
        // read from the wrong place and the last pixel would not come out as 9, 8, 7.
        data.insert(data.end(), {0x00, 7, 8, 9});
        expected.insert(expected.end(), {9, 8, 7});
        const Bytes file = MakeTga(10, 24, std::uint16_t(c.pixels + 1), 1, data);
        TgaImage image;
        ASSERT_EQ(DecodeTga(file.data(), file.size(), image), TgaOutcome::Ok);
        EXPECT_EQ(Pixels(image), expected);
    }
}

// Packets count pixels through the whole image and pay no heed to row ends, so a decoder that
// restarted at each row would fail here.
TEST(TgaDecode, RunsContinueAcrossRows) {
    // 3 x 2: a run of four fills row 0 and the start of row 1, a literal pair ends row 1.
    const Bytes file = MakeTga(10, 24, 3, 2, {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9});
    TgaImage image;
    ASSERT_EQ(DecodeTga(file.data(), file.size(), image), TgaOutcome::Ok);
    EXPECT_EQ(Pixels(image), (Bytes{3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7}));

    // One run fills both rows. The image from the first decode is reused, so this also shows that
    // a second success replaces the earlier size and pixels.
    const Bytes square = MakeTga(10, 24, 2, 2, {0x83, 0xB0, 0xB1, 0xB2});
    ASSERT_EQ(DecodeTga(square.data(), square.size(), image), TgaOutcome::Ok);
    EXPECT_EQ(Pixels(image), Repeat({0xB2, 0xB1, 0xB0}, 4));
}

TEST(TgaDecode, AcceptsWhatHoldsTheImageAndIgnoresTheRest) {
    // Surplus is cut off, not refused: 0x83 announces four pixels where the image takes two, and
    // 0x03 announces four literals where only the one that is needed is present. In the ID cases
    // the last argument equals the number of 0xEE bytes to skip.
    const struct {
        const char* name;
        Bytes file;
        Bytes expected;
    } cases[] = {
        {"empty raw", MakeTga(2, 24, 0, 5, {}), {}},
        {"empty run-length", MakeTga(10, 32, 7, 0, {}), {}},
        {"raw with bytes after the image", MakeTga(2, 24, 1, 1, {1, 2, 3, 4, 5}), {3, 2, 1}},
        {"run past the last pixel", MakeTga(10, 24, 2, 1, {0x83, 1, 2, 3}), {3, 2, 1, 3, 2, 1}},
        {"literal past the last pixel, surplus absent",
         MakeTga(10, 24, 1, 1, {0x03, 1, 2, 3}),
         {3, 2, 1}},
        {"ID field skipped, raw", MakeTga(2, 24, 1, 1, {0xEE, 0xEE, 1, 2, 3}, 2), {3, 2, 1}},
        {"ID field skipped, run-length",
         MakeTga(10, 24, 2, 1, {0xEE, 0x81, 1, 2, 3}, 1),
         {3, 2, 1, 3, 2, 1}},
        // 129 pixels take at least two packets: a run of 128 and a run of 1.
        {"smallest encoding", MakeTga(10, 24, 129, 1, {0xFF, 1, 2, 3, 0x80, 1, 2, 3}),
         Repeat({3, 2, 1}, 129)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TgaImage image;
        ASSERT_EQ(DecodeTga(c.file.data(), c.file.size(), image), TgaOutcome::Ok);
        // An image without pixels still gets a non-null buffer, so null pixels can stand for a
        // refusal alone.
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_EQ(Pixels(image), c.expected);
    }
}

// Files with two faults fix the order of the checks: image type first, then colour map, then
// depth, then the amount of data. Swapping two checks would change which outcome, and so which
// message, such a file gets.
TEST(TgaDecode, RefusesInTheOrderOfItsChecks) {
    // An empty image is the bare 18-byte header; removing one byte makes the longest file that is
    // still too short to have one.
    Bytes header17 = MakeTga(2, 24, 0, 0, {});
    header17.pop_back();
    // The 65535 x 65535 cases need 17179344900 bytes raw, which does not fit in 32 bits, and at
    // least 33553409 packets of 5 bytes run-length encoded. For 300 pixels three packets of 4
    // bytes are the minimum; the case has those 12 bytes but covers only 128 + 128 + 1 = 257
    // pixels, so a length check alone would let it through.
    const struct {
        const char* name;
        Bytes file;
        TgaOutcome outcome;
    } cases[] = {
        {"17 bytes", header17, TgaOutcome::ReadBeyondEndOfFile},
        {"colour-mapped type", MakeTga(1, 8, 1, 1, {0}, 0, 1), TgaOutcome::NotTrueColor},
        {"greyscale", MakeTga(3, 8, 1, 1, {0}), TgaOutcome::NotTrueColor},
        {"no image", MakeTga(0, 24, 0, 0, {}), TgaOutcome::NotTrueColor},
        {"run-length greyscale", MakeTga(11, 24, 1, 1, {0x80, 0}), TgaOutcome::NotTrueColor},
        {"type before depth", MakeTga(9, 16, 1, 1, {0, 0}), TgaOutcome::NotTrueColor},
        {"colour map with true colour", MakeTga(2, 24, 1, 1, {1, 2, 3}, 0, 1),
         TgaOutcome::ColorMapped},
        {"colour map before depth", MakeTga(10, 8, 1, 1, {0x80, 0}, 0, 1), TgaOutcome::ColorMapped},
        {"16 bit", MakeTga(2, 16, 1, 1, {0, 0}), TgaOutcome::UnsupportedDepth},
        {"8 bit", MakeTga(2, 8, 1, 1, {0}), TgaOutcome::UnsupportedDepth},
        {"15 bit run-length", MakeTga(10, 15, 1, 1, {0x80, 0, 0}), TgaOutcome::UnsupportedDepth},
        {"depth before size", MakeTga(2, 16, 65535, 65535, {}), TgaOutcome::UnsupportedDepth},
        {"raw one byte short", MakeTga(2, 32, 2, 1, {1, 2, 3, 4, 5, 6, 7}), TgaOutcome::ShortData},
        {"raw ID field eats the data", MakeTga(2, 24, 1, 1, {1, 2, 3}, 1), TgaOutcome::ShortData},
        {"ID field longer than the file", MakeTga(2, 24, 0, 0, {1, 2}, 3), TgaOutcome::ShortData},
        {"raw header announcing 65535 x 65535", MakeTga(2, 32, 65535, 65535, Bytes(64, 1)),
         TgaOutcome::ShortData},
        {"run-length header announcing 65535 x 65535",
         MakeTga(10, 32, 65535, 65535, Bytes(4096, 0xFF)), TgaOutcome::ShortData},
        {"fewer bytes than the smallest encoding",
         MakeTga(10, 24, 129, 1, {0xFF, 1, 2, 3, 0x80, 1, 2}), TgaOutcome::ShortData},
        {"data ends before the image is full", MakeTga(10, 24, 2, 1, {0x80, 1, 2, 3, 0x80, 4, 5}),
         TgaOutcome::ShortData},
        {"runs end before the image is full",
         MakeTga(10, 24, 300, 1, {0xFF, 1, 2, 3, 0xFF, 1, 2, 3, 0x80, 1, 2, 3}),
         TgaOutcome::ShortData},
        {"literal packet cut short", MakeTga(10, 32, 3, 1, {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         TgaOutcome::ShortData},
        {"run pixel cut short", MakeTga(10, 32, 2, 1, {0x00, 1, 2, 3, 4, 0x80, 1, 2, 3}),
         TgaOutcome::ShortData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TgaImage image;
        // 77 is a marker: a refused file must leave the caller's image as it was, with no
        // half-written size and no buffer.
        image.width = 77;
        EXPECT_EQ(DecodeTga(c.file.data(), c.file.size(), image), c.outcome);
        EXPECT_EQ(image.width, 77);
        EXPECT_EQ(image.pixels, nullptr);
    }
}

// A file that copies each read into the pipeline's buffer, as the loader's does, and can be
// made to fail: its size, or one of its reads, or to shrink after its size was taken.
struct ScriptedFile {
    Bytes bytes;
    // Counted over the reads of one object; -1 matches none, so no read fails.
    int failRead; // the read (0, 1, ...) that fails
    bool failSize;
    // The length that reads after the first one see. SIZE_MAX exceeds any file, so the default
    // means no shrinking.
    std::size_t shrinkTo;
    std::vector<std::pair<std::uint64_t, std::size_t>> reads{}; // offset, count

    explicit ScriptedFile(Bytes file, int failingRead = -1, bool sizeFails = false,
                          std::size_t shrinksTo = SIZE_MAX)
        : bytes(std::move(file)), failRead(failingRead), failSize(sizeFails), shrinkTo(shrinksTo) {}

    // Serves one read and logs it. A failure is told apart from a short read by `failed`: the
    // former returns 0 with the flag set, the latter returns fewer bytes than asked for and leaves
    // the flag alone.
    static std::size_t Read(void* context, std::uint64_t offset, std::size_t count,
                            std::uint8_t* buffer, const std::uint8_t** bytes, bool* failed) {
        auto& file = *static_cast<ScriptedFile*>(context);
        EXPECT_NE(buffer, nullptr);
        // Logged before the failure check, so the index of the current read is the log's size
        // minus one.
        file.reads.emplace_back(offset, count);
        *bytes = buffer;
        if (int(file.reads.size()) - 1 == file.failRead) {
            *failed = true;
            return 0;
        }
        // The first read, the header, sees the whole file, and only later ones see the shrunk
        // length.
        const std::size_t size =
            file.reads.size() > 1 ? std::min(file.shrinkTo, file.bytes.size()) : file.bytes.size();
        // The comparison comes first because size - offset is unsigned and would wrap to a huge
        // count past the end.
        const std::size_t got = offset < size ? std::min<std::size_t>(count, size - offset) : 0;
        std::copy_n(file.bytes.begin() + std::ptrdiff_t(offset), got, buffer);
        return got;
    }
    // Reports the full length even when shrinkTo is smaller; that mismatch is what the shrinking
    // cases rely on.
    static bool Size(void* context, std::uint64_t* size) {
        auto& file = *static_cast<ScriptedFile*>(context);
        *size = file.bytes.size();
        return !file.failSize;
    }
    // Passes this object as the context that Read and Size cast back, so both work on the same log
    // and settings.
    TgaOutcome Load(TgaImage& image) { return ReadTga({this, true, Read, Size}, image); }
};

// Raw data has a known length, so the read starts past the header and ID at 18 + 1 = 19, asks for
// 2 x 3 = 6 bytes and leaves the trailing 0xDD alone. The length of packets is not known
// beforehand, so that read starts at 18 and takes everything: one ID byte and five packet bytes.
TEST(TgaDecode, AFileIsReadInTwoPiecesStraightIntoTheBuffers) {
    const struct {
        const char* name;
        Bytes file;
        std::uint64_t dataOffset;
        std::size_t dataCount;
        Bytes expected;
    } cases[] = {
        {"raw with ID field",
         MakeTga(2, 24, 2, 1, {0xEE, 1, 2, 3, 4, 5, 6, 0xDD}, 1),
         19,
         6,
         {3, 2, 1, 6, 5, 4}},
        {"run-length with ID field: the whole rest",
         MakeTga(10, 32, 2, 1, {0xEE, 0x81, 1, 2, 3, 4}, 1),
         18,
         6,
         {3, 2, 1, 4, 3, 2, 1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFile file(c.file);
        TgaImage image;
        ASSERT_EQ(file.Load(image), TgaOutcome::Ok);
        EXPECT_EQ(Pixels(image), c.expected);
        using Read = std::pair<std::uint64_t, std::size_t>;
        // Comparing the whole log also rules out extra, repeated or reordered reads.
        EXPECT_EQ(file.reads, (std::vector<Read>{{0, 18}, {c.dataOffset, c.dataCount}}));
    }
}

TEST(TgaDecode, InputOutputErrorsOfTheFileAreTheRunTimes) {
    const Bytes raw = MakeTga(2, 24, 1, 1, {1, 2, 3});
    const Bytes runLength = MakeTga(10, 24, 2, 1, {0x81, 1, 2, 3});
    // The raw file has 21 bytes and the run-length one 22. Shrunk to 20 and 21, each loses its
    // last byte, so the second read comes back short without an error and gives ShortData rather
    // than DiskReadError.
    const struct {
        const char* name;
        ScriptedFile file;
        TgaOutcome outcome;
    } cases[] = {
        {"header read fails", ScriptedFile(raw, 0), TgaOutcome::DiskReadError},
        {"size unknown", ScriptedFile(raw, -1, true), TgaOutcome::DiskReadError},
        {"raw data read fails", ScriptedFile(raw, 1), TgaOutcome::DiskReadError},
        {"run-length data read fails", ScriptedFile(runLength, 1), TgaOutcome::DiskReadError},
        {"raw shrinks after its size was taken", ScriptedFile(raw, -1, false, 20),
         TgaOutcome::ShortData},
        {"run-length shrinks after its size was taken", ScriptedFile(runLength, -1, false, 21),
         TgaOutcome::ShortData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Load appends to the log and needs a mutable object, hence the copy of the const case.
        ScriptedFile file = c.file;
        TgaImage image;
        EXPECT_EQ(file.Load(image), c.outcome);
        EXPECT_EQ(image.pixels, nullptr);
    }
}

// The texts as the user reads them, with the caption and whether the program then ends; the
// loader's tests show each box being raised.
TEST(TgaDecode, EachOutcomeHasItsTextCaptionAndEnd) {
    // Outcomes that let the program go on name the file in their text; those that end it do not,
    // and share the caption "Application Error". The space in "a b.tga" shows that the name is
    // inserted unchanged.
    const struct {
        TgaOutcome outcome;
        const char* text;
        const char* caption;
        bool ends;
    } cases[] = {
        {TgaOutcome::NoRegularFile, "File not found  - a b.tga", "TGA Texture", false},
        {TgaOutcome::NotTrueColor, "Couldn't load \"a b.tga\". Only 24 and 32bit TGA supported.",
         "TGA File Error", false},
        {TgaOutcome::ColorMapped, "Couldn't load \"a b.tga\". Colormapped TGA files not supported.",
         "TGA File Error", false},
        {TgaOutcome::UnsupportedDepth,
         "Couldn't load \"a b.tga\". Only 24 and 32 bit TGA files supported.", "TGA File Error",
         false},
        {TgaOutcome::ShortData, "Couldn't read file \"a b.tga\".", "TGA File Error", false},
        {TgaOutcome::ReadBeyondEndOfFile, "Read beyond end of file", "Application Error", true},
        {TgaOutcome::DiskReadError, "Disk read error", "Application Error", true},
        {TgaOutcome::FileNotFound, "File not found", "Application Error", true},
        {TgaOutcome::TooManyOpenFiles, "Too many open files", "Application Error", true},
        {TgaOutcome::FileAccessDenied, "File access denied", "Application Error", true},
        {TgaOutcome::OutOfMemory, "Out of memory", "Application Error", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TgaOutcomeText(c.outcome, "a b.tga"), c.text);
        EXPECT_STREQ(TgaOutcomeOf(c.outcome).caption, c.caption);
        EXPECT_EQ(TgaOutcomeOf(c.outcome).endsProgram, c.ends);
    }
    EXPECT_FALSE(TgaOutcomeOf(TgaOutcome::Ok).endsProgram);
}

// The vector loops cover blocks of 8 or 16 pixels and a scalar tail; compare every length
// against a plain exchange, in place and into a separate buffer with guard bytes around it.
TEST(TgaDecode, SwapRedBlueMatchesAPlainExchangeForEveryLength) {
    // A fixed seed repeats the same bytes on each run, so a failing length can be reproduced.
    std::mt19937 random(1);
    for (unsigned bytesPerPixel : {3u, 4u}) {
        // Starts at zero pixels, where nothing may be written, and goes far enough for several
        // 16-pixel blocks followed by every possible tail.
        for (std::size_t pixels = 0; pixels <= 200; ++pixels) {
            SCOPED_TRACE(testing::Message() << bytesPerPixel << " bytes, " << pixels << " pixels");
            const std::size_t size = pixels * bytesPerPixel;
            Bytes source(size);
            for (auto& byte : source)
                byte = std::uint8_t(random());
            Bytes expected = source;
            for (std::size_t i = 0; i < size; i += bytesPerPixel)
                std::swap(expected[i], expected[i + 2]);

            // The output starts 32 bytes in, leaving 32 guard bytes on each side, so a vector
            // store that reaches past either end alters an 0xA5.
            Bytes target(size + 64, 0xA5);
            SwapRedBlue(source.data(), target.data() + 32, pixels, bytesPerPixel);
            EXPECT_EQ(Bytes(target.begin() + 32, target.end() - 32), expected);
            EXPECT_EQ(Bytes(target.begin(), target.begin() + 32), Bytes(32, 0xA5));
            EXPECT_EQ(Bytes(target.end() - 32, target.end()), Bytes(32, 0xA5));

            // With source and target the same, a loop that stores a block before loading bytes it
            // still needs would read its own output.
            Bytes inPlace = source;
            SwapRedBlue(inPlace.data(), inPlace.data(), pixels, bytesPerPixel);
            EXPECT_EQ(inPlace, expected);
        }
    }
}

// Random mixes of runs and literals of every length, checked against the pixels the
// generator meant; the output sits between guard bytes.
TEST(TgaDecode, RandomPacketStreamsDecodeToTheirPixels) {
    std::mt19937 random(2);
    for (unsigned bytesPerPixel : {3u, 4u}) {
        for (int round = 0; round < 300; ++round) {
            const std::size_t pixels = random() % 2000;
            Bytes data, expected;
            // Whole packets are added until the image is full, so the last one may announce more
            // pixels than remain.
            while (expected.size() < pixels * bytesPerPixel) {
                // The limit is either 128 or 20, which mixes long packets with many short ones.
                const unsigned count = 1 + random() % (random() % 2 ? 128 : 20);
                const bool run = random() % 2;
                // A run of 5 gets 0x80 | 4 = 0x84, a literal of 20 gets 0x13.
                data.push_back(std::uint8_t((run ? 0x80 : 0) | (count - 1)));
                for (unsigned i = 0; i < (run ? 1 : count); ++i) {
                    Bytes pixel(bytesPerPixel);
                    for (auto& byte : pixel)
                        byte = std::uint8_t(random());
                    data.insert(data.end(), pixel.begin(), pixel.end());
                    // Exchanged only after the stored copy went into `data`, so `data` keeps file
                    // order and `expected` holds the decoder's order.
                    std::swap(pixel[0], pixel[2]);
                    for (unsigned k = 0; k < (run ? count : 1); ++k)
                        expected.insert(expected.end(), pixel.begin(), pixel.end());
                }
            }
            // Drops the last packet's surplus: packets of 8 and 5 for a 10-pixel image leave 3
            // pixels too many. `data` keeps them, so the decoder has to stop by itself, and the
            // guard bytes show whether it did.
            expected.resize(pixels * bytesPerPixel);
            SCOPED_TRACE(testing::Message() << bytesPerPixel << " bytes, round " << round);

            Bytes target(expected.size() + 64, 0x5A);
            ASSERT_TRUE(DecodeTgaRunLength(data.data(), data.size(), target.data() + 32, pixels,
                                           bytesPerPixel));
            ASSERT_EQ(Bytes(target.begin() + 32, target.end() - 32), expected);
            ASSERT_EQ(Bytes(target.begin(), target.begin() + 32), Bytes(32, 0x5A));
            ASSERT_EQ(Bytes(target.end() - 32, target.end()), Bytes(32, 0x5A));
        }
    }
}

} // namespace
