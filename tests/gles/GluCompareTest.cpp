// The ES layer's matrix and mipmap arithmetic against the system's own: GL's rotation,
// translation and orthographic matrices and GLU's gluPerspective and gluBuild2DMipmaps
// on a desktop context.
#include "tests/support/TestEnvironment.h"

#include "host/gles/Matrix.h"
#include "host/gles/Mipmaps.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr GLenum kModelView = 0x1700;
constexpr GLenum kModelViewMatrix = 0x0BA6;
constexpr GLenum kTextureWidth = 0x1000;
constexpr GLenum kTextureHeight = 0x1001;

using glharness::Ctx;
using glharness::Server;
// Stays null when the library can't be opened. The fixture's SetUp turns that into a failed
// assertion before a test looks up a GLU function.
void* Glu = nullptr;

// The shared Xvfb and desktop context, and the system GLU beside them.
class DesktopEnvironment : public glharness::Environment {
  public:
    DesktopEnvironment() : Environment(16, 16) {}
    // RTLD_LOCAL keeps GLU's symbols out of the process-wide lookup, so they are reached through
    // this handle with dlsym. A failed dlopen isn't reported here.
    void SetUp() override {
        Environment::SetUp();
        Glu = dlopen("libGLU.so.1", RTLD_NOW | RTLD_LOCAL);
    }
    void TearDown() override {
        if (Glu) dlclose(Glu);
        Environment::TearDown();
    }
};

// This runs during static initialisation, because googletest wants its environments registered
// before RUN_ALL_TESTS. Googletest takes ownership of the object, so nothing here deletes it.
const auto* const Registered = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

template <typename T> T Gl(const char* name) {
    return reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
}
// The caller states the function's type and nothing checks it against the library. Glu must be
// non-null: on common systems a null handle makes dlsym search the whole process instead of
// failing.
template <typename T> T GluFunction(const char* name) {
    return reinterpret_cast<T>(dlsym(Glu, name));
}

class AgainstTheSystem : public ::testing::Test {
  protected:
    // A failed ASSERT in SetUp makes googletest skip the test body, so tests may use Ctx and Glu
    // without checking them again.
    void SetUp() override {
        ASSERT_TRUE(Server && Server->Running()) << "no Xvfb could be started";
        ASSERT_TRUE(Ctx && Ctx->Ok()) << (Ctx ? Ctx->Failure() : "no context");
        ASSERT_NE(Glu, nullptr) << "no libGLU.so.1";
    }
};

// ---- matrices

struct Op {
    char kind; // 'r'otate, 't'ranslate, 'o'rtho, 'p'erspective
    // The meaning depends on kind: angle in degrees and axis for 'r', offsets for 't', the six
    // planes in glOrtho's order for 'o', and field of view, aspect, near and far for 'p'. Unused
    // places hold 0.
    double a, b, c, d, e, f;
};

struct MatrixCase {
    const char* what;
    std::vector<Op> ops;
};

TEST_F(AgainstTheSystem, MatricesMatchGlAndGluPerspective) {
    const glharness::Gl& gl = Ctx->gl();
    auto perspective =
        GluFunction<void (*)(GLdouble, GLdouble, GLdouble, GLdouble)>("gluPerspective");
    ASSERT_TRUE(perspective);

    std::vector<MatrixCase> cases = {
        {"the projection of an 800 x 600 window", {{'p', 45, 800.0 / 600.0, 0.1, 500, 0, 0}}},
        {"a minimised window (aspect 0: GLU leaves the matrix)", {{'p', 45, 0, 0.1, 500, 0, 0}}},
        {"a tall window", {{'p', 45, 0.25, 0.1, 500, 0, 0}}},
        {"an orthographic pixel projection", {{'o', 0, 16, 0, 16, -10, 10}}},
        {"about an oblique axis, then moved",
         {{'r', 37, 1, 2, 3, 0, 0}, {'t', 1, -2, 3, 0, 0, 0}, {'r', 11, 0, 1, 0, 0, 0}}},
        {"a negative angle about x", {{'r', -250, 1, 0, 0, 0, 0}, {'t', 0.5, 0, -7, 0, 0, 0}}},
    };
    // The angle is t / 100 degrees and the depth -t / 15000: 1500 gives 15 degrees and -0.1, while
    // 60000 gives 600 degrees and -4, which takes the rotation past a full turn.
    for (double t : {0.0, 1500.0, 29999.0, 45678.0, 60000.0})
        cases.push_back({"the square's placement at some animation time",
                         {{'r', t / 100, 0, 0, 1, 0, 0}, {'t', 0, 0, -t / 15000, 0, 0, 0}}});

    double worst = 0;
    for (const MatrixCase& c : cases) {
        // Projections are built on the modelview stack too. glOrtho and gluPerspective multiply
        // onto whichever matrix is current, so a single query reads back every kind of case. The
        // identity keeps one case from leaking into the next.
        gl.MatrixMode(kModelView);
        gl.LoadIdentity();
        gles::Matrix mine = gles::Identity();
        for (const Op& op : c.ops) {
            // Rounding to float before both calls gives GL and the ES layer identical inputs, so
            // the measured error is that of the arithmetic alone.
            const auto f = [](double v) { return static_cast<GLfloat>(v); };
            gles::Matrix m = gles::Identity();
            switch (op.kind) {
            case 'r':
                gl.Rotatef(f(op.a), f(op.b), f(op.c), f(op.d));
                m = gles::Rotation(f(op.a), f(op.b), f(op.c), f(op.d));
                break;
            case 't':
                gl.Translatef(f(op.a), f(op.b), f(op.c));
                m = gles::Translation(f(op.a), f(op.b), f(op.c));
                break;
            case 'o':
                gl.Ortho(op.a, op.b, op.c, op.d, op.e, op.f);
                m = gles::Orthographic(op.a, op.b, op.c, op.d, op.e, op.f);
                break;
            case 'p':
                perspective(op.a, op.b, op.c, op.d);
                // With aspect 0 GLU returns without touching the current matrix. A false result
                // here is therefore turned into an identity factor, which leaves the product as it
                // was.
                if (!gles::Perspective(op.a, op.b, op.c, op.d, m)) m = gles::Identity();
                break;
            }
            // GL multiplies each new matrix onto the right of the current one, so the operand
            // order matters: swapped, the rotate-then-move cases would come out different.
            mine = gles::Multiply(mine, m);
        }
        GLfloat system[16];
        // GL returns the matrix column by column and the loop compares index for index, so
        // gles::Matrix has to hold its elements in the same order.
        gl.GetFloatv(kModelViewMatrix, system);
        for (int i = 0; i < 16; ++i) {
            const double error = std::fabs(system[i] - mine.m[i]);
            // The error is relative for elements larger than 1 and absolute below that. A 45
            // degree projection has an element of about 2.414, which may be off by 4.8e-6, while a
            // 0 may be off by 2e-6.
            worst = std::max(worst, error / std::max(1.0, std::fabs(double(system[i]))));
            EXPECT_NEAR(mine.m[i], system[i], 2e-6 * std::max(1.0f, std::fabs(system[i])))
                << c.what << ", element " << i;
        }
    }
    // The context is shared with the tests that follow, so the last case's matrix is not left in
    // it.
    gl.LoadIdentity();
    std::printf("matrices: worst relative difference from GL and GLU %.3g\n", worst);
}

// ---- mipmaps

std::vector<unsigned char> TestImage(int width, int height, int components, unsigned seed) {
    // Smooth ramps with noise on top: both what textures look like and what rounding shows.
    std::mt19937 random(seed);
    // The cast makes the whole product a std::size_t computation. std::mt19937's sequence is fixed
    // by the standard, so the same seed gives the same noise on every run.
    std::vector<unsigned char> image(static_cast<std::size_t>(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < components; ++k) {
                // The divisor is held at 1 or more for images one pixel wide. For width 64, x 63,
                // y 2 and k 1 the ramp is (255 + 60 + 6) % 256 = 65.
                const int ramp = (x * 255 / std::max(1, width - 1) + k * 60 + y * 3) % 256;
                // The remainder is 0 to 40, so the noise runs from -20 to 20. It is converted to
                // int before the subtraction, which would otherwise wrap in unsigned arithmetic.
                const int noise = static_cast<int>(random() % 41) - 20;
                image[(static_cast<std::size_t>(y) * width + x) * components + k] =
                    static_cast<unsigned char>(std::clamp(ramp + noise, 0, 255));
            }
    return image;
}

struct Level {
    int width, height;
    std::vector<unsigned char> pixels;
};

// The levels the system GLU builds, read back from the driver.
std::vector<Level> SystemLevels(const std::vector<unsigned char>& image, int width, int height,
                                int components) {
    const glharness::Gl& gl = Ctx->gl();
    // Desktop GL's own readback, outside the lists.
    auto getTexImage = Gl<void(APIENTRY*)(GLenum, GLint, GLenum, GLenum, GLvoid*)>("glGetTexImage");
    auto getLevel = Gl<void(APIENTRY*)(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv");
    auto build =
        GluFunction<GLint (*)(GLenum, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "gluBuild2DMipmaps");
    const GLenum format = components == 3 ? GL_RGB : GL_RGBA;
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    // The default alignment of 4 would pad rows: a 3 pixel RGB row is 9 bytes but would be stepped
    // over as 12. Unpacking governs how GLU reads the image, packing how the levels are written
    // into the tight buffers below.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // GLU returns 0 on success. EXPECT is used because ASSERT can't appear in a function that
    // returns a value.
    EXPECT_EQ(build(GL_TEXTURE_2D, components == 3 ? 3 : GL_RGBA, width, height, format,
                    GL_UNSIGNED_BYTE, image.data()),
              0);
    std::vector<Level> levels;
    // A size of 0 means the level was not defined, and 1 x 1 is the last one possible. A 64 x 32
    // image gives seven levels: 64x32, 32x16, 16x8, 8x4, 4x2, 2x1 and 1x1.
    for (GLint level = 0;; ++level) {
        GLint w = 0, h = 0;
        getLevel(GL_TEXTURE_2D, level, kTextureWidth, &w);
        getLevel(GL_TEXTURE_2D, level, kTextureHeight, &h);
        if (w == 0 || h == 0) break;
        Level l{w, h, std::vector<unsigned char>(static_cast<std::size_t>(w) * h * components)};
        getTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, l.pixels.data());
        levels.push_back(std::move(l));
        if (w == 1 && h == 1) break;
    }
    gl.DeleteTextures(1, &texture);
    return levels;
}

struct MipmapCase {
    int width, height, components;
};

class Mipmaps : public AgainstTheSystem, public ::testing::WithParamInterface<MipmapCase> {};

TEST_P(Mipmaps, LevelsMatchTheSystemGlu) {
    const MipmapCase c = GetParam();
    const std::vector<unsigned char> image = TestImage(c.width, c.height, c.components, 1234);
    const std::vector<Level> system = SystemLevels(image, c.width, c.height, c.components);
    const std::vector<gles::LevelImage> mine = gles::BuildMipmapChain(
        image.data(), c.width, c.height, c.width * c.components, c.components, 4096);
    // The loop indexes both chains by the system's level count and byte count, so a difference in
    // levels or sizes has to stop the test before any pixel is read.
    ASSERT_EQ(mine.size(), system.size());
    int worst = 0;
    double sum = 0;
    std::size_t count = 0, differing = 0;
    for (std::size_t level = 0; level < system.size(); ++level) {
        ASSERT_EQ(mine[level].width, system[level].width) << "level " << level;
        ASSERT_EQ(mine[level].height, system[level].height) << "level " << level;
        for (std::size_t i = 0; i < system[level].pixels.size(); ++i) {
            // The bytes are promoted to int before the subtraction, so the difference can be
            // negative and std::abs gives 0 to 255.
            const int d = std::abs(mine[level].pixels[i] - system[level].pixels[i]);
            worst = std::max(worst, d);
            sum += d;
            differing += d != 0;
            ++count;
        }
    }
    std::printf("%d x %d, %d components: %zu levels, %zu of %zu bytes differ, worst %d, mean "
                "%.4f\n",
                c.width, c.height, c.components, system.size(), differing, count, worst,
                sum / count);
    // Pixel-equal, also where GLU first rescales a side that is not a power of two.
    EXPECT_EQ(worst, 0);
}

// Rows padded to the unpack alignment (4, GL's default) give the chain of the same rows tightly
// packed, where level 0 keeps the sizes and where it is rescaled.
TEST(MipmapRows, PaddingIsLeftOut) {
    for (const MipmapCase c : {MipmapCase{2, 4, 3}, MipmapCase{5, 4, 3}, MipmapCase{3, 2, 3}}) {
        const int row = c.width * c.components, padded = (row + 3) / 4 * 4;
        const std::vector<unsigned char> tight = TestImage(c.width, c.height, c.components, 99);
        std::vector<unsigned char> image(static_cast<std::size_t>(padded) * c.height, 0xEE);
        for (int y = 0; y < c.height; ++y)
            std::copy_n(tight.begin() + static_cast<std::ptrdiff_t>(y) * row, row,
                        image.begin() + static_cast<std::ptrdiff_t>(y) * padded);
        const std::vector<gles::LevelImage> fromTight =
            gles::BuildMipmapChain(tight.data(), c.width, c.height, row, c.components, 4096);
        const std::vector<gles::LevelImage> fromPadded =
            gles::BuildMipmapChain(image.data(), c.width, c.height, padded, c.components, 4096);
        ASSERT_EQ(fromPadded.size(), fromTight.size()) << c.width << " x " << c.height;
        for (std::size_t level = 0; level < fromTight.size(); ++level)
            EXPECT_EQ(fromPadded[level].pixels, fromTight[level].pixels)
                << c.width << " x " << c.height << ", level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P(PowerOfTwoAndNot, Mipmaps,
                         ::testing::Values(MipmapCase{64, 32, 3}, MipmapCase{16, 16, 4},
                                           MipmapCase{1, 8, 4}, MipmapCase{50, 30, 4},
                                           MipmapCase{100, 75, 3}, MipmapCase{3, 5, 3},
                                           MipmapCase{200, 130, 4}),
                         [](const ::testing::TestParamInfo<MipmapCase>& info) {
                             // Googletest requires unique names made of letters and digits, so the
                             // size and format are joined without spaces, as in 64x32Rgb.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) +
                                    (info.param.components == 3 ? "Rgb" : "Rgba");
                         });

} // namespace
