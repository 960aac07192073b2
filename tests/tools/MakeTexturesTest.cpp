// Runs the built maketextures in temporary folders and reads back what it wrote with a TGA
// reader of its own.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string Tool = MAKETEXTURES_PATH;

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs the tool with `args` through the shell from `cwd`; its output goes to files in `scratch`.
RunResult RunTool(const std::string& args, const fs::path& cwd, const fs::path& scratch) {
    const fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    const std::string command = "cd " + Quote(cwd) + " && " + Quote(Tool) + " " + args + " >" +
                                Quote(out) + " 2>" + Quote(err);
    const int raw = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadText(out);
    result.err = ReadText(err);
    return result;
}

// A decoded TGA: header fields as stored, pixels as R, G, B (, A) in file row order.
struct Tga {
    int idLength = -1, colourMapType = -1, imageType = -1, width = 0, height = 0, depth = 0,
        descriptor = -1;
    size_t fileSize = 0;
    bool packetCrossedRow = false;
    std::vector<std::uint8_t> pixels;

    int Channels() const { return depth / 8; }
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
    if (bytes.size() < 18) return tga;
    auto byte = [&](size_t i) { return int(std::uint8_t(bytes[i])); };
    tga.idLength = byte(0);
    tga.colourMapType = byte(1);
    tga.imageType = byte(2);
    tga.width = byte(12) | byte(13) << 8;
    tga.height = byte(14) | byte(15) << 8;
    tga.depth = byte(16);
    tga.descriptor = byte(17);
    const int bpp = tga.depth / 8;
    EXPECT_TRUE(bpp == 3 || bpp == 4) << file;
    EXPECT_TRUE(tga.imageType == 2 || tga.imageType == 10) << file;
    if ((bpp != 3 && bpp != 4) || (tga.imageType != 2 && tga.imageType != 10)) return tga;

    const size_t count = size_t(tga.width) * tga.height;
    size_t at = 18 + size_t(tga.idLength);
    auto putPixel = [&] {
        tga.pixels.push_back(std::uint8_t(bytes[at + 2]));
        tga.pixels.push_back(std::uint8_t(bytes[at + 1]));
        tga.pixels.push_back(std::uint8_t(bytes[at]));
        if (bpp == 4) tga.pixels.push_back(std::uint8_t(bytes[at + 3]));
    };
    size_t done = 0;
    while (done < count) {
        size_t n = 1;
        bool run = false;
        if (tga.imageType == 10) {
            if (at >= bytes.size()) break;
            const int h = byte(at++);
            run = h >= 128;
            n = size_t(h & 0x7f) + 1;
            if (done / tga.width != (done + n - 1) / tga.width) tga.packetCrossedRow = true;
        }
        if (done + n > count || at + (run ? 1 : n) * bpp > bytes.size()) break;
        for (size_t i = 0; i < n; ++i) {
            putPixel();
            if (!run) at += bpp;
        }
        if (run) at += bpp;
        done += n;
    }
    EXPECT_EQ(done, count) << file << ": pixel data ends early or a packet runs past the image";
    EXPECT_EQ(at, bytes.size()) << file << ": bytes left over after the image";
    return tga;
}

// Uncompressed 24-bit grey TGA, first row on top, as an input image for the tool.
void WriteGreyTga(const fs::path& file, int width, int height,
                  const std::function<int(int row, int col)>& value) {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(width & 0xff);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xff);
    bytes[15] = char(height >> 8);
    bytes[16] = 24;
    bytes[17] = 0x20;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            bytes.append(3, char(std::clamp(value(r, c), 0, 255)));
    std::ofstream(file, std::ios::binary) << bytes;
}

std::uint8_t Encode(double n) {
    return std::uint8_t(std::lround((n + 1) / 2 * 255));
}

class MakeTextures : public ::testing::Test {
  protected:
    void SetUp() override {
        static int serial = 0;
        root = fs::temp_directory_path() /
               ("maketextures-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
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
    Tga Bump() const { return ReadTga(out() / "bump.tga"); }
    Tga Base() const { return ReadTga(out() / "base.tga"); }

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
    EXPECT_EQ(tga.descriptor, 0x20 | (depth == 32 ? 8 : 0)) << "top-left origin, alpha bits";
    if (imageType == 2) {
        EXPECT_EQ(tga.fileSize, 18 + size_t(width) * height * depth / 8);
    }
    EXPECT_FALSE(tga.packetCrossedRow);
}

void ExpectUnitNormals(const Tga& bump) {
    int bad = 0;
    for (int r = 0; r < bump.height; ++r)
        for (int c = 0; c < bump.width; ++c) {
            const double x = bump.Normal(r, c, 0), y = bump.Normal(r, c, 1),
                         z = bump.Normal(r, c, 2);
            // Each component is off by at most half a step, 1/255, after expansion.
            const bool unit =
                std::abs(std::sqrt(x * x + y * y + z * z) - 1) <= std::sqrt(3.0) / 255 + 1e-9;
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
    for (const Case& k :
         {Case{"", 256, 2}, Case{"--size 16", 16, 2}, Case{"--rle --size 64", 64, 10}}) {
        SCOPED_TRACE(k.args);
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
    const int n = rows ? t.height : t.width, m = rows ? t.width : t.height;
    std::vector<double> steps(n);
    for (int b = 0; b < n; ++b) {
        double sum = 0;
        for (int j = 0; j < m; ++j) {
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
            const double interior = *std::max_element(steps.begin(), steps.end() - 1);
            EXPECT_LE(steps.back(), interior) << (rows ? "rows" : "columns") << ", channel " << ch;
        }
}

TEST_F(MakeTextures, SameArgumentsWriteSameBytes) {
    Make("--size 64");
    const std::string base = ReadText(out() / "base.tga"), bump = ReadText(out() / "bump.tga");
    fs::remove(out() / "base.tga");
    fs::remove(out() / "bump.tga");
    Make("--size 64");
    EXPECT_TRUE(ReadText(out() / "base.tga") == base);
    EXPECT_TRUE(ReadText(out() / "bump.tga") == bump);
}

TEST_F(MakeTextures, FlatHeightMapGivesStraightNormalsAndFullGloss) {
    WriteGreyTga(in() / "flat.tga", 32, 16, [](int, int) { return 100; });
    Make("--height flat.tga");
    const Tga bump = Bump();
    ExpectHeader(bump, 2, 32, 16, 32, "bump.tga");
    for (int r = 0; r < bump.height; ++r)
        for (int c = 0; c < bump.width; ++c) {
            const std::uint8_t* p = bump.At(r, c);
            ASSERT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{128, 128, 255, 255}))
                << "texel (" << r << ", " << c << ")";
        }
    // The colour map stays the procedural one.
    ExpectHeader(Base(), 2, 256, 256, 24, "base.tga");
}

TEST_F(MakeTextures, HeightRampTiltsNormalAgainstTheSlope) {
    // Rising by 4 grey levels per texel with strength 8: slope 32/255 texels per texel.
    const double slope = 32.0 / 255, length = std::sqrt(1 + slope * slope);
    const int tilted = Encode(-slope / length), straight = Encode(0), up = Encode(1 / length);
    struct Case {
        const char* name;
        bool alongRows;
    };
    for (const Case& k : {Case{"height rising with the row: R", true},
                          Case{"height rising with the column: G", false}}) {
        SCOPED_TRACE(k.name);
        WriteGreyTga(in() / "ramp.tga", 64, 64,
                     [&](int r, int c) { return 4 * (k.alongRows ? r : c); });
        Make("--height ramp.tga --strength 8");
        const Tga bump = Bump();
        // Rows and columns 0 and 63 see the ramp's wrap-around drop.
        for (int r = 1; r < 63; ++r)
            for (int c = 1; c < 63; ++c) {
                const std::uint8_t* p = bump.At(r, c);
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
    const double amp = 100, strength = 4, w = 2 * std::numbers::pi / n;
    auto lum = [&](int r, int c) {
        return 128 + amp / 2 * (std::sin(2 * w * r) + std::sin(3 * w * c));
    };
    WriteGreyTga(in() / "waves.tga", n, n,
                 [&](int r, int c) { return int(std::lround(lum(r, c))); });
    Make("--height waves.tga --strength 4");
    const Tga bump = Bump();
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const double dr = strength / 255 * amp / 2 * 2 * w * std::cos(2 * w * r);
            const double dc = strength / 255 * amp / 2 * 3 * w * std::cos(3 * w * c);
            const double len = std::sqrt(dr * dr + dc * dc + 1);
            const std::uint8_t* p = bump.At(r, c);
            ASSERT_NEAR(p[0], Encode(-dr / len), 2) << "texel (" << r << ", " << c << ")";
            ASSERT_NEAR(p[1], Encode(-dc / len), 2) << "texel (" << r << ", " << c << ")";
        }
}

TEST_F(MakeTextures, NoisyHeightMapStillGivesUnitNormals) {
    std::uint32_t state = 12345;
    WriteGreyTga(in() / "noise.tga", 64, 64, [&](int, int) {
        state = state * 1664525u + 1013904223u;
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
    for (const char* args : {"--size 128", "--size 32 --height flat.tga"}) {
        SCOPED_TRACE(args);
        Make(args);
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
        std::ofstream(out() / "base.tga") << previous;
        // --out goes first so that an option missing its value is the last argument.
        const std::string args =
            k.args.find("--out") == 0 ? k.args : "--out " + Quote(out()) + " " + k.args;
        const RunResult r = RunTool(args, in(), root);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("maketextures: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(k.named), std::string::npos) << r.err;
        EXPECT_EQ(OutFiles(), std::set<std::string>{"base.tga"});
        EXPECT_EQ(ReadText(out() / "base.tga"), previous);
    }
}

TEST_F(MakeTextures, FailedWriteRemovesWhatWasWrittenBefore) {
    // bump.tga's temporary name is taken by a folder, so the second file cannot be written.
    const std::set<std::string> before = {"bump.tga.tmp"};
    fs::create_directory(out() / "bump.tga.tmp");
    const RunResult r = RunTool("--size 16 --out " + Quote(out()), in(), root);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("bump.tga"), std::string::npos) << r.err;
    EXPECT_EQ(OutFiles(), before);
}

TEST_F(MakeTextures, HelpPrintsUsageAndWritesNothing) {
    const RunResult r = RunTool("--help --out " + Quote(out()), in(), root);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: maketextures"), std::string::npos) << r.out;
    EXPECT_TRUE(OutFiles().empty());
}

// Another reader, with its own idea of TGA orientation, sees the first file row on top.
TEST_F(MakeTextures, PillowReadsTheFilesTopRowFirst) {
    const char* python = "/usr/bin/python3";
    if (std::system((std::string(python) + " -c 'import PIL' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no Pillow for " << python;
    WriteGreyTga(in() / "flat.tga", 16, 8, [](int, int) { return 0; });
    auto gloss = [](int r, int c) { return r * 30 + c; };
    WriteGreyTga(in() / "gloss.tga", 16, 8, gloss);
    for (const char* rle : {"", " --rle"}) {
        SCOPED_TRACE(rle);
        Make(std::string("--size 16 --height flat.tga --gloss gloss.tga") + rle);
        const Tga base = Base();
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
        std::ofstream(root / "read.py") << script;
        FILE* pipe = popen((std::string(python) + " " + Quote(root / "read.py")).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string text;
        char buffer[4096];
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
                int alpha = -1;
                lines >> alpha;
                ASSERT_EQ(alpha, gloss(r, c)) << "bump.tga (" << r << ", " << c << ")";
            }
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                for (int ch = 0; ch < 3; ++ch) {
                    int v = -1;
                    lines >> v;
                    ASSERT_EQ(v, base.At(r, c)[ch]) << "base.tga (" << r << ", " << c << ")";
                }
    }
}

} // namespace
