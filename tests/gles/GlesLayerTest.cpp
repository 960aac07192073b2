// The ES layer's own behaviour on an ES 3 context: flat and smooth colour per corner of a quad,
// the order its matrix calls multiply in, GL 1.1's initial values, hints and errors; a context
// lost and given back empty; a window mapped onto a buffer of more pixels.
#include "tests/support/TestEnvironment.h"

#include "host/gles/Gles.h"
#include "host/gles/Matrix.h"
#include "host/gles/ShaderInterface.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSize = 64;
constexpr GLenum kTextureBinding2D = 0x8069;
constexpr GLenum kNearestMipmapNearest = 0x2700;
constexpr GLenum kLequal = 0x0203;
constexpr GLenum kDepthFunc = 0x0B74;
constexpr GLenum kViewport = 0x0BA2;
constexpr GLenum kCurrentProgram = 0x8B8D;

using glharness::Ctx;
using glharness::Gl;
using glharness::Server;

const auto* const Registered =
    ::testing::AddGlobalTestEnvironment(new glharness::Environment(kSize, kSize));

// A fragment program alone, as the combiner emulation links them: the layer adds its vertex
// shader. 0 if it did not compile or link.
GLuint FragmentProgram(const Gl& gl, const char* body) {
    const std::string source = std::string(gles::kFragmentPrelude) + body;
    const GLchar* text = source.c_str();
    const GLuint shader = gl.CreateShader(GL_FRAGMENT_SHADER);
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    GLint compiled = 0, linked = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    const GLuint program = gl.CreateProgram();
    gl.AttachShader(program, shader);
    gl.LinkProgram(program);
    gl.DeleteShader(shader);
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    return compiled && linked ? program : 0;
}

class EsLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Server && Server->Running()) << "no Xvfb could be started";
        ASSERT_TRUE(Ctx && Ctx->Ok()) << (Ctx ? Ctx->Failure() : "no context");
        gl = Ctx->gl();
        Ctx->PixelProjection();
        while (gl.GetError() != GL_NO_ERROR) {
        }
    }
    void Quad(GLenum shading) {
        gl.ShadeModel(shading);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        const float corner[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
        const float at[4][2] = {{0, 0}, {kSize, 0}, {kSize, kSize}, {0, kSize}};
        gl.Begin(GL_QUADS);
        for (int i = 0; i < 4; ++i) {
            gl.Color3f(corner[i][0], corner[i][1], corner[i][2]);
            gl.Vertex3f(at[i][0], at[i][1], 0);
        }
        gl.End();
    }
    Gl gl; // the layer's functions, as the harness looked them up by name
};

TEST_F(EsLayer, FlatQuadsTakeTheLastCornersColourAndSmoothOnesBlend) {
    // Pixels next to corners 1 .. 4 (window origin bottom left, as the quad's).
    const int near[4][2] = {{1, 1}, {kSize - 2, 1}, {kSize - 2, kSize - 2}, {1, kSize - 2}};
    const unsigned char own[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    Quad(GL_FLAT);
    for (const auto& p : near) {
        unsigned char rgba[4];
        Ctx->Read(p[0], p[1], rgba);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rgba[c], 255) << "flat, pixel " << p[0] << "," << p[1];
    }
    Quad(GL_SMOOTH);
    for (int i = 0; i < 4; ++i) {
        unsigned char rgba[4];
        Ctx->Read(near[i][0], near[i][1], rgba);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rgba[c], own[i][c], 12) << "smooth, corner " << i + 1;
    }
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EsLayer, ACallersProgramShadesFlatAndSmoothWithItsOwnUniforms) {
    // Under GL_FLAT the layer draws with a flat twin that carries the program's uniforms.
    const GLuint program = FragmentProgram(gl, "uniform vec4 Tint;\n"
                                               "void main() { bd_FragColor = bd_Color * Tint; }\n");
    ASSERT_NE(program, 0u);
    gl.UseProgram(program);
    const GLfloat half[4] = {0.5f, 0.5f, 0.5f, 1.0f}, full[4] = {1, 1, 1, 1};
    gl.Uniform4fv(gl.GetUniformLocation(program, "Tint"), 1, half);

    const int near[4][2] = {{1, 1}, {kSize - 2, 1}, {kSize - 2, kSize - 2}, {1, kSize - 2}};
    const unsigned char own[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    Quad(GL_FLAT);
    for (const auto& p : near) {
        unsigned char rgba[4];
        Ctx->Read(p[0], p[1], rgba);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rgba[c], 128, 1) << "flat, pixel " << p[0] << "," << p[1];
    }
    // The caller still has its own program in use: a new value reaches it, not the twin.
    gl.Uniform4fv(gl.GetUniformLocation(program, "Tint"), 1, full);
    Quad(GL_SMOOTH);
    for (int i = 0; i < 4; ++i) {
        unsigned char rgba[4];
        Ctx->Read(near[i][0], near[i][1], rgba);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rgba[c], own[i][c], 12) << "smooth, corner " << i + 1;
    }
    Quad(GL_FLAT);
    unsigned char rgba[4];
    Ctx->Read(near[0][0], near[0][1], rgba);
    EXPECT_EQ(rgba[0], 255) << "the twin took the new tint";
    gl.UseProgram(0);
    gl.DeleteProgram(program);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EsLayer, OneBeginEndCarriesManyQuads) {
    // 32 x 32 quads of 2 x 2 pixels, more than the layer indexes at first.
    constexpr int kCells = kSize / 2;
    gl.ShadeModel(GL_FLAT);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Begin(GL_QUADS);
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
            const float x0 = 2.0f * x, y0 = 2.0f * y;
            gl.Vertex3f(x0, y0, 0);
            gl.Vertex3f(x0 + 2, y0, 0);
            gl.Vertex3f(x0 + 2, y0 + 2, 0);
            gl.Color3f(x / 31.0f, y / 31.0f, 0.5f); // the last corner's colour is the quad's
            gl.Vertex3f(x0, y0 + 2, 0);
        }
    gl.End();
    for (const auto& [x, y] : {std::pair{0, 0}, {31, 0}, {5, 17}, {30, 31}, {31, 31}}) {
        unsigned char rgba[4];
        Ctx->Read(2 * x + 1, 2 * y + 1, rgba);
        EXPECT_NEAR(rgba[0], x * 255 / 31.0, 1) << x << "," << y;
        EXPECT_NEAR(rgba[1], y * 255 / 31.0, 1) << x << "," << y;
    }
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EsLayer, EnabledUnitsModulateTheColourAsFixedFunctionGlDoes) {
    const unsigned char texel0[4] = {200, 100, 50, 255}, texel1[4] = {128, 255, 64, 255};
    gl.ActiveTextureARB(GL_TEXTURE0_ARB);
    const GLuint t0 = Ctx->Texel(texel0);
    gl.TexEnvi(0x2300, 0x2200, 0x2100); // GL_TEXTURE_ENV_MODE, GL_MODULATE
    gl.ActiveTextureARB(GL_TEXTURE1_ARB);
    const GLuint t1 = Ctx->Texel(texel1);
    struct Case {
        bool unit0, unit1;
    };
    const float colour[3] = {0.5f, 1.0f, 0.8f};
    for (const Case c :
         {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        gl.ActiveTextureARB(GL_TEXTURE0_ARB);
        c.unit0 ? gl.Enable(GL_TEXTURE_2D) : gl.Disable(GL_TEXTURE_2D);
        gl.ActiveTextureARB(GL_TEXTURE1_ARB);
        c.unit1 ? gl.Enable(GL_TEXTURE_2D) : gl.Disable(GL_TEXTURE_2D);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.Begin(GL_QUADS);
        gl.Color3f(colour[0], colour[1], colour[2]);
        gl.Vertex3f(0, 0, 0);
        gl.Vertex3f(kSize, 0, 0);
        gl.Vertex3f(kSize, kSize, 0);
        gl.Vertex3f(0, kSize, 0);
        gl.End();
        unsigned char rgba[4];
        Ctx->Read(kSize / 2, kSize / 2, rgba);
        for (int i = 0; i < 3; ++i) {
            double want = colour[i] * 255.0;
            if (c.unit0) want *= texel0[i] / 255.0;
            if (c.unit1) want *= texel1[i] / 255.0;
            EXPECT_NEAR(rgba[i], want, 1.0) << "units " << c.unit0 << c.unit1 << ", channel " << i;
        }
    }
    for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
        gl.ActiveTextureARB(unit);
        gl.Disable(GL_TEXTURE_2D);
    }
    gl.DeleteTextures(1, &t0);
    gl.DeleteTextures(1, &t1);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The layer sends what every corner shares as a constant and skips uploading corners the buffer
// already holds; each draw must still show its own corners.
TEST_F(EsLayer, EachDrawShowsItsOwnCornersWhetherTheyShareValuesOrNot) {
    struct Rgb {
        float r, g, b;
    };
    struct Step {
        const char* what;
        Rgb left, right;     // colour of the corners at x = 0 and at x = kSize
        float sLeft, sRight; // texture coordinate s there
    };
    const Step steps[] = {
        {"shared colour, shared s", {1, 1, 1}, {1, 1, 1}, 0.25f, 0.25f},
        {"another shared colour", {0.5f, 1, 1}, {0.5f, 1, 1}, 0.25f, 0.25f},
        {"s varying", {0.5f, 1, 1}, {0.5f, 1, 1}, 0, 1},
        {"colour varying, s shared again", {1, 1, 1}, {1, 1, 0.5f}, 0.75f, 0.75f},
        {"the first draw again", {1, 1, 1}, {1, 1, 1}, 0.25f, 0.25f},
    };
    // Two texels, red for s < 0.5 and blue above, modulating the colour.
    const unsigned char texels[2 * 4] = {255, 0, 0, 255, 0, 0, 255, 255};
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    gl.Enable(GL_TEXTURE_2D);
    gl.ShadeModel(GL_SMOOTH);
    const float xs[4] = {0, kSize, kSize, 0};
    for (const Step& step : steps) {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.Begin(GL_QUADS);
        for (int i = 0; i < 4; ++i) {
            const bool left = xs[i] == 0;
            const Rgb c = left ? step.left : step.right;
            gl.Color3f(c.r, c.g, c.b);
            gl.MultiTexCoord2fARB(GL_TEXTURE0_ARB, left ? step.sLeft : step.sRight, 0.5f);
            gl.Vertex3f(xs[i], i < 2 ? 0.0f : kSize, 0);
        }
        gl.End();
        for (int px : {8, kSize - 9}) {
            const float f = (px + 0.5f) / kSize; // how far across: colour and s run linearly
            const float s = step.sLeft + (step.sRight - step.sLeft) * f;
            const unsigned char* texel = texels + (s < 0.5f ? 0 : 4);
            const float colour[3] = {step.left.r + (step.right.r - step.left.r) * f,
                                     step.left.g + (step.right.g - step.left.g) * f,
                                     step.left.b + (step.right.b - step.left.b) * f};
            unsigned char rgba[4];
            Ctx->Read(px, kSize / 2, rgba);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(rgba[i], colour[i] * texel[i], 2)
                    << step.what << ", x " << px << ", channel " << i;
        }
    }
    gl.Disable(GL_TEXTURE_2D);
    gl.DeleteTextures(1, &texture);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Binding calls that change nothing are not passed on; a deleted texture must not count as
// still bound.
TEST_F(EsLayer, ATextureNameBoundAgainAfterItsDeletionIsBound) {
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    GLint bound = -1;
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.GetIntegerv(kTextureBinding2D, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(texture));
    gl.DeleteTextures(1, &texture);
    gl.GetIntegerv(kTextureBinding2D, &bound);
    EXPECT_EQ(bound, 0);
    gl.BindTexture(GL_TEXTURE_2D, texture); // a fresh texture under the same name
    gl.GetIntegerv(kTextureBinding2D, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(texture));
    gl.DeleteTextures(1, &texture);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EsLayer, MatrixCallsMultiplyOnTheRightOfTheCurrentMatrix) {
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Perspective(45.0, 800.0 / 600.0, 0.1, 500.0);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.Rotatef(123.0f, 0, 0, 1);
    gl.Translatef(0, 0, -2.5f);
    gles::Matrix perspective;
    ASSERT_TRUE(gles::Perspective(45.0, 800.0 / 600.0, 0.1, 500.0, perspective));
    const gles::Matrix modelView =
        gles::Multiply(gles::Rotation(123.0f, 0, 0, 1), gles::Translation(0, 0, -2.5f));
    GLfloat got[16];
    gl.GetFloatv(0x0BA6 /* GL_MODELVIEW_MATRIX */, got);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(got[i], modelView.m[i]) << i;
    gl.GetFloatv(0x0BA7 /* GL_PROJECTION_MATRIX */, got);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(got[i], perspective.m[i]) << i;
    Ctx->PixelProjection();
}

TEST_F(EsLayer, UntouchedStateHasGl11sInitialValues) {
    // A fresh context: the harness set only the viewport, alignments and (here) matrices.
    GLint value = 0;
    gl.GetIntegerv(0x0BA0 /* GL_MATRIX_MODE */, &value);
    EXPECT_EQ(value, 0x1700); // GL_MODELVIEW
    gl.GetIntegerv(0x0B65 /* GL_FOG_MODE */, &value);
    EXPECT_EQ(value, static_cast<GLint>(GL_EXP));
    GLfloat fog[4] = {1, 1, 1, 1};
    gl.GetFloatv(0x0B62 /* GL_FOG_DENSITY */, fog);
    EXPECT_EQ(fog[0], 1.0f);
    gl.GetFloatv(0x0B64 /* GL_FOG_END */, fog);
    EXPECT_EQ(fog[0], 1.0f);
    gl.GetIntegerv(0x0C50 /* GL_PERSPECTIVE_CORRECTION_HINT */, &value);
    EXPECT_EQ(value, 0x1100); // GL_DONT_CARE
    EXPECT_EQ(gl.IsEnabled(GL_FOG), GL_FALSE);
    EXPECT_EQ(gl.IsEnabled(GL_COLOR_SUM), GL_FALSE);
    EXPECT_EQ(gl.IsEnabled(GL_DEPTH_TEST), GL_FALSE);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Every hint GL 1.1 has reads back what glHint set, though ES acts on none of them.
TEST_F(EsLayer, EachHintReadsBackWhatGlHintSet) {
    constexpr GLenum kDontCare = 0x1100, kFastest = 0x1101;
    struct Hint {
        const char* name;
        GLenum target;
    };
    const Hint hints[] = {
        {"GL_PERSPECTIVE_CORRECTION_HINT", 0x0C50},
        {"GL_POINT_SMOOTH_HINT", 0x0C51},
        {"GL_LINE_SMOOTH_HINT", 0x0C52},
        {"GL_POLYGON_SMOOTH_HINT", 0x0C53},
        {"GL_FOG_HINT", 0x0C54},
    };
    for (const Hint& h : hints) {
        GLint value = -1;
        gl.GetIntegerv(h.target, &value);
        EXPECT_EQ(value, static_cast<GLint>(kDontCare)) << h.name << " at first";
        for (const GLenum mode : {kFastest, GL_NICEST}) {
            gl.Hint(h.target, mode);
            value = -1;
            gl.GetIntegerv(h.target, &value);
            EXPECT_EQ(value, static_cast<GLint>(mode)) << h.name;
            GLfloat asFloat = -1;
            gl.GetFloatv(h.target, &asFloat);
            EXPECT_EQ(asFloat, static_cast<GLfloat>(mode)) << h.name;
        }
        gl.Hint(h.target, kDontCare);
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR)) << h.name;
    }
}

// What a caller makes once and draws with every frame, as the demonstration does: a mipmapped
// texture, a fragment program of its own with a sampler and a constant, drawn flat and smooth,
// the fixed-function program on a second texture, depth testing, a clear colour.
struct Scene {
    GLuint mipmapped = 0, texel = 0, program = 0;
    GLint tint = -1;

    static GLuint Program(const Gl& gl, GLint* tint) {
        const GLuint program =
            FragmentProgram(gl, "uniform sampler2D Map;\n"
                                "uniform vec4 Tint;\n"
                                "void main() {\n"
                                "    bd_FragColor = texture(Map, bd_TexCoord0) * Tint * bd_Color;\n"
                                "}\n");
        EXPECT_NE(program, 0u) << "compiled and linked";
        gl.UseProgram(program);
        gl.Uniform1i(gl.GetUniformLocation(program, "Map"), 0);
        *tint = gl.GetUniformLocation(program, "Tint");
        const GLfloat tintValue[4] = {1.0f, 0.75f, 0.5f, 1.0f};
        gl.Uniform4fv(*tint, 1, tintValue);
        gl.UseProgram(0);
        return program;
    }

    void Make(const Gl& gl) {
        // 8 x 8 cells of red and blue: the levels below level 0 are purples.
        std::vector<unsigned char> cells(8 * 8 * 3);
        for (int i = 0; i < 64; ++i) {
            const bool red = (i % 8 + i / 8) % 2 == 0;
            cells[i * 3] = red ? 250 : 10;
            cells[i * 3 + 2] = red ? 20 : 240;
        }
        gl.GenTextures(1, &mipmapped);
        gl.BindTexture(GL_TEXTURE_2D, mipmapped);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, kNearestMipmapNearest);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.Build2DMipmaps(GL_TEXTURE_2D, GL_RGB, 8, 8, GL_RGB, GL_UNSIGNED_BYTE, cells.data());
        // RGB data for an RGBA texture: the layer adds the alpha.
        const unsigned char green[3] = {30, 200, 90};
        gl.GenTextures(1, &texel);
        gl.BindTexture(GL_TEXTURE_2D, texel);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, green);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        program = Program(gl, &tint);
        gl.ClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(kLequal);
    }

    void Quad(const Gl& gl, float x0, float x1, float z, float repeats) const {
        const float x[4] = {x0, x1, x1, x0}, y[4] = {0, 0, kSize, kSize};
        const float colour[4][3] = {{1, 1, 1}, {1, 0.5f, 1}, {0.5f, 1, 1}, {1, 1, 0.5f}};
        gl.Begin(GL_QUADS);
        for (int i = 0; i < 4; ++i) {
            gl.Color3f(colour[i][0], colour[i][1], colour[i][2]);
            gl.MultiTexCoord2fARB(GL_TEXTURE0_ARB, x[i] > x0 ? repeats : 0, y[i] > 0 ? repeats : 0);
            gl.Vertex3f(x[i], y[i], z);
        }
        gl.End();
    }

    // The frame, read back: the textured quad at the right in front; the caller's program at
    // the left, drawn smooth and then flat at the same depth (which GL_LEQUAL lets through).
    std::vector<unsigned char> Draw(const Gl& gl) const {
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.ActiveTextureARB(GL_TEXTURE0_ARB);
        gl.ShadeModel(GL_SMOOTH);
        gl.BindTexture(GL_TEXTURE_2D, texel);
        gl.Enable(GL_TEXTURE_2D);
        Quad(gl, kSize / 2, kSize, 1, 1);
        gl.Disable(GL_TEXTURE_2D);
        gl.BindTexture(GL_TEXTURE_2D, mipmapped);
        gl.UseProgram(program);
        Quad(gl, 0, kSize * 5 / 8, 0, 16); // 4 texels a pixel: a level below 0
        gl.ShadeModel(GL_FLAT);
        Quad(gl, 0, kSize / 4, 0, 16);
        gl.UseProgram(0);
        gl.ShadeModel(GL_SMOOTH);
        std::vector<unsigned char> pixels(kSize * kSize * 4);
        gl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
};

// A context the browser lost and gave back empty: the layer makes everything again, under the
// names the caller knows, also what the caller made while the context was away.
TEST_F(EsLayer, ALostContextComesBackAsItWasAndWithWhatWasMadeMeanwhile) {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    ASSERT_TRUE(window && context);
    Scene scene;
    scene.Make(gl);
    const std::vector<unsigned char> before = scene.Draw(gl);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));

    gles::ContextLost(context);
    // Made while there is no context: it compiles and links as it will once the context is back.
    Scene meanwhile;
    meanwhile.Make(gl);
    EXPECT_EQ(scene.Draw(gl), std::vector<unsigned char>(kSize * kSize * 4)) << "nothing drawn";
    // A new, empty ES context where the lost one was.
    SDL_GLContext fresh = SDL_GL_CreateContext(window);
    ASSERT_TRUE(fresh) << SDL_GetError();
    gles::ContextRestored(context);
    GLint value = 0;
    gl.GetIntegerv(kCurrentProgram, &value);
    EXPECT_EQ(value, 0);
    gl.GetIntegerv(kDepthFunc, &value);
    EXPECT_EQ(value, static_cast<GLint>(kLequal));
    EXPECT_EQ(gl.IsEnabled(GL_DEPTH_TEST), GL_TRUE);
    const std::vector<unsigned char> after = scene.Draw(gl);
    const std::vector<unsigned char> made = meanwhile.Draw(gl);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Back to the harness's own context, made again in the same way for the tests that follow.
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_DeleteContext(fresh);
    gles::ContextRestored(context);
    for (GLuint texture : {scene.mipmapped, scene.texel, meanwhile.mipmapped, meanwhile.texel})
        gl.DeleteTextures(1, &texture);
    gl.DeleteProgram(scene.program);
    gl.DeleteProgram(meanwhile.program);
    gl.Disable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    gl.ClearColor(0, 0, 0, 0);
    ASSERT_EQ(after.size(), before.size());
    int differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        differing += after[i] != before[i];
    EXPECT_EQ(differing, 0) << "bytes differing after the restore";
    EXPECT_TRUE(made == before) << "the objects made while the context was lost";
    // The picture has what it should: the texel's green in front, the purple of the levels
    // below 0, flat and smooth.
    const auto at = [&](int x, int y) {
        return std::vector<unsigned char>(&before[(y * kSize + x) * 4],
                                          &before[(y * kSize + x) * 4] + 4);
    };
    EXPECT_GT(at(kSize * 9 / 16, 32)[1], 2 * at(kSize * 9 / 16, 32)[0]) << "green in front";
    const std::vector<unsigned char> purple = at(24, 32);
    EXPECT_GT(purple[0], 40);
    EXPECT_GT(purple[2], 20);
    EXPECT_LT(purple[1], 10);
    EXPECT_EQ(at(8, 2), at(8, kSize - 3)) << "flat";
    EXPECT_NE(at(24, 2), at(24, kSize - 3)) << "smooth";
}

// The window's coordinates on a buffer with more pixels (a high-density screen): viewports and
// read-backs are the window's; the picture covers what it covers in the window.
TEST_F(EsLayer, AWindowOnABufferOfMorePixelsKeepsItsCoordinates) {
    struct Case {
        int window;   // side, in window units, of the 64 x 64 buffer
        int viewport; // width of the viewport at the window's left, in window units
    };
    for (const Case c : {Case{32, 16}, Case{48, 24}, Case{64, 40}}) {
        gles::DrawingBuffer(c.window, c.window, kSize, kSize);
        gl.Viewport(0, 0, c.viewport, c.window);
        GLint viewport[4] = {};
        gl.GetIntegerv(kViewport, viewport);
        EXPECT_EQ(viewport[2], c.viewport) << c.window;
        EXPECT_EQ(viewport[3], c.window) << c.window;
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        gl.Ortho(0, 1, 0, 1, -1, 1);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.Begin(GL_QUADS);
        gl.Color3f(1, 0, 0);
        gl.Vertex3f(0, 0, 0);
        gl.Vertex3f(1, 0, 0);
        gl.Vertex3f(1, 1, 0);
        gl.Vertex3f(0, 1, 0);
        gl.End();
        // One row of the window, read back in its units: red up to the viewport's edge.
        std::vector<unsigned char> row(static_cast<std::size_t>(c.window) * 4);
        gl.ReadPixels(0, c.window / 2, c.window, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        int red = 0;
        for (int x = 0; x < c.window; ++x)
            red += row[x * 4] == 255;
        EXPECT_EQ(red, c.viewport) << "window " << c.window;
        EXPECT_EQ(row[(c.viewport - 1) * 4], 255) << c.window;
        EXPECT_EQ(row[c.viewport * 4], 0) << c.window;
    }
    gles::DrawingBuffer(kSize, kSize, kSize, kSize);
    gl.Viewport(0, 0, kSize, kSize);
    Ctx->PixelProjection();
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EsLayer, ErrorsAreGl11s) {
    struct Case {
        const char* what;
        void (*call)(const Gl&);
        GLenum error;
    };
    const Case cases[] = {
        {"unknown matrix mode", [](const Gl& l) { l.MatrixMode(0x1234); }, GL_INVALID_ENUM},
        {"unknown shade model", [](const Gl& l) { l.ShadeModel(GL_LESS); }, GL_INVALID_ENUM},
        {"unknown capability", [](const Gl& l) { l.Enable(0x1234); }, GL_INVALID_ENUM},
        {"glEnd without glBegin", [](const Gl& l) { l.End(); }, GL_INVALID_OPERATION},
        {"a side that is not a power of two",
         [](const Gl& l) {
             const unsigned char texels[3 * 3 * 4] = {};
             l.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
         },
         GL_INVALID_VALUE},
        {"a clear between glBegin and glEnd",
         [](const Gl& l) {
             l.Begin(GL_QUADS);
             l.Clear(GL_COLOR_BUFFER_BIT);
             l.End();
         },
         GL_INVALID_OPERATION},
        {"an unknown depth function", [](const Gl& l) { l.DepthFunc(0x1234); }, GL_INVALID_ENUM},
        {"the same unknown depth function again", [](const Gl& l) { l.DepthFunc(0x1234); },
         GL_INVALID_ENUM},
        {"a hint target past GL_FOG_HINT", [](const Gl& l) { l.Hint(0x0C55, GL_NICEST); },
         GL_INVALID_ENUM},
        {"a hint mode that is none of the three", [](const Gl& l) { l.Hint(0x0C54, GL_LESS); },
         GL_INVALID_ENUM},
        {"a texture environment mode other than GL_MODULATE",
         [](const Gl& l) { l.TexEnvi(0x2300, 0x2200, 0x1E01 /* GL_REPLACE */); }, GL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        c.call(gl);
        EXPECT_EQ(gl.GetError(), c.error) << c.what;
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.what << ": not cleared";
    }
    // Only the first error is kept until it is read.
    gl.MatrixMode(0x1234);
    gl.End();
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
