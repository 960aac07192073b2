// The loader over the fakes: files in a scratch directory, message boxes, GL calls, uploads,
// and the run-time's end of the program.
#include "tests/fakes/Fakes.h"
#include "tests/fakes/TraceFormat.h"
#include "tests/tga/TgaFiles.h"
#include "textures/RunTimeError.h"
#include "textures/TGATexture.h"
#include "textures/TgaDecode.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// SANITIZED_ALLOCATOR is always defined, to 1, 0 or an expression, so the #if in the out-of-memory
// test can use its value directly. These predefined macros are how GCC reports the two sanitizers.
#define SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
// Clang reports the sanitizers through __has_feature instead. The expression is evaluated where
// the macro is used, inside an #if, which is the only place the preprocessor can answer it.
#define SANITIZED_ALLOCATOR (__has_feature(address_sanitizer) || __has_feature(thread_sanitizer))
#else
#define SANITIZED_ALLOCATOR 0
#endif

namespace {

using tgatest::Bytes;
using tgatest::MakeTga;
using tgatest::Repeat;
using tgatest::ScratchDir;
using tgatest::WriteFile;

// The fake hands out 1 as its first texture name after a reset, so a variable that still holds 42
// proves the loader did not write to it.
constexpr GLuint Untouched = 42;
// The filter for TraceOf. One test compares the filtered trace with an exact sequence, and the
// failure tests require it to be empty, so a GL call the loader gains must be named here to be
// noticed.
constexpr const char* GlCalls =
    "glGenTextures,glBindTexture,glTexEnvi,glTexParameteri,glPixelStorei,gluBuild2DMipmaps";

// -1 means EndProgram was not called. A recorded status stays until it is reset, so a test that
// loops over several endings has to put -1 back itself.
int ExitStatus = -1;
// Stands in for the end of the program but returns to its caller. The loader therefore carries on
// after it, and the tests can check that it still returns false and leaves the texture variable
// alone.
void RecordExit(int status) {
    ExitStatus = status;
}
// Keeps the original ending, because SetUp replaces EndProgram for each test. TearDown puts it
// back, and one death test uses it to let the process really end.
void (*const ProgramEnd)(int) = EndProgram; // as the program starts

// Runs in the scratch directory, so file names in messages are as short as the program's own.
class TgaLoaderTest : public ::testing::Test {
  protected:
    // The scratch directory already exists here, being a member of the fixture. The current
    // directory is saved before the move so that TearDown can return to it.
    void SetUp() override {
        fake::Reset();
        ExitStatus = -1;
        EndProgram = RecordExit;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch_.Path());
    }
    // Leaves the scratch directory before the fixture's destructor deletes it. Restoring
    // EndProgram here also undoes the hooks that single tests install over RecordExit.
    void TearDown() override {
        std::filesystem::current_path(previous_);
        EndProgram = ProgramEnd;
    }

    ScratchDir scratch_;
    std::filesystem::path previous_;
};

// Each case goes through the loader from a file and through DecodeTga from memory, and both must
// give the same pixels. TGA stores blue first, so the expected bytes have the first and third of
// each pixel exchanged, while the rows keep their order.
TEST_F(TgaLoaderTest, CreatesTheTextureFromExchangedPixelsInFileOrder) {
    // 3 x 2 at 24 bits: rows of 9 bytes, which an unpack alignment of 4 would skew.
    Bytes oddRows, oddExpected;
    // Pixel i has the bytes 3i, 3i+1, 3i+2 in the file and is expected reversed: pixel 0 goes from
    // 0, 1, 2 to 2, 1, 0 and pixel 5 from 15, 16, 17 to 17, 16, 15.
    for (std::uint8_t i = 0; i < 6; ++i) {
        oddRows.insert(oddRows.end(),
                       {std::uint8_t(3 * i), std::uint8_t(3 * i + 1), std::uint8_t(3 * i + 2)});
        oddExpected.insert(oddExpected.end(),
                           {std::uint8_t(3 * i + 2), std::uint8_t(3 * i + 1), std::uint8_t(3 * i)});
    }
    // In the run-length cases a packet byte with the high bit set repeats one pixel, and the low
    // seven bits plus one give the count: 0x83 is a run of 4, 0x01 two literal pixels. In the 3 x
    // 2 case the run of 4 fills row 0 and continues into row 1, and 4 + 2 pixels complete the
    // image.
    const struct {
        const char* name;
        Bytes file;
        GLint internalFormat;
        GLenum format;
        GLsizei width, height;
        Bytes pixels;
    } cases[] = {
        {"raw 24", MakeTga(2, 24, 2, 1, {1, 2, 3, 4, 5, 6}), 3, GL_RGB, 2, 1, {3, 2, 1, 6, 5, 4}},
        {"raw 32",
         MakeTga(2, 32, 1, 1, {0x10, 0x20, 0x30, 0x40}),
         GL_RGBA,
         GL_RGBA,
         1,
         1,
         {0x30, 0x20, 0x10, 0x40}},
        {"raw 24, odd width", MakeTga(2, 24, 3, 2, oddRows), 3, GL_RGB, 3, 2, oddExpected},
        {"run-length 24, one run of four", MakeTga(10, 24, 2, 2, {0x83, 7, 8, 9}), 3, GL_RGB, 2, 2,
         Repeat({9, 8, 7}, 4)},
        {"run-length 32 across rows",
         MakeTga(10, 32, 3, 2, {0x83, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12}),
         GL_RGBA,
         GL_RGBA,
         3,
         2,
         {3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12}},
        {"raw with ID field",
         MakeTga(2, 24, 1, 1, {0xEE, 0xEE, 0xEE, 1, 2, 3}, 3),
         3,
         GL_RGB,
         1,
         1,
         {3, 2, 1}},
        {"run-length with ID field",
         MakeTga(10, 24, 1, 1, {0xEE, 0x80, 1, 2, 3}, 1),
         3,
         GL_RGB,
         1,
         1,
         {3, 2, 1}},
        {"zero width", MakeTga(2, 24, 0, 3, {}), 3, GL_RGB, 0, 3, {}},
        {"zero height, run-length", MakeTga(10, 32, 5, 0, {}), GL_RGBA, GL_RGBA, 5, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a reset for each case the texture name would not be 1 again, and the trace and
        // uploads of earlier cases would be counted with this one's.
        fake::Reset();
        WriteFile("base.tga", c.file);
        // With only read permission left, a loader that opened the file for writing too would fail
        // here, unless the tests run as root.
        std::filesystem::permissions("base.tga", std::filesystem::perms::owner_read);
        GLuint texture = Untouched;
        ASSERT_TRUE(LoadTgaTexture("base.tga", texture));
        EXPECT_EQ(texture, 1u); // the fake's first name
        EXPECT_TRUE(fake::Boxes().empty());

        using fake::Entry;
        // The order matters to GL: the texture is bound before its parameters are set, and the
        // unpack alignment is set before the upload that depends on it.
        EXPECT_EQ(
            fake::TraceOf(GlCalls),
            (std::vector<std::string>{
                Entry("glGenTextures", 1, "out"), Entry("glBindTexture", GL_TEXTURE_2D, 1u),
                Entry("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(GL_MODULATE)),
                Entry("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(GL_LINEAR)),
                Entry("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(GL_LINEAR)),
                Entry("glPixelStorei", GL_UNPACK_ALIGNMENT, 1),
                Entry("gluBuild2DMipmaps", GL_TEXTURE_2D, c.internalFormat, c.width, c.height,
                      c.format, GL_UNSIGNED_BYTE, "data")}));
        // Asserted rather than expected, because the next line takes element 0.
        ASSERT_EQ(fake::Uploads().size(), 1u);
        const fake::Upload& sent = fake::Uploads()[0];
        EXPECT_EQ(sent.internalFormat, c.internalFormat);
        EXPECT_EQ(sent.format, c.format);
        EXPECT_EQ(sent.width, c.width);
        EXPECT_EQ(sent.height, c.height);
        EXPECT_EQ(sent.unpackAlignment, 1);
        EXPECT_EQ(sent.pixels, c.pixels);
        // The same pipeline from memory, as the fuzzer and the benchmark run it.
        TgaImage decoded;
        ASSERT_EQ(DecodeTga(c.file.data(), c.file.size(), decoded), TgaOutcome::Ok);
        // The length comes from the expected pixels. For the images of zero width or height that
        // is 0, so the range is empty and nothing is read through the pointer.
        EXPECT_EQ(Bytes(decoded.pixels.get(), decoded.pixels.get() + c.pixels.size()), c.pixels);
        // Gives write permission back so that the next case can overwrite the same file.
        std::filesystem::permissions("base.tga", std::filesystem::perms::owner_all);
    }
}

// These are the refusals after which the program goes on: one plain message box, no GL call, no
// call of EndProgram and an unchanged texture variable.
TEST_F(TgaLoaderTest, RefusalsShowTheirMessageAndLeaveTheTextureAlone) {
    std::filesystem::create_directory("bump.tga");
    const std::string tooShort = "Couldn't read file \"base.tga\".";
    const std::string base = "base.tga";
    // The sizes are chosen to fall just short. The raw 2 x 1 image needs 6 bytes and has 5; an ID
    // field of 2 leaves 1 byte of the 3 needed; the run 0x81 gives two of three pixels and the
    // literal after it has 2 bytes of 3. For 65535 x 65535, 1000 bytes of 0xFF make 200 runs of
    // 128, or 25600 pixels of more than four billion.
    const struct {
        const char* name;
        std::string file;
        std::optional<Bytes> contents; // written to `file` first, unless absent
        std::string text;
        std::string caption;
    } cases[] = {
        {"missing", base, {}, "File not found  - base.tga", "TGA Texture"},
        {"a directory", "bump.tga", {}, "File not found  - bump.tga", "TGA Texture"},
        {"colour-mapped", base, MakeTga(1, 8, 1, 1, {0}, 0, 1),
         "Couldn't load \"base.tga\". Only 24 and 32bit TGA supported.", "TGA File Error"},
        {"greyscale", base, MakeTga(3, 8, 1, 1, {0}),
         "Couldn't load \"base.tga\". Only 24 and 32bit TGA supported.", "TGA File Error"},
        {"colour map on true colour", base, MakeTga(2, 24, 1, 1, {1, 2, 3}, 0, 1),
         "Couldn't load \"base.tga\". Colormapped TGA files not supported.", "TGA File Error"},
        {"16 bit", base, MakeTga(2, 16, 1, 1, {0, 0}),
         "Couldn't load \"base.tga\". Only 24 and 32 bit TGA files supported.", "TGA File Error"},
        {"8 bit run-length", base, MakeTga(10, 8, 1, 1, {0x80, 0}),
         "Couldn't load \"base.tga\". Only 24 and 32 bit TGA files supported.", "TGA File Error"},
        {"raw cut short", base, MakeTga(2, 24, 2, 1, {1, 2, 3, 4, 5}), tooShort, "TGA File Error"},
        {"raw, ID field eats the data", base, MakeTga(2, 24, 1, 1, {1, 2, 3}, 2), tooShort,
         "TGA File Error"},
        {"run-length ends before the image is full", base,
         MakeTga(10, 24, 3, 1, {0x81, 1, 2, 3, 0x00, 4, 5}), tooShort, "TGA File Error"},
        {"run-length header announcing 65535 x 65535", base,
         MakeTga(10, 32, 65535, 65535, Bytes(1000, 0xFF)), tooShort, "TGA File Error"},
        {"raw header announcing 65535 x 65535", base, MakeTga(2, 32, 65535, 65535, Bytes(1000, 1)),
         tooShort, "TGA File Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        // Removes what the previous case wrote, so a case without contents finds no base.tga.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(base);
        if (c.contents) WriteFile(c.file, *c.contents);
        GLuint texture = Untouched;
        EXPECT_FALSE(LoadTgaTexture(c.file.c_str(), texture));
        EXPECT_EQ(texture, Untouched);
        ASSERT_EQ(fake::Boxes().size(), 1u);
        EXPECT_EQ(fake::Boxes()[0].text, c.text);
        EXPECT_EQ(fake::Boxes()[0].caption, c.caption);
        EXPECT_EQ(fake::Boxes()[0].type, MB_OK);
        EXPECT_EQ(fake::Boxes()[0].owner, nullptr);
        // Not even a texture name may be generated for a refused file.
        EXPECT_TRUE(fake::TraceOf(GlCalls).empty());
        EXPECT_EQ(ExitStatus, -1);
        // Cases without contents fail on the file itself and give DecodeTga nothing to work on.
        // For the others, the text made from its outcome must equal the text of the box.
        if (c.contents) {
            TgaImage image;
            const TgaOutcome outcome = DecodeTga(c.contents->data(), c.contents->size(), image);
            EXPECT_EQ(TgaOutcomeText(outcome, c.file.c_str()), c.text);
            EXPECT_FALSE(TgaOutcomeOf(outcome).endsProgram);
        }
    }
}

// These failures show a box with the error icon and then call EndProgram with 1. A file shorter
// than the 18-byte header counts among them, while one whose pixel data is cut short does not.
TEST_F(TgaLoaderTest, InputOutputErrorsEndTheProgramAfterTheRunTimeBox) {
    const struct {
        const char* name;
        std::string file;
        Bytes bytes;
        const char* text;
    } cases[] = {
        {"empty file", "base.tga", {}, "Read beyond end of file"},
        {"17 bytes", "base.tga", Bytes(17, 2), "Read beyond end of file"},
        // A regular file that cannot be read from its start.
        {"read error", "/proc/self/mem", {}, "Disk read error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // GTEST_SKIP returns from the whole test, not from this case alone. The absolute path
        // therefore stands last, after the cases that run everywhere.
        if (!std::filesystem::is_regular_file(c.file) && c.file[0] == '/')
            GTEST_SKIP() << c.file << " is not available here";
        fake::Reset();
        // RecordExit left 1 here in the previous case, which would hide a missing call in this
        // one.
        ExitStatus = -1;
        if (c.file[0] != '/') WriteFile(c.file, c.bytes);
        GLuint texture = Untouched;
        EXPECT_FALSE(LoadTgaTexture(c.file.c_str(), texture));
        EXPECT_EQ(ExitStatus, 1);
        EXPECT_EQ(texture, Untouched);
        ASSERT_EQ(fake::Boxes().size(), 1u);
        EXPECT_EQ(fake::Boxes()[0].text, c.text);
        EXPECT_EQ(fake::Boxes()[0].caption, "Application Error");
        EXPECT_EQ(fake::Boxes()[0].type, MB_OK | MB_ICONERROR);
        EXPECT_EQ(fake::Boxes()[0].owner, nullptr);
        EXPECT_TRUE(fake::TraceOf(GlCalls).empty());
        // The absolute path has no bytes in the table, so only the files written here are also
        // decoded from memory.
        if (c.file[0] != '/') {
            TgaImage image;
            const TgaOutcome outcome = DecodeTga(c.bytes.data(), c.bytes.size(), image);
            EXPECT_EQ(TgaOutcomeText(outcome, c.file.c_str()), c.text);
            EXPECT_TRUE(TgaOutcomeOf(outcome).endsProgram);
        }
    }
}

// Death tests run in a child; there the last box goes to standard error for the parent to see.
void ShowBoxAndExit(int status) {
    // With no box nothing is printed, and the parent's pattern then fails to match. The bar after
    // the text marks its end, so the pattern covers the message up to its last character.
    if (!fake::Boxes().empty())
        std::fprintf(stderr, "[%s] %s|\n", fake::Boxes().back().caption.c_str(),
                     fake::Boxes().back().text.c_str());
    // Ends the child at once, without exit handlers or static destructors.
    std::_Exit(status);
}

// EXPECT_EXIT loads the file in a child process, so the real ending can run without stopping the
// tests. Five bytes are too few for a header, and the empty pattern accepts whatever the child
// prints.
TEST_F(TgaLoaderTest, TheRunTimeEndsTheProgramWithStatusOne) {
    EndProgram = ProgramEnd;
    WriteFile("base.tga", Bytes(5, 0));
    GLuint texture = 0;
    EXPECT_EXIT(LoadTgaTexture("base.tga", texture), testing::ExitedWithCode(1), "");
}

// In the child: load as someone the file's permissions keep out (root reads anything).
[[noreturn]] void LoadAsAnotherUser() {
    // Status 3 means the child could not be set up and 4, below, that the load returned. The
    // parent accepts only 1, so neither passes for the expected ending. Without root the missing
    // permissions already keep the owner out.
    if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(3);
    GLuint texture = 0;
    LoadTgaTexture("base.tga", texture);
    std::_Exit(4);
}

// In the child: load with the address space limited to 4 GiB.
[[noreturn]] void LoadWithLittleMemory() {
    // The shift is done in rlim_t, since 4 << 30 does not fit a 32-bit int. The limit binds the
    // child alone, which is why it is set here and not in the test's body.
    const rlimit limit{rlim_t{4} << 30, rlim_t{4} << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    GLuint texture = 0;
    LoadTgaTexture("base.tga", texture);
    std::_Exit(4);
}

TEST_F(TgaLoaderTest, AFileThatCannotBeOpenedIsAnAccessError) {
    WriteFile("base.tga", MakeTga(2, 24, 1, 1, {1, 2, 3}));
    std::filesystem::permissions("base.tga", std::filesystem::perms::none);
    // The scratch directory is open to its owner only. Opening it to the other user makes the
    // file's own permissions the reason for the refusal.
    std::filesystem::permissions(".", std::filesystem::perms::all);
    EndProgram = ShowBoxAndExit;
    EXPECT_EXIT(LoadAsAnotherUser(), testing::ExitedWithCode(1),
                "\\[Application Error\\] File access denied\\|");
}

TEST_F(TgaLoaderTest, AnImageTooLargeForMemoryIsAnOutOfMemoryError) {
#if SANITIZED_ALLOCATOR
    GTEST_SKIP() << "the sanitizers' allocators do not answer a limited address space with null";
#endif
    // 65535 x 65535 x 4 bytes: a sparse file large enough to pass the size check.
    WriteFile("base.tga", MakeTga(2, 32, 65535, 65535, {}));
    // The header alone was written, and resizing adds zeros up to 17179344918 bytes without
    // storing them. The ull keeps the product out of int, where 65535 * 65535 would overflow. The
    // pixels need about four times the address space the child is allowed.
    std::filesystem::resize_file("base.tga", 18 + 65535ull * 65535 * 4);
    EndProgram = ShowBoxAndExit;
    EXPECT_EXIT(LoadWithLittleMemory(), testing::ExitedWithCode(1),
                "\\[Application Error\\] Out of memory\\|");
}

} // namespace
