// Runs the built maketextures in temporary folders and reads back what it wrote with a TGA
// reader of its own. Input images in other formats are made with libpng and libjpeg.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include <cstdio> // before jpeglib.h, which needs FILE
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The build passes the path of the program under test as a macro.
const std::string Tool = MAKETEXTURES_PATH;

// A file that is missing or cannot be opened reads as an empty string, with no error of its own.
// ReadTga turns that into a failure through its check of the size.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Inside single quotes the shell treats no character as special except the quote itself. That one
// is written by closing the string, adding an escaped quote and opening it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The status stays -1 unless the command exited normally, so a crash cannot be taken for the
// tool's 0 or 2.
struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs the tool with `args` through the shell from `cwd`, after the shell commands `before`; its
// output goes to files in `scratch`.
RunResult RunTool(const std::string& args, const fs::path& cwd, const fs::path& scratch,
                  const std::string& before = "") {
    // The tests pass their root folder as the scratch folder. The two captures thus lie beside the
    // output folder, not in it, and do not show up when its contents are listed.
    const fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    // Everything runs in one shell, so limits and traps set by `before` also hold for the tool.
    // `args` goes in as it is: a caller has to quote paths in it. The redirections belong to the
    // tool's command only.
    const std::string command = "cd " + Quote(cwd) + " && " + before + Quote(Tool) + " " + args +
                                " >" + Quote(out) + " 2>" + Quote(err);
    const int raw = std::system(command.c_str());
    RunResult result;
    // WEXITSTATUS has a meaning only after a normal exit, hence the test first.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadText(out);
    result.err = ReadText(err);
    return result;
}

// A decoded TGA: header fields as stored, pixels as R, G, B (, A) in file row order.
struct Tga {
    // The -1 defaults keep a header that was never read from passing as valid zeros in
    // ExpectHeader. The zero width and height make loops over such an image empty.
    int idLength = -1, colourMapType = -1, imageType = -1, width = 0, height = 0, depth = 0,
        descriptor = -1;
    size_t fileSize = 0;
    // Set for type 10 when a packet starts in one row and ends in another. The tool's output is
    // expected not to have such packets, although ReadTga decodes them.
    bool packetCrossedRow = false;
    std::vector<std::uint8_t> pixels;

    int Channels() const { return depth / 8; }
    // There is no range check, so row, column and a complete decode are up to the caller. With 32
    // columns and 4 channels, row 1, column 2 starts at (32 + 2) * 4 = 136.
    const std::uint8_t* At(int row, int col) const {
        return &pixels[(size_t(row) * width + col) * Channels()];
    }
    // Normal component in -1 ... 1 of channel `ch`.
    double Normal(int row, int col, int ch) const { return At(row, col)[ch] / 255.0 * 2 - 1; }
};

// Decodes image types 2 and 10 at 24 or 32 bits; any structural fault fails the calling test.
Tga ReadTga(const fs::path& file) {
    const std::string bytes = ReadText(file);
    Tga tga;
    tga.fileSize = bytes.size();
    EXPECT_GE(bytes.size(), 18u) << file;
    // EXPECT_GE records the failure but does not return, so this line keeps the header reads below
    // within the string.
    if (bytes.size() < 18) return tga;
    // The cast through uint8_t comes first because char may be signed: 0xE0 would otherwise become
    // -32.
    auto byte = [&](size_t i) { return int(std::uint8_t(bytes[i])); };
    tga.idLength = byte(0);
    tga.colourMapType = byte(1);
    tga.imageType = byte(2);
    // Sizes are stored low byte first, so the bytes 0x00, 0x01 give 256.
    tga.width = byte(12) | byte(13) << 8;
    tga.height = byte(14) | byte(15) << 8;
    tga.depth = byte(16);
    tga.descriptor = byte(17);
    const int bpp = tga.depth / 8;
    EXPECT_TRUE(bpp == 3 || bpp == 4) << file;
    EXPECT_TRUE(tga.imageType == 2 || tga.imageType == 10) << file;
    // Returns the header without pixels for a type or depth the loop cannot decode. Like the check
    // of the size, it is needed because the expectations above do not stop the function.
    if ((bpp != 3 && bpp != 4) || (tga.imageType != 2 && tga.imageType != 10)) return tga;

    const size_t count = size_t(tga.width) * tga.height;
    // `at` is the offset of the next unread byte. It starts after the header and the ID field and
    // must arrive exactly at the end of the file.
    size_t at = 18 + size_t(tga.idLength);
    // Turns B, G, R into R, G, B and leaves `at` where it is. The caller moves on, which lets a
    // run read the same stored pixel again and again.
    auto putPixel = [&] {
        tga.pixels.push_back(std::uint8_t(bytes[at + 2]));
        tga.pixels.push_back(std::uint8_t(bytes[at + 1]));
        tga.pixels.push_back(std::uint8_t(bytes[at]));
        if (bpp == 4) tga.pixels.push_back(std::uint8_t(bytes[at + 3]));
    };
    size_t done = 0;
    // Type 2 passes through here as packets of one literal pixel without a packet byte, so both
    // types share the bounds check and the copying.
    while (done < count) {
        size_t n = 1;
        bool run = false;
        if (tga.imageType == 10) {
            if (at >= bytes.size()) break;
            const int h = byte(at++);
            // The high bit marks a run and the low seven bits hold the count less one: 0x83 is a
            // run of 4, 0x03 four literal pixels.
            run = h >= 128;
            n = size_t(h & 0x7f) + 1;
            // Compares the rows of the packet's first and last pixel. At width 64, a packet of 8
            // starting at pixel 60 ends at 67, so the rows are 0 and 1. The width cannot be 0
            // here, as the loop would not have been entered.
            if (done / tga.width != (done + n - 1) / tga.width) tga.packetCrossedRow = true;
        }
        // Checked before copying, since putPixel does not look at the size. A run stores one pixel
        // whatever its length, a literal packet all n. Breaking off leaves `done` short of
        // `count`, which the expectation after the loop reports.
        if (done + n > count || at + (run ? 1 : n) * bpp > bytes.size()) break;
        for (size_t i = 0; i < n; ++i) {
            putPixel();
            if (!run) at += bpp;
        }
        // A run's single pixel is skipped only after all its copies are made.
        if (run) at += bpp;
        done += n;
    }
    EXPECT_EQ(done, count) << file << ": pixel data ends early or a packet runs past the image";
    EXPECT_EQ(at, bytes.size()) << file << ": bytes left over after the image";
    return tga;
}

// Uncompressed 24-bit grey TGA, first row on top, as an input image for the tool.
void WriteGreyTga(const fs::path& file, int width, int height,
                  const std::function<int(int row, int col)>& value);

// A PNG of `channels` samples per pixel (1 grey, 3 R, G, B) at `depth` bits from `sample`;
// a palette of 256 greys for `palette` (the sample is the index).
struct PngLayout {
    // The defaults describe 8-bit grey. PngBytes derives the bytes per sample as depth / 8, so
    // depth has to be 8 or 16, and a palette image needs one channel of 8 bits for its index.
    int width, height, channels = 1, depth = 8;
    bool interlaced = false, palette = false;
};
std::string PngBytes(const PngLayout& layout,
                     const std::function<unsigned(int row, int col, int ch)>& sample) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands each piece of output to this function, which appends it to `bytes` through the
    // pointer registered beside it. The string must therefore outlive the writing.
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, std::size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
        },
        nullptr);
    // A palette takes precedence over the number of channels.
    const int type = layout.palette         ? PNG_COLOR_TYPE_PALETTE
                     : layout.channels == 3 ? PNG_COLOR_TYPE_RGB
                                            : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, layout.width, layout.height, layout.depth, type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color greys[256];
    for (int i = 0; i < 256; ++i)
        greys[i] = {png_byte(i), png_byte(i), png_byte(i)};
    // The palette is part of what png_write_info writes, so it has to be set before that call.
    // Entry i is the grey i, which makes an index equal to its luminance.
    if (layout.palette) png_set_PLTE(png, info, greys, 256);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    const int bytesPerSample = layout.depth / 8;
    std::vector<std::vector<png_byte>> rows(layout.height);
    for (int r = 0; r < layout.height; ++r) {
        rows[r].resize(std::size_t(layout.width) * layout.channels * bytesPerSample);
        for (int c = 0; c < layout.width; ++c)
            for (int ch = 0; ch < layout.channels; ++ch) {
                const unsigned v = sample(r, c, ch);
                png_byte* p = &rows[r][(std::size_t(c) * layout.channels + ch) * bytesPerSample];
                // PNG stores 16-bit samples high byte first: 0x1234 becomes 0x12, 0x34. For 8 bits
                // only the low byte is written.
                if (bytesPerSample == 2) *p++ = png_byte(v >> 8);
                *p = png_byte(v);
            }
    }
    // png_write_image takes one pointer per row and makes the passes of an interlaced image
    // itself. The pointers are collected once the rows have their final size, because a later
    // resize could move the data.
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// A JPEG at quality 100 of grey or R, G, B samples.
std::string JpegBytes(int width, int height, int channels, bool progressive,
                      const std::function<unsigned(int row, int col, int ch)>& sample) {
    // libjpeg keeps a pointer to the error manager, so both live in this function until the
    // compressor is destroyed.
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one, enlarges it as needed and leaves it to the
    // caller, who frees it below.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = channels;
    info.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on the input colour space and would overwrite later settings. They
    // therefore come after the first and before the quality and the progressive scans.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * channels);
    // jpeg_write_scanlines advances next_scanline, so the loop has no counter of its own and asks
    // for the samples of the row that is due.
    while (info.next_scanline < info.image_height) {
        for (int c = 0; c < width; ++c)
            for (int ch = 0; ch < channels; ++ch)
                row[std::size_t(c) * channels + ch] =
                    JSAMPLE(sample(int(info.next_scanline), c, ch));
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer and its size are final only after jpeg_finish_compress. Destroying the compressor
    // does not free the buffer, so it can still be copied here.
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// A TGA header and whatever follows it; `descriptor` 0x20 puts the first row on top.
std::string TgaBytes(int type, int width, int height, int depth, int descriptor,
                     const std::string& data) {
    // The bytes not set below stay 0, which means no ID field and no colour map. Data and header
    // need not agree, which the tests with broken files make use of.
    std::string bytes(18, '\0');
    bytes[2] = char(type);
    // Low byte first: the width 6412, or 0x190C, is stored as 0x0C, 0x19.
    bytes[12] = char(width & 0xff);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xff);
    bytes[15] = char(height >> 8);
    bytes[16] = char(depth);
    bytes[17] = char(descriptor);
    return bytes + data;
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Clamps instead of wrapping: 260 is stored as 255, not as 4. With three equal bytes per pixel the
// channel order does not matter, and the luminance is the value itself.
void WriteGreyTga(const fs::path& file, int width, int height,
                  const std::function<int(int row, int col)>& value) {
    std::string pixels;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            pixels.append(3, char(std::clamp(value(r, c), 0, 255)));
    WriteFile(file, TgaBytes(2, width, height, 24, 0x20, pixels));
}

// Maps -1 to 0 and 1 to 255. Zero lands on 127.5, which lround takes away from zero to 128.
std::uint8_t Encode(double n) {
    return std::uint8_t(std::lround((n + 1) / 2 * 255));
}

// Gives each test a folder of its own with `in` for input images and `out` for results. Make runs
// the tool from `in`, so tests name inputs without a path, and the pair it wrote is read back with
// Base and Bump.
class MakeTextures : public ::testing::Test {
  protected:
    void SetUp() override {
        // The counter tells apart the tests of one process and the process id those of processes
        // running side by side.
        static int serial = 0;
        root = fs::temp_directory_path() /
               ("maketextures-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        // Process ids are used again, so an earlier run that was interrupted may have left a
        // folder of this name.
        fs::remove_all(root);
        fs::create_directories(out());
        fs::create_directories(in());
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path out() const { return root / "out"; }
    fs::path in() const { return root / "in"; }

    // Runs the tool with `args` writing into out(); expects success.
    void Make(const std::string& args) {
        const RunResult r = RunTool(args + " --out " + Quote(out()), in(), root);
        ASSERT_EQ(r.status, 0) << args << ": " << r.err;
    }
    // Reads the file anew at each call, so a test that runs the tool twice has to keep the first
    // result in a variable.
    Tga Bump() const { return ReadTga(out() / "bump.tga"); }
    Tga Base() const { return ReadTga(out() / "base.tga"); }

    // Names only, but all of them: comparing the whole set also shows temporary files that the
    // tool left behind.
    std::set<std::string> OutFiles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(out()))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path root;
};

void ExpectHeader(const Tga& tga, int imageType, int width, int height, int depth,
                  const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(tga.idLength, 0);
    EXPECT_EQ(tga.colourMapType, 0);
    EXPECT_EQ(tga.imageType, imageType);
    EXPECT_EQ(tga.width, width);
    EXPECT_EQ(tga.height, height);
    EXPECT_EQ(tga.depth, depth);
    // 0x20 puts the first row on top and the low bits give the number of alpha bits: 0x28 for
    // 32-bit files, 0x20 for 24-bit ones.
    EXPECT_EQ(tga.descriptor, 0x20 | (depth == 32 ? 8 : 0)) << "top-left origin, alpha bits";
    // Only a raw file has a size that follows from its header: 256 x 256 at 32 bits is 18 + 262144
    // = 262162 bytes.
    if (imageType == 2) {
        EXPECT_EQ(tga.fileSize, 18 + size_t(width) * height * depth / 8);
    }
    EXPECT_FALSE(tga.packetCrossedRow);
}

void ExpectUnitNormals(const Tga& bump) {
    int bad = 0;
    for (int r = 0; r < bump.height; ++r)
        for (int c = 0; c < bump.width; ++c) {
            // Rounding to a byte moves each component by up to 1/255, so the vector's length may
            // be off by the square root of 3 over 255, about 0.0068. The tiny extra term covers
            // the floating-point arithmetic.
            const double x = bump.Normal(r, c, 0), y = bump.Normal(r, c, 1),
                         z = bump.Normal(r, c, 2);
            // Each component is off by at most half a step, 1/255, after expansion.
            const bool unit =
                std::abs(std::sqrt(x * x + y * y + z * z) - 1) <= std::sqrt(3.0) / 255 + 1e-9;
            // z must also be positive, meaning the normal points out of the surface. `bad` is
            // counted only for failing texels and stops the messages after five of them.
            if ((!unit || z <= 0) && bad++ < 5)
                ADD_FAILURE() << "texel (" << r << ", " << c << ") = (" << x << ", " << y << ", "
                              << z << ")";
        }
}

TEST_F(MakeTextures, WritesProceduralPairAsTgaOfTheRightKind) {
    struct Case {
        const char* args;
        int size;
        int imageType;
    };
    // No size means 256. Each case checks both files: base.tga has 24 bits and bump.tga 32, and
    // --rle changes the image type of both.
    for (const Case& k :
         {Case{"", 256, 2}, Case{"--size 16", 16, 2}, Case{"--rle --size 64", 64, 10}}) {
        SCOPED_TRACE(k.args);
        // Starts with an empty folder, so the names found afterwards come from this run alone.
        fs::remove_all(out());
        fs::create_directories(out());
        // Without --out the files land in the current folder.
        const RunResult r = RunTool(k.args, out(), root);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(OutFiles(), (std::set<std::string>{"base.tga", "bump.tga"}));
        ExpectHeader(Base(), k.imageType, k.size, k.size, 24, "base.tga");
        ExpectHeader(Bump(), k.imageType, k.size, k.size, 32, "bump.tga");
    }
}

TEST_F(MakeTextures, ProceduralNormalsAreUnitLengthAndGlossSpansMattToShiny) {
    Make("");
    const Tga bump = Bump();
    ExpectUnitNormals(bump);
    int lowest = 255, highest = 0;
    // The pixels lie as R, G, B, A, so every fourth byte from index 3 on is the gloss.
    for (size_t i = 3; i < bump.pixels.size(); i += 4) {
        lowest = std::min<int>(lowest, bump.pixels[i]);
        highest = std::max<int>(highest, bump.pixels[i]);
    }
    EXPECT_LT(lowest, 64);
    EXPECT_GT(highest, 192);
}

// Mean difference of channel `ch` across each boundary between neighbouring rows (or columns),
// the last one being the boundary across the wrap.
std::vector<double> StepsAcross(const Tga& t, int ch, bool rows) {
    // `n` counts the boundaries and `m` the texels along each of them. There are as many
    // boundaries as rows or columns because the wrap counts as one.
    const int n = rows ? t.height : t.width, m = rows ? t.width : t.height;
    std::vector<double> steps(n);
    for (int b = 0; b < n; ++b) {
        double sum = 0;
        for (int j = 0; j < m; ++j) {
            // For n = 128 the last step, b = 127, compares row or column 127 with 0.
            const int next = (b + 1) % n;
            const int a = rows ? t.At(b, j)[ch] : t.At(j, b)[ch];
            const int z = rows ? t.At(next, j)[ch] : t.At(j, next)[ch];
            sum += std::abs(a - z);
        }
        steps[b] = sum / m;
    }
    return steps;
}

TEST_F(MakeTextures, ProceduralNormalMapTilesWithoutSeam) {
    Make("--size 128");
    const Tga bump = Bump();
    for (bool rows : {true, false})
        for (int ch = 0; ch < 4; ++ch) {
            const std::vector<double> steps = StepsAcross(bump, ch, rows);
            // The seam is left out of the maximum it is measured against. The map tiles if the
            // step across its edge is no larger than the largest step inside it, in both
            // directions and in all four channels.
            const double interior = *std::max_element(steps.begin(), steps.end() - 1);
            EXPECT_LE(steps.back(), interior) << (rows ? "rows" : "columns") << ", channel " << ch;
        }
}

TEST_F(MakeTextures, SameArgumentsWriteSameBytes) {
    Make("--size 64");
    const std::string base = ReadText(out() / "base.tga"), bump = ReadText(out() / "bump.tga");
    // Removing the first pair makes sure that the comparison below reads files from the second
    // run.
    fs::remove(out() / "base.tga");
    fs::remove(out() / "bump.tga");
    Make("--size 64");
    // Compared inside EXPECT_TRUE so that a difference does not print two binary files.
    EXPECT_TRUE(ReadText(out() / "base.tga") == base);
    EXPECT_TRUE(ReadText(out() / "bump.tga") == bump);
}

TEST_F(MakeTextures, FlatHeightMapGivesStraightNormalsAndFullGloss) {
    // Width and height differ, so exchanging them would show in the header. The normal map takes
    // its size from the height map, not from the default of 256.
    WriteGreyTga(in() / "flat.tga", 32, 16, [](int, int) { return 100; });
    Make("--height flat.tga");
    const Tga bump = Bump();
    ExpectHeader(bump, 2, 32, 16, 32, "bump.tga");
    for (int r = 0; r < bump.height; ++r)
        for (int c = 0; c < bump.width; ++c) {
            const std::uint8_t* p = bump.At(r, c);
            // The normal (0, 0, 1) is stored as 128, 128, 255, as Encode computes it. Without a
            // gloss map the alpha is 255.
            ASSERT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{128, 128, 255, 255}))
                << "texel (" << r << ", " << c << ")";
        }
    // The colour map stays the procedural one.
    ExpectHeader(Base(), 2, 256, 256, 24, "base.tga");
}

TEST_F(MakeTextures, HeightRampTiltsNormalAgainstTheSlope) {
    // Rising by 4 grey levels per texel with strength 8: slope 32/255 texels per texel.
    const double slope = 32.0 / 255, length = std::sqrt(1 + slope * slope);
    // The normal is (-slope, 0, 1) divided by its length. The slope is about 0.1255 and the length
    // 1.0078, so the components -0.1245, 0 and 0.9922 are stored as 112, 128 and 254.
    const int tilted = Encode(-slope / length), straight = Encode(0), up = Encode(1 / length);
    struct Case {
        const char* name;
        bool alongRows;
    };
    for (const Case& k : {Case{"height rising with the row: R", true},
                          Case{"height rising with the column: G", false}}) {
        SCOPED_TRACE(k.name);
        // The highest value is 4 * 63 = 252, so clamping does not flatten the end of the ramp.
        WriteGreyTga(in() / "ramp.tga", 64, 64,
                     [&](int r, int c) { return 4 * (k.alongRows ? r : c); });
        Make("--height ramp.tga --strength 8");
        const Tga bump = Bump();
        // Rows and columns 0 and 63 see the ramp's wrap-around drop.
        for (int r = 1; r < 63; ++r)
            for (int c = 1; c < 63; ++c) {
                const std::uint8_t* p = bump.At(r, c);
                // Red carries the slope from row to row and green the slope from column to column.
                // Running both ramps catches an exchange of the two.
                const int expected[3] = {k.alongRows ? tilted : straight,
                                         k.alongRows ? straight : tilted, up};
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(p[ch], expected[ch], 1)
                        << "texel (" << r << ", " << c << ") channel " << ch;
            }
    }
}

TEST_F(MakeTextures, HeightMapIsSampledWithWrapAround) {
    // Whole sine periods along both axes: the field continues across every edge, so the edge
    // texels must follow the same slope formula as the interior ones.
    const int n = 64;
    // `w` is one period over the 64 texels, so 2 * w * r makes two whole periods down the rows and
    // 3 * w * c three across the columns. The different counts tell the axes apart.
    const double amp = 100, strength = 4, w = 2 * std::numbers::pi / n;
    // The two sines add up to at most 2 in size, so the values stay between 28 and 228 and are not
    // clamped.
    auto lum = [&](int r, int c) {
        return 128 + amp / 2 * (std::sin(2 * w * r) + std::sin(3 * w * c));
    };
    WriteGreyTga(in() / "waves.tga", n, n,
                 [&](int r, int c) { return int(std::lround(lum(r, c))); });
    Make("--height waves.tga --strength 4");
    const Tga bump = Bump();
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            // The derivative of `lum` along the rows, scaled by strength / 255 as in the ramp
            // test. Its largest value is 4 / 255 * 50 * 2 * w, about 0.154.
            const double dr = strength / 255 * amp / 2 * 2 * w * std::cos(2 * w * r);
            const double dc = strength / 255 * amp / 2 * 3 * w * std::cos(3 * w * c);
            const double len = std::sqrt(dr * dr + dc * dc + 1);
            const std::uint8_t* p = bump.At(r, c);
            // The tool sees greys rounded to whole levels, so its slopes cannot match the exact
            // derivative. Two levels are allowed for that.
            ASSERT_NEAR(p[0], Encode(-dr / len), 2) << "texel (" << r << ", " << c << ")";
            ASSERT_NEAR(p[1], Encode(-dc / len), 2) << "texel (" << r << ", " << c << ")";
        }
}

TEST_F(MakeTextures, NoisyHeightMapStillGivesUnitNormals) {
    // A fixed start value makes the noise the same in each run. The lambda changes `state` at each
    // call, so the picture depends on WriteGreyTga asking for the texels in row order.
    std::uint32_t state = 12345;
    WriteGreyTga(in() / "noise.tga", 64, 64, [&](int, int) {
        state = state * 1664525u + 1013904223u;
        // The multiplication wraps around, as unsigned arithmetic may, and the top eight bits give
        // a grey from 0 to 255.
        return int(state >> 24);
    });
    Make("--height noise.tga --strength 20");
    ExpectUnitNormals(Bump());
}

TEST_F(MakeTextures, GlossLuminanceGoesIntoAlpha) {
    WriteGreyTga(in() / "height.tga", 32, 32, [](int r, int c) { return (r * 7 + c * 3) % 200; });
    struct Case {
        const char* name;
        int size; // the gloss image's, scaled to the height map's 32 by nearest texel
    };
    for (const Case& k : {Case{"same size", 32}, Case{"half size", 16}}) {
        SCOPED_TRACE(k.name);
        // Neighbouring texels differ by 29 down and 11 across, so sampling one texel off shows up
        // as an unequal value.
        auto gloss = [](int r, int c) { return (r * 29 + c * 11) % 256; };
        WriteGreyTga(in() / "gloss.tga", k.size, k.size, gloss);
        Make("--height height.tga --gloss gloss.tga");
        const Tga bump = Bump();
        ASSERT_EQ(bump.width, 32);
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c)
                ASSERT_EQ(bump.At(r, c)[3], gloss(r * k.size / 32, c * k.size / 32))
                    << "texel (" << r << ", " << c << ")";
    }
}

TEST_F(MakeTextures, RunLengthFilesDecodeToTheRawPixels) {
    WriteGreyTga(in() / "flat.tga", 256, 64, [](int, int) { return 30; });
    // The first pair of arguments gives procedural images, with few equal neighbours to count on,
    // and the second a flat normal map made of runs only.
    for (const char* args : {"--size 128", "--size 32 --height flat.tga"}) {
        SCOPED_TRACE(args);
        Make(args);
        // Both raw images are decoded into memory before the second run overwrites their files.
        const Tga rawBase = Base(), rawBump = Bump();
        Make(std::string(args) + " --rle");
        const Tga rleBase = Base(), rleBump = Bump();
        EXPECT_EQ(rleBase.imageType, 10);
        EXPECT_EQ(rleBump.imageType, 10);
        EXPECT_FALSE(rleBase.packetCrossedRow);
        EXPECT_FALSE(rleBump.packetCrossedRow);
        EXPECT_TRUE(rleBase.pixels == rawBase.pixels);
        EXPECT_TRUE(rleBump.pixels == rawBump.pixels);
    }
    // A flat map is two runs of 128 per row.
    EXPECT_EQ(Bump().fileSize, 18 + 64 * 2 * (1 + 4u));
}

TEST_F(MakeTextures, BadInputExitsWithStatusTwoAndLeavesNoFile) {
    WriteGreyTga(in() / "height.tga", 16, 16, [](int r, int) { return r * 8; });
    std::ofstream(in() / "text.png") << "this is not an image\n";
    struct Case {
        std::string args;
        std::string named; // what the message must mention
    };
    // Covers unreadable images, an option without its value or without the one it depends on,
    // numbers that are out of range or not numbers, an unknown option and an output folder that
    // does not exist.
    const std::vector<Case> cases = {
        {"--height missing.png", "missing.png"},
        {"--height text.png", "text.png"},
        {"--height height.tga --gloss text.png", "text.png"},
        {"--height height.tga --gloss missing.png", "missing.png"},
        {"--gloss height.tga", "--gloss"},
        {"--height", "--height"},
        {"--size 300", "'300'"},
        {"--size 8", "'8'"},
        {"--size 4096", "'4096'"},
        {"--size 64x", "'64x'"},
        {"--strength -1", "--strength"},
        {"--strength much", "much"},
        {"--frobnicate", "--frobnicate"},
        {"--out " + Quote((root / "nowhere").string()), "nowhere"},
    };
    const std::string previous = "previous contents";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args);
        // An old base.tga without a bump.tga shows two things at once: the tool does not touch an
        // existing file, and it does not add a new one.
        std::ofstream(out() / "base.tga") << previous;
        // --out goes first so that an option missing its value is the last argument.
        const std::string args =
            k.args.find("--out") == 0 ? k.args : "--out " + Quote(out()) + " " + k.args;
        const RunResult r = RunTool(args, in(), root);
        EXPECT_EQ(r.status, 2);
        // rfind with position 0 looks at the start only, so this checks that the message begins
        // with the tool's name.
        EXPECT_EQ(r.err.rfind("maketextures: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(k.named), std::string::npos) << r.err;
        EXPECT_EQ(OutFiles(), std::set<std::string>{"base.tga"});
        EXPECT_EQ(ReadText(out() / "base.tga"), previous);
    }
}

// Every entry of the folder with its size and a hash of its contents (folders as "folder").
std::map<std::string, std::string> Listing(const fs::path& dir) {
    // A map sorts the names, so two listings compare equal whatever order the folder is read in.
    // Only the top level is looked at: a folder's own contents do not count.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string text = entry.is_directory() ? "" : ReadText(entry.path());
        files[entry.path().filename().string()] =
            entry.is_directory() ? "folder"
                                 : std::to_string(text.size()) + " bytes, hash " +
                                       std::to_string(std::hash<std::string>{}(text));
    }
    return files;
}

// Chunk of a PNG file: length, type, data, CRC.
std::string PngChunk(const char* type, const std::string& data) {
    // PNG stores numbers high byte first: 12000, or 0x2EE0, becomes 0, 0, 0x2E, 0xE0.
    auto word = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The CRC covers the type and the data but not the length, so those two are joined first.
    const std::string body = type + data;
    return word(std::uint32_t(data.size())) + body +
           word(std::uint32_t(
               crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A 12000 x 12000 grey PNG of zeros: 144 MB of rows that deflate to about 140 kB.
std::string ZerosPng() {
    const std::string signature = "\x89PNG\r\n\x1a\n";
    // Width and height are 0x2EE0 = 12000 each, followed by a depth of 8 bits, colour type 0 for
    // grey and zeros for compression, filter and interlace. The braces list single characters, so
    // the zero bytes do not end the string.
    std::string ihdr = {0, 0, 0x2e, char(0xe0), 0, 0, 0x2e, char(0xe0), 8, 0, 0, 0, 0};
    std::string idat;
    z_stream z{};
    deflateInit(&z, 9);
    // A row is one filter byte and 12000 samples, all zero. Feeding the same row 12000 times
    // avoids holding 144 MB in memory.
    std::vector<Bytef> row(12001, 0), chunk(1 << 16);
    for (int r = 0; r < 12000; ++r) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        const int flush = r == 11999 ? Z_FINISH : Z_NO_FLUSH;
        // deflate may have more output than one chunk holds. A full chunk means there may be more,
        // so the call is repeated until some room is left, and only the filled part is appended.
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<char*>(chunk.data()), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return signature + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) + PngChunk("IEND", "");
}

// The smallest pieces of a baseline JPEG of one 8 x 8 grey block: start, quantisation table,
// frame header.
std::string JpegStart() {
    // The later literals contain zero bytes and need their lengths given. The table segment has
    // 0x43 = 67 bytes: 2 for the length, 1 for the table's number and 64 entries. The frame header
    // has 0x0B = 11. Together the pieces make 84 bytes, on which the sizes of the broken files
    // below depend.
    std::string bytes = "\xff\xd8";
    bytes += std::string("\xff\xdb\x00\x43\x00", 5) + std::string(64, '\x01');
    bytes += std::string("\xff\xc0\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    return bytes;
}

// The same picture in every format the tool reads goes into the gloss channel alike: exactly
// from the lossless ones, within a few levels from JPEG. The height and the gloss map go through
// the same decoding, and the gloss channel shows the luminance itself.
TEST_F(MakeTextures, EveryFormatGivesTheSameLuminance) {
    const int w = 48, h = 32;
    // Distinct rows and columns, so a flipped or mirrored image shows.
    auto grey = [](int r, int c) { return unsigned(r * 7 + c * 3) & 0xff; };
    auto sample = [&](int r, int c, int) { return grey(r, c); };
    // Pure colours weigh as the eye sees them: red 0.299, green 0.587, blue 0.114.
    auto colour = [](int r, int c, int ch) { return unsigned(ch == (r + c) % 3 ? 255 : 0); };
    auto colourGloss = [](int r, int c) {
        const double weights[3] = {0.299, 0.587, 0.114};
        // The three possible results are 76 for red, 150 for green and 29 for blue, so exchanged
        // channels cannot go unnoticed.
        return int(std::lround(255 * weights[(r + c) % 3]));
    };
    auto greyGloss = [&](int r, int c) { return int(grey(r, c)); };
    // One buffer for each layout: rows from the top, rows from the bottom, B, G, R triples, and
    // run-length packets.
    std::string greyRows, bottomUp, bgr, runs;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            greyRows += char(grey(r, c));
            bottomUp += char(grey(h - 1 - r, c));
            for (int ch = 2; ch >= 0; --ch)
                bgr += char(colour(r, c, ch));
        }
    // The 1536 texels make 12 packets of 128, while a row has 48. The tool must therefore accept
    // packets that cross rows, though its own files have none. A packet byte of 127 has the high
    // bit clear and means 128 literal texels.
    for (size_t i = 0; i < greyRows.size(); i += 128) {
        const size_t n = std::min<size_t>(128, greyRows.size() - i);
        runs += char(n - 1) + greyRows.substr(i, n); // literal packets over row ends
    }
    struct Case {
        const char* name;
        std::string bytes;
        std::function<int(int, int)> gloss;
        int tolerance;
    };
    // Grey from a lossless file must come back exactly. Weighted colour may round differently by
    // one level, and JPEG may lose up to two. The 16-bit samples are multiplied by 257, which
    // repeats the byte, 0xAB becoming 0xABAB, so the 8-bit value is recovered without loss.
    const std::vector<Case> cases = {
        {"grey.tga", TgaBytes(3, w, h, 8, 0x20, greyRows), greyGloss, 0},
        {"bottom-up.tga", TgaBytes(3, w, h, 8, 0x00, bottomUp), greyGloss, 0},
        {"runs.tga", TgaBytes(11, w, h, 8, 0x20, runs), greyGloss, 0},
        {"colour.tga", TgaBytes(2, w, h, 24, 0x20, bgr), colourGloss, 1},
        {"grey.png", PngBytes({w, h}, sample), greyGloss, 0},
        {"grey16.png", PngBytes({w, h, 1, 16}, [&](int r, int c, int) { return grey(r, c) * 257; }),
         greyGloss, 0},
        {"interlaced.png", PngBytes({w, h, 1, 8, true}, sample), greyGloss, 0},
        {"palette.png", PngBytes({w, h, 1, 8, false, true}, sample), greyGloss, 0},
        {"colour.png", PngBytes({w, h, 3}, colour), colourGloss, 1},
        {"grey.jpg", JpegBytes(w, h, 1, false, sample), greyGloss, 2},
        {"colour.jpg", JpegBytes(w, h, 3, true, colour), colourGloss, 2},
    };
    // The height map has the same size as the test pictures, so the gloss values are not scaled
    // and can be compared texel by texel.
    WriteGreyTga(in() / "flat.tga", w, h, [](int, int) { return 50; });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WriteFile(in() / k.name, k.bytes);
        Make(std::string("--height flat.tga --gloss ") + k.name);
        const Tga bump = Bump();
        ASSERT_EQ(bump.width, w);
        ASSERT_EQ(bump.height, h);
        // Keeps the largest difference of the whole image, so a format that fails reports one
        // number and not hundreds of texels.
        int worst = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                worst = std::max(worst, std::abs(bump.At(r, c)[3] - k.gloss(r, c)));
        EXPECT_LE(worst, k.tolerance);
    }
    // A PNG height map gives the normal map its TGA twin gives.
    Make("--height grey.tga");
    // grey.tga and grey.png were written by the loop above and are still in the input folder.
    const Tga fromTga = Bump();
    Make("--height grey.png");
    EXPECT_TRUE(Bump().pixels == fromTga.pixels);
}

// Files that lie about their contents or break their format. Each is refused with one line
// that names it and says why, and the output folder keeps what it had.
TEST_F(MakeTextures, HostileHeightMapsAreRefusedAndNothingIsWritten) {
    auto ramp = [](int r, int c, int) { return unsigned(r * 4 + c) & 0xff; };
    const std::string png = PngBytes({64, 64}, ramp);
    const std::string jpeg = JpegBytes(64, 64, 1, false, ramp);
    // A table whose 16 code-length counts add up to 272 symbols, in a segment of 209 bytes.
    const std::string counts = JpegStart() + std::string("\xff\xc4\x00\xd1\x00", 5) +
                               std::string(16, '\x11') + std::string(190, '\0') + "\xff\xd9";
    // A scan header without a table definition before it. The 94 bytes so far are filled with 64
    // bytes of 0x55 and an end marker to make 160.
    std::string noTables = JpegStart();
    noTables += std::string("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10);
    noTables += std::string(160 - 2 - noTables.size(), '\x55') + "\xff\xd9";
    std::string chunkLength = std::string("\x89PNG\r\n\x1a\n", 8) +
                              PngChunk("IHDR", std::string("\0\0\0\x10\0\0\0\x10\x08\0\0\0\0", 13));
    // A chunk length of 0xF9000088 is above the 2^31 - 1 that PNG allows. The zeros only bring the
    // file to its 241 bytes.
    chunkLength += std::string("\xf9\x00\x00\x88IDAT", 8);
    chunkLength += std::string(241 - chunkLength.size(), '\0');
    // 4096 x 4096 in 93 bytes: a header, then the first 60 bytes of a real image's data.
    const std::string lyingPng =
        png.substr(0, 8) + PngChunk("IHDR", std::string("\0\0\x10\0\0\0\x10\0\x08\0\0\0\0", 13)) +
        png.substr(33, 60);
    // Each pair is a run of 128 texels of value 7. The 204 runs make 26112 texels of the more than
    // 31 million declared, and the byte 0x01 added in the table below opens a literal packet with
    // no data behind it.
    std::string runs;
    for (int i = 0; i < 204; ++i)
        runs += "\xff\x07";

    struct Case {
        std::string name, bytes, reason;
    };
    // The reason is searched for inside the message. Wrong declarations of size, damaged data,
    // sizes over the limits and unsupported kinds are all covered, with the message of libpng or
    // libjpeg where one of them finds the fault.
    const std::vector<Case> cases = {
        {"header-only.tga", TgaBytes(3, 16384, 16384, 8, 0x20, ""),
         "16384 x 16384 pixels whose pixel data ends early"},
        {"half.tga", TgaBytes(3, 64, 64, 8, 0x20, std::string(2048, '\x40')),
         "64 x 64 pixels whose pixel data ends early"},
        {"runs.tga", TgaBytes(11, 6412, 4882, 8, 0x20, runs + "\x01"),
         "6412 x 4882 pixels whose pixel data ends early"},
        {"chunk-length.png", chunkLength, "invalid PNG data: PNG unsigned integer out of range"},
        {"counts.jpg", counts, "invalid JPEG data: Bogus Huffman table definition"},
        {"no-tables.jpg", noTables, "a scan uses a Huffman table the file does not define"},
        {"zeros.png", ZerosPng(),
         "12000 x 12000 pixels; the tool takes at most 16777216 pixels and 65535 on a side"},
        {"lying.png", lyingPng, "declares 4096 x 4096 pixels, more than its 93 bytes can hold"},
        {"cut.png", png.substr(0, png.size() / 2), "invalid PNG data"},
        {"cut.jpg", jpeg.substr(0, jpeg.size() / 2),
         "invalid JPEG data: Premature end of JPEG file"},
        {"empty.tga", TgaBytes(2, 0, 16, 24, 0x20, ""), "0 x 16 pixels, an empty image"},
        {"colour-mapped.tga", TgaBytes(1, 2, 2, 8, 0x20, std::string(4, '\0')),
         "not a PNG or JPEG image, nor a TGA image of a type the tool reads"},
        {"rgb555.tga", TgaBytes(2, 2, 2, 16, 0x20, std::string(8, '\0')),
         "a TGA image of 16 bits per pixel"},
    };
    // These sizes hold the builders above to the intended files. They go by position, so a case
    // inserted among the first seven moves the indices.
    EXPECT_EQ(cases[0].bytes.size(), 18u);
    EXPECT_EQ(cases[2].bytes.size(), 427u);
    EXPECT_EQ(cases[3].bytes.size(), 241u);
    EXPECT_EQ(cases[4].bytes.size(), 297u);
    EXPECT_EQ(cases[5].bytes.size(), 160u);
    EXPECT_LT(cases[6].bytes.size(), 200000u);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WriteFile(in() / k.name, k.bytes);
        // Each file is tried as height map and as gloss map, because the message has to say which
        // of the two could not be read.
        for (const char* option : {"--height", "--gloss"}) {
            SCOPED_TRACE(option);
            WriteFile(out() / "base.tga", "previous base");
            WriteFile(out() / "bump.tga", "previous bump");
            // Taken after both old files are in place, so the comparison at the end covers their
            // contents and finds files added beside them.
            const auto before = Listing(out());
            // As a gloss map the broken file comes with a valid height map, which leaves it as the
            // only reason to refuse.
            const std::string args = std::string(option) == "--height"
                                         ? "--height " + k.name
                                         : "--height half-size.tga --gloss " + k.name;
            WriteGreyTga(in() / "half-size.tga", 8, 8, [](int, int) { return 9; });
            const RunResult r = RunTool(args + " --out " + Quote(out()), in(), root);
            EXPECT_EQ(r.status, 2);
            const std::string what = option == std::string("--height") ? "height" : "gloss";
            // The start of the message is checked as a whole: the tool's name, the role of the
            // image and the file's name in quotes.
            EXPECT_EQ(
                r.err.rfind("maketextures: cannot read " + what + " image '" + k.name + "': ", 0),
                0u)
                << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(k.reason), std::string::npos) << r.err;
            EXPECT_EQ(Listing(out()), before);
        }
    }
}

// Fails the second of the two files at its last step (the rename) and at its first (the
// write): either way the first must not stay replaced.
TEST_F(MakeTextures, FailureOnTheSecondFileLeavesTheFolderAsItWas) {
    // With this height map bump.tga becomes 18 + 128 * 128 * 4 = 65554 bytes, while --size 16
    // keeps base.tga at 18 + 16 * 16 * 3 = 786.
    WriteGreyTga(in() / "height.tga", 128, 128, [](int r, int c) { return r ^ c; });
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string before; // shell commands before the tool
        const char* reason;
    };
    // A file cannot be renamed over a folder, which stops the first case at the last step. In the
    // second, the limit is 5120 or 10240 bytes. Ignoring XFSZ makes the write return an error,
    // where the signal would otherwise kill the tool before it could report or clean up.
    const std::vector<Case> cases = {
        {"a folder named bump.tga",
         [&] {
             fs::create_directory(out() / "bump.tga");
             WriteFile(out() / "bump.tga" / "keep", "inside");
         },
         "", "Is a directory"},
        // Room for base.tga (786 bytes) but not bump.tga (65554 bytes), whether the shell counts
        // the limit in blocks of 512 or 1024 bytes.
        {"bump.tga's write fails", [&] { WriteFile(out() / "bump.tga", "previous bump"); },
         "trap '' XFSZ; ulimit -f 10; ", "File too large"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(out());
        fs::create_directories(out());
        WriteFile(out() / "base.tga", "previous base");
        k.prepare();
        // Taken after `prepare`, so it holds the old base.tga and whatever stands in the place of
        // bump.tga.
        const auto before = Listing(out());
        const RunResult r =
            RunTool("--size 16 --height height.tga --out " + Quote(out()), in(), root, k.before);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("bump.tga"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(k.reason), std::string::npos) << r.err;
        // base.tga could be written without trouble in both cases, so finding its old contents
        // shows that the tool replaces the files as a pair.
        EXPECT_EQ(Listing(out()), before);
    }
    // Over an old pair, a complete run replaces both and leaves nothing else behind.
    fs::remove_all(out() / "bump.tga");
    Make("--size 16 --height height.tga");
    EXPECT_EQ(OutFiles(), (std::set<std::string>{"base.tga", "bump.tga"}));
    ExpectHeader(Base(), 2, 16, 16, 24, "base.tga");
    ExpectHeader(Bump(), 2, 128, 128, 32, "bump.tga");
}

// The first spare file of this run's in `dir`, or "" while there is none.
std::string FirstSpare(const fs::path& dir) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') return name;
    }
    return "";
}

// Interrupted while it writes the new pair (a large one, so that it is caught at it: stopped as
// soon as its first temporary appears, then signalled and let go), the tool removes what it
// wrote, leaves the old pair and ends by the signal.
TEST_F(MakeTextures, InterruptedWhileWritingLeavesTheOldPairAndNoTemporaries) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(out());
        fs::create_directories(out());
        WriteFile(out() / "base.tga", "previous base");
        WriteFile(out() / "bump.tga", "previous bump");
        const auto before = Listing(out());
        const pid_t tool = fork();
        ASSERT_GE(tool, 0);
        if (tool == 0) {
            const std::string dir = out().string();
            execl(Tool.c_str(), Tool.c_str(), "--size", "1024", "--out", dir.c_str(), nullptr);
            _exit(127);
        }
        std::string spare;
        for (int waited = 0; spare.empty() && waited < 20000; ++waited) {
            spare = FirstSpare(out());
            if (spare.empty()) usleep(500);
        }
        kill(tool, SIGSTOP);
        const std::string caught = FirstSpare(out());
        kill(tool, signal);
        kill(tool, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(tool, &status, 0), tool);
        ASSERT_NE(caught.find(".new-"), std::string::npos) << "caught writing: " << caught;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(Listing(out()), before);
    }
}

// What a process that is gone left behind (killed outright mid-write, say) a later run removes:
// its new files, and its old ones that are still the target itself. An old file that is not
// (the only copy of one a crash left between the renames), the spare files of a process that
// still runs, and any other file stay.
TEST_F(MakeTextures, ALaterRunRemovesStaleSpareFilesNoLiveProcessOwns) {
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone), live = std::to_string(getpid());
    WriteFile(out() / "bump.tga", "previous bump");
    fs::create_hard_link(out() / "bump.tga", out() / (".bump.tga.old-" + dead + "-0"));
    const std::vector<std::string> removed = {".base.tga.new-" + dead + "-0",
                                              ".bump.tga.new-" + dead + "-3"};
    const std::vector<std::string> kept = {".base.tga.old-" + dead + "-0", // not base.tga's file
                                           ".bump.tga.new-" + live + "-0",
                                           ".bump.tga.new-" + dead,
                                           ".bump.tga.new-x" + dead + "-0",
                                           ".height.tga.new-" + dead + "-0",
                                           "notes.txt"};
    for (const auto& name : removed)
        WriteFile(out() / name, "partial");
    for (const auto& name : kept)
        WriteFile(out() / name, "other");
    Make("--size 16");
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({"base.tga", "bump.tga"});
    EXPECT_EQ(OutFiles(), expected);
}

TEST_F(MakeTextures, HelpPrintsUsageAndWritesNothing) {
    const RunResult r = RunTool("--help --out " + Quote(out()), in(), root);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: maketextures"), std::string::npos) << r.out;
    // The line break and the indentation are part of the searched text, so wrapping the help
    // differently makes this fail.
    EXPECT_NE(r.out.find("scaled to it by nearest\n                  texel"), std::string::npos)
        << "what a gloss map of another size becomes";
    EXPECT_TRUE(OutFiles().empty());
}

// Another reader, with its own idea of TGA orientation, sees the first file row on top.
TEST_F(MakeTextures, PillowReadsTheFilesTopRowFirst) {
    const char* python = "/usr/bin/python3";
    // Fails alike when there is no interpreter and when it lacks the module. In both cases the
    // test is skipped.
    if (std::system((std::string(python) + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no Pillow for " << python;
    WriteGreyTga(in() / "flat.tga", 16, 8, [](int, int) { return 0; });
    // The largest value is 7 * 30 + 15 = 225, so no texel is clamped and all 128 are different
    // enough to tell rows and columns apart.
    auto gloss = [](int r, int c) { return r * 30 + c; };
    WriteGreyTga(in() / "gloss.tga", 16, 8, gloss);
    for (const char* rle : {"", " --rle"}) {
        SCOPED_TRACE(rle);
        Make(std::string("--size 16 --height flat.tga --gloss gloss.tga") + rle);
        const Tga base = Base();
        // The script prints the modes and sizes, then the alpha of bump.tga, then the colours of
        // base.tga. getpixel takes x before y, and y is the outer loop, so the numbers arrive row
        // by row from the top, in the order the loops below read them.
        const std::string script =
            "from PIL import Image\n"
            "b = Image.open('" +
            (out() / "bump.tga").string() +
            "')\n"
            "c = Image.open('" +
            (out() / "base.tga").string() +
            "')\n"
            "print(b.mode, b.size[0], b.size[1], c.mode)\n"
            "print(' '.join(str(b.getpixel((x, y))[3]) for y in range(8) for x in range(16)))\n"
            "print(' '.join(str(v) for y in range(16) for x in range(16) for v in c.getpixel((x, "
            "y))))\n";
        // The temporary stream is closed at the end of the statement, so the script is complete on
        // disk before Python starts.
        std::ofstream(root / "read.py") << script;
        FILE* pipe = popen((std::string(python) + " " + Quote(root / "read.py")).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string text;
        char buffer[4096];
        // fread returns 0 at the end of the output. Reading everything before pclose keeps the
        // script from blocking on a full pipe.
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        ASSERT_EQ(pclose(pipe), 0) << text;

        std::istringstream lines(text);
        std::string bumpMode, baseMode;
        int width = 0, height = 0;
        lines >> bumpMode >> width >> height >> baseMode;
        EXPECT_EQ(bumpMode, "RGBA");
        EXPECT_EQ(baseMode, "RGB");
        EXPECT_EQ(width, 16);
        EXPECT_EQ(height, 8);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 16; ++c) {
                // If the output is too short, nothing is read and -1 remains, which no texel can
                // equal.
                int alpha = -1;
                lines >> alpha;
                ASSERT_EQ(alpha, gloss(r, c)) << "bump.tga (" << r << ", " << c << ")";
            }
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                for (int ch = 0; ch < 3; ++ch) {
                    int v = -1;
                    lines >> v;
                    // Pillow places the rows by the descriptor, while ReadTga takes them in file
                    // order. The two agree only if the file's first row is its top one.
                    ASSERT_EQ(v, base.At(r, c)[ch]) << "base.tga (" << r << ", " << c << ")";
                }
    }
}

} // namespace
