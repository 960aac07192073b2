// Files written by real encoders (ImageMagick, Pillow): raw and run-length, 24 and 32 bits,
// both row origins. Each is decoded to the pixels the tool itself reads back, in file row
// order: the first row stored is the bottom one when the origin is bottom-left.
#include "tests/fakes/Fakes.h"
#include "tests/tga/TgaFiles.h"
#include "textures/TGATexture.h"
#include "textures/TgaDecode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using tgatest::Bytes;
using tgatest::ReadFile;
using tgatest::ScratchDir;
using tgatest::WriteFile;

bool Runs(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool HaveImageMagick() {
    static const bool have = Runs("convert -version");
    return have;
}
bool HavePillow() {
    static const bool have = Runs("/usr/bin/python3 -c 'import PIL.Image'");
    return have;
}

// Rows of flat colour, a colour carried over from the row above, halves and noise, so the
// encoders write runs, literals and packets that meet at row ends. Alpha is never 0: the
// encoders may drop the colour of invisible pixels.
Bytes Content(int width, int height, int channels) {
    Bytes bytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned noise = (unsigned(x) * 2654435761u + unsigned(y) * 40503u) >> 7;
            std::uint8_t rgb[3] = {200, 10, 30};
            switch (y % 4) {
            case 1:
                if (x > 1) rgb[0] = std::uint8_t(x * 7), rgb[1] = std::uint8_t(255 - x);
                break;
            case 2:
                if (x >= width / 2) rgb[0] = std::uint8_t(noise), rgb[2] = std::uint8_t(noise >> 8);
                break;
            case 3:
                rgb[0] = std::uint8_t(noise), rgb[1] = std::uint8_t(noise >> 8),
                rgb[2] = std::uint8_t(noise >> 16);
                break;
            }
            bytes.insert(bytes.end(), rgb, rgb + 3);
            if (channels == 4) bytes.push_back(std::uint8_t(x % 3 == 0 ? 255 : 1 + (noise & 0x7F)));
        }
    }
    return bytes;
}

Bytes ReverseRows(const Bytes& pixels, int width, int height, int channels) {
    const std::size_t row = std::size_t(width) * channels;
    Bytes reversed;
    for (int y = height - 1; y >= 0; --y)
        reversed.insert(reversed.end(), pixels.begin() + y * row, pixels.begin() + (y + 1) * row);
    return reversed;
}

struct Fixture {
    const char* tool; // "magick" or "pillow"
    bool runLength;
    int depth;
    bool topLeft;
    const char* id; // image ID the encoder is asked to write, or null
};

std::string Name(const Fixture& f) {
    return std::string(f.tool) + (f.runLength ? "_rle_" : "_raw_") + std::to_string(f.depth) +
           (f.topLeft ? "_top" : "_bottom");
}
void PrintTo(const Fixture& f, std::ostream* out) {
    *out << Name(f);
}

// Writes the fixture's file from `content` and returns what the tool reads back from it
// (rows top to bottom). False if a tool call failed.
bool Encode(const Fixture& f, const ScratchDir& dir, const std::string& name, int width, int height,
            const Bytes& content, Bytes& readBack) {
    const bool alpha = f.depth == 32;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string input = (dir / (name + ".in")).string();
    const std::string output = (dir / name).string();
    const std::string back = (dir / (name + ".back")).string();
    WriteFile(input, content);
    const std::string raw = alpha ? "rgba:" : "rgb:";
    if (std::string(f.tool) == "magick") {
        std::string command = "convert -size " + size + " -depth 8 " + raw + "'" + input + "'" +
                              (alpha ? " -type TrueColorAlpha" : " -type TrueColor") +
                              // The pixels stay in memory order and the origin is only a tag, so a
                              // bottom-left file of the same picture needs its rows flipped.
                              (f.topLeft ? " -orient TopLeft" : " -flip -orient BottomLeft") +
                              (f.runLength ? " -compress RLE" : " -compress None");
        if (f.id) command += std::string(" -set comment '") + f.id + "'";
        if (!Runs(command + " '" + output + "'")) return false;
        if (!Runs("convert '" + output + "' -auto-orient -depth 8 " + raw + "'" + back + "'"))
            return false;
    } else {
        const std::string mode = alpha ? "RGBA" : "RGB";
        std::string save = "compression=" + std::string(f.runLength ? "'tga_rle'" : "None") +
                           ", orientation=" + (f.topLeft ? "1" : "-1");
        if (f.id) save += std::string(", id_section=b'") + f.id + "'";
        const std::string script = "from PIL import Image\n"
                                   "im = Image.frombytes('" +
                                   mode + "', (" + std::to_string(width) + ", " +
                                   std::to_string(height) + "), open('" + input +
                                   "', 'rb').read())\n"
                                   "im.save('" +
                                   output + "', " + save +
                                   ")\n"
                                   "open('" +
                                   back + "', 'wb').write(Image.open('" + output + "').convert('" +
                                   mode + "').tobytes())\n";
        if (!Runs("/usr/bin/python3 -c \"" + script + "\"")) return false;
    }
    readBack = ReadFile(back);
    return true;
}

class TgaEncoderTest : public ::testing::TestWithParam<Fixture> {
  protected:
    void SetUp() override { previous_ = std::filesystem::current_path(); }
    void TearDown() override { std::filesystem::current_path(previous_); }
    std::filesystem::path previous_;
};

TEST_P(TgaEncoderTest, DecodesToTheToolsPixelsInFileRowOrder) {
    const Fixture& f = GetParam();
    if (std::string(f.tool) == "magick" ? !HaveImageMagick() : !HavePillow())
        GTEST_SKIP() << f.tool << " is not installed";
    const ScratchDir dir;
    const int channels = f.depth / 8;
    // A small odd width, and one wide enough for packets of 128 and runs cut by the encoder.
    for (const auto& [width, height] : {std::pair{5, 4}, std::pair{301, 6}}) {
        const std::string name = Name(f) + "_" + std::to_string(width) + ".tga";
        SCOPED_TRACE(name);
        const Bytes content = Content(width, height, channels);
        Bytes readBack;
        ASSERT_TRUE(Encode(f, dir, name, width, height, content, readBack));
        ASSERT_EQ(readBack, content) << "the encoder changed the pixels";

        const Bytes file = ReadFile(dir / name);
        ASSERT_GE(file.size(), TgaHeaderSize);
        const TgaHeader header = ReadTgaHeader(file.data());
        ASSERT_EQ(header.imageType, f.runLength ? 10 : 2);
        ASSERT_EQ(header.depth, f.depth);
        ASSERT_EQ((header.descriptor & 0x20) != 0, f.topLeft);
        ASSERT_EQ(header.idLength, f.id ? std::strlen(f.id) : 0u);
        const Bytes expected =
            f.topLeft ? readBack : ReverseRows(readBack, width, height, channels);

        TgaImage image;
        ASSERT_EQ(DecodeTga(file.data(), file.size(), image), TgaOutcome::Ok);
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        EXPECT_EQ(Bytes(image.pixels.get(), image.pixels.get() + expected.size()), expected);

        fake::Reset();
        std::filesystem::current_path(dir.Path());
        GLuint texture = 0;
        ASSERT_TRUE(LoadTgaTexture(name.c_str(), texture));
        ASSERT_EQ(fake::Uploads().size(), 1u);
        EXPECT_EQ(fake::Uploads()[0].format, f.depth == 32 ? GL_RGBA : GL_RGB);
        EXPECT_EQ(fake::Uploads()[0].pixels, expected);
        std::filesystem::current_path(previous_);
    }
}

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> fixtures;
    for (const char* tool : {"magick", "pillow"})
        for (bool runLength : {false, true})
            for (int depth : {24, 32})
                for (bool topLeft : {true, false})
                    fixtures.push_back({tool, runLength, depth, topLeft,
                                        depth == 32 && !topLeft ? "bumpdemo" : nullptr});
    return fixtures;
}

INSTANTIATE_TEST_SUITE_P(Encoders, TgaEncoderTest, testing::ValuesIn(Fixtures()),
                         [](const testing::TestParamInfo<Fixture>& info) {
                             return Name(info.param);
                         });

} // namespace
