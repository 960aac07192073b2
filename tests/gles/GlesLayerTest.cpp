// The ES layer's own behaviour on an ES 3 context: flat and smooth colour per corner of a quad,
// quad strips and polygons, textures of every target, display lists, the order its matrix calls
// multiply in, GL 1.1's initial values, hints and errors; a context lost and given back empty; a
// window mapped onto a buffer of more pixels.
#include "tests/support/TestEnvironment.h"

#include "host/gles/Gles.h"
#include "host/gles/Inspection.h"
#include "host/gles/Matrix.h"
#include "host/api/ShaderInterface.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSize = 64;
constexpr GLenum kTextureBinding2D = 0x8069;
constexpr GLenum kCurrentColor = 0x0B00;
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
        gles::ContextsCanBeLost(false); // as natively; the tests of a loss say otherwise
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
    // The square over the window in one colour, with unit 1's coordinate (s, t, r) at its left
    // edge and (s + ds, t, r + dr) at its right.
    void Square(const float colour[3], float s, float ds, float t, float r, float dr) {
        gl.Begin(GL_QUADS);
        gl.Color3f(colour[0], colour[1], colour[2]);
        const float xs[4] = {0, kSize, kSize, 0};
        for (int i = 0; i < 4; ++i) {
            const float f = xs[i] / kSize;
            gl.MultiTexCoord3f(GL_TEXTURE1_ARB, s + ds * f, t, r + dr * f);
            gl.Vertex3f(xs[i], i < 2 ? 0.0f : kSize, 0);
        }
        gl.End();
    }
    std::array<unsigned char, 4> Pixel(int x, int y) {
        std::array<unsigned char, 4> rgba{};
        Ctx->Read(x, y, rgba.data());
        return rgba;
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

// Texture of each target on unit 1, two texels apart across the square (a cube map's -X and +X
// faces), under textures of every target below it, enabled too: GL_MODULATE takes the texel of
// the target GL's precedence gives, and glGet reports each target's enable and binding. Where
// the layer keeps its copies, the recorded draw names that target and texture, and the fragment
// under each pixel read, sampled from the copy, finds the texel ES drew there.
TEST_F(EsLayer, EachUnitModulatesByItsTargetOfHighestPrecedence) {
    for (const bool inspected : {false, true}) {
        SCOPED_TRACE(inspected ? "inspected" : "not inspected");
        gles::ContextsCanBeLost(inspected);
        constexpr GLenum kTargets[] = {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D, 0x84F5 /* rectangle */,
                                       GL_TEXTURE_2D, 0x0DE0 /* 1D */};
        constexpr GLenum kBindings[] = {0x8514, 0x806A, 0x84F6, 0x8069, 0x8068};
        const unsigned char left[4] = {200, 40, 120, 255}, right[4] = {60, 250, 10, 255};
        const unsigned char decoy[4] = {255, 255, 255, 255};
        std::vector<GLuint> names;
        // A texture of `target`, `first` on the left of the square and `second` on its right.
        auto make = [&](GLenum target, const unsigned char* first, const unsigned char* second) {
            GLuint name = 0;
            gl.GenTextures(1, &name);
            names.push_back(name);
            gl.BindTexture(target, name);
            gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            unsigned char two[8], three[12];
            for (int c = 0; c < 4; ++c) {
                two[c] = three[c] = three[4 + c] = first[c];
                two[4 + c] = three[8 + c] = second[c];
            }
            switch (target) {
            case GL_TEXTURE_CUBE_MAP:
                for (GLenum face = 0; face < 6; ++face)
                    gl.TexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, 1, 1, 0,
                                  GL_RGBA, GL_UNSIGNED_BYTE,
                                  face == 1 ? first : second); // -X on the left
                break;
            case GL_TEXTURE_3D:
                gl.TexImage3D(target, 0, GL_RGBA, 1, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, two);
                break;
            case 0x0DE0:
                gl.TexImage1D(target, 0, GL_RGBA, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, two);
                break;
            case 0x84F5: // three texels wide: no power of two
                gl.TexImage2D(target, 0, GL_RGBA, 3, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, three);
                break;
            default:
                gl.TexImage2D(target, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, two);
            }
            return name;
        };
        const float colour[3] = {1.0f, 0.5f, 0.8f};
        gl.ActiveTextureARB(GL_TEXTURE1_ARB);
        for (std::size_t i = 0; i < std::size(kTargets); ++i) {
            const GLenum target = kTargets[i];
            for (std::size_t below = i + 1; below < std::size(kTargets); ++below) {
                make(kTargets[below], decoy, decoy);
                gl.Enable(kTargets[below]);
            }
            const GLuint name = make(target, left, right);
            for (std::size_t t = 0; t < std::size(kTargets); ++t)
                t < i ? gl.Disable(kTargets[t]) : gl.Enable(kTargets[t]);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            if (inspected) gles::RecordNextDraw();
            if (target == GL_TEXTURE_CUBE_MAP)
                Square(colour, -1, 2, 0.2f, 0.3f, 0);
            else if (target == GL_TEXTURE_3D)
                Square(colour, 0.5f, 0, 0.5f, 0, 1);
            else if (target == 0x84F5)
                Square(colour, 0, 3, 0.5f, 0, 0); // in texels: the first and the last
            else
                Square(colour, 0, 1, 0.5f, 0, 0);
            for (const auto& [x, texel] :
                 {std::pair{kSize / 8, left}, std::pair{kSize - kSize / 8, right}}) {
                const auto rgba = Pixel(x, kSize / 2);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(rgba[c], colour[c] * texel[c], 1.0)
                        << std::hex << target << std::dec << " x " << x << " channel " << c;
                if (!inspected) continue;
                const gles::RecordedDraw* r = gles::RecordedDrawn();
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->unit[1].target, target);
                EXPECT_EQ(r->unit[1].texture, name);
                gles::DrawnFragment f;
                ASSERT_TRUE(gles::FragmentAt(*r, x + 0.5, kSize / 2 + 0.5, f));
                gles::TextureLevel level;
                ASSERT_TRUE(gles::ReadTextureLevel(r->unit[1].texture, level, r->unit[1].target));
                EXPECT_EQ(level.faces, target == GL_TEXTURE_CUBE_MAP ? 6 : 1);
                const std::array<float, 4> sampled = gles::SampleLevel(level, f.texCoord[1]);
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(sampled[c] * 255, texel[c], 0.5)
                        << std::hex << target << std::dec << " x " << x << " channel " << c;
            }
            EXPECT_EQ(gl.IsEnabled(target), GL_TRUE);
            GLint bound = 0;
            gl.GetIntegerv(kBindings[i], &bound);
            EXPECT_EQ(bound, static_cast<GLint>(name)) << std::hex << target;
            for (GLenum t : kTargets)
                gl.Disable(t);
            gl.DeleteTextures(static_cast<GLsizei>(names.size()), names.data());
            names.clear();
        }
        gl.ActiveTextureARB(GL_TEXTURE0_ARB);
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// A quad strip's quads and a polygon are drawn whole; flat, a strip's quad takes the colour of
// its last corner, a polygon that of its first.
TEST_F(EsLayer, QuadStripsAndPolygonsFillTheirShapeWithGlsFlatColours) {
    const float colours[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    gl.ShadeModel(GL_FLAT);
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Begin(0x0008); // GL_QUAD_STRIP: two quads, left and right
    for (int i = 0; i < 6; ++i) {
        gl.Color3f(colours[i][0], colours[i][1], colours[i][2]);
        gl.Vertex3f(i / 2 * kSize / 2.0f, i % 2 ? kSize : 0.0f, 0);
    }
    gl.End();
    for (const auto& [x, last] : {std::pair{kSize / 4, 3}, std::pair{3 * kSize / 4, 5}})
        for (int y : {2, kSize / 2, kSize - 3}) {
            const auto rgba = Pixel(x, y);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(rgba[c], colours[last][c] * 255) << "strip at " << x << "," << y;
        }
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Begin(GL_POLYGON); // a hexagon round the centre
    for (int i = 0; i < 6; ++i) {
        const double a = i * 3.14159265358979 / 3;
        gl.Color3f(colours[i][0], colours[i][1], colours[i][2]);
        gl.Vertex3f(static_cast<float>(kSize / 2 + kSize / 2.2 * std::cos(a)),
                    static_cast<float>(kSize / 2 + kSize / 2.2 * std::sin(a)), 0);
    }
    gl.End();
    for (const auto& [x, y] : {std::pair{kSize / 2, kSize / 2}, std::pair{kSize / 5, kSize / 2},
                               std::pair{kSize / 2, kSize - 10}, std::pair{3 * kSize / 4, 14}}) {
        const auto rgba = Pixel(x, y);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rgba[c], colours[0][c] * 255) << "polygon at " << x << "," << y;
    }
    EXPECT_EQ(Pixel(1, 1)[0] + Pixel(1, 1)[1] + Pixel(1, 1)[2], 0) << "a corner outside it";
    gl.ShadeModel(GL_SMOOTH);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The layer's display lists: its calls run where a list is called, not where it is compiled
// (but in GL_COMPILE_AND_EXECUTE), with the data they point to as it was when compiled; lists
// call lists by name when they run; queries and name calls are never compiled.
TEST_F(EsLayer, DisplayListsRunTheLayersCallsWhereTheyAreCalled) {
    const GLuint base = gl.GenLists(3);
    ASSERT_NE(base, 0u);
    for (GLuint n = base; n < base + 3; ++n)
        EXPECT_EQ(gl.IsList(n), GL_TRUE);
    unsigned char texel[4] = {200, 100, 50, 255};
    GLfloat fogColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // base: the texture (its texel), fog's colour and a colour; base + 1: base, then a square.
    gl.NewList(base, 0x1300 /* GL_COMPILE */);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    gl.Enable(GL_TEXTURE_2D);
    gl.Fogfv(GL_FOG_COLOR, fogColor);
    gl.Color3f(1.0f, 0.5f, 1.0f);
    GLint index = 0, mode = 0;
    gl.GetIntegerv(0x0B33 /* GL_LIST_INDEX */, &index);
    gl.GetIntegerv(0x0B30 /* GL_LIST_MODE */, &mode);
    EXPECT_EQ(gl.IsEnabled(GL_TEXTURE_2D), GL_FALSE); // asked at once
    gl.EndList();
    EXPECT_EQ(index, static_cast<GLint>(base));
    EXPECT_EQ(mode, 0x1300);
    gl.NewList(base + 1, 0x1300);
    gl.CallList(base);
    gl.Begin(GL_QUADS);
    gl.Vertex3f(0, 0, 0);
    gl.Vertex3f(kSize, 0, 0);
    gl.Vertex3f(kSize, kSize, 0);
    gl.Vertex3f(0, kSize, 0);
    gl.End();
    gl.EndList();
    // Nothing ran: nothing drawn, the colour and texture enable as they were.
    EXPECT_EQ(Pixel(kSize / 2, kSize / 2)[0], 0);
    GLfloat current[4];
    gl.GetFloatv(kCurrentColor, current);
    EXPECT_NE(current[1], 0.5f);
    EXPECT_EQ(gl.IsEnabled(GL_TEXTURE_2D), GL_FALSE);
    // The data change after compiling; the lists keep what they were given.
    texel[0] = 0;
    fogColor[0] = 1.0f;
    for (int run = 0; run < 2; ++run) {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.Color3f(0, 0, 0);
        const GLubyte offsets[1] = {1};
        gl.ListBase(base);
        gl.CallLists(1, GL_UNSIGNED_BYTE, offsets);
        const auto rgba = Pixel(kSize / 2, kSize / 2);
        EXPECT_NEAR(rgba[0], 200, 1) << run;
        EXPECT_NEAR(rgba[1], 50, 1) << run;
        EXPECT_NEAR(rgba[2], 50, 1) << run;
        GLfloat fog[4];
        gl.GetFloatv(GL_FOG_COLOR, fog);
        EXPECT_EQ(fog[0], 0.25f) << run;
    }
    // Compiled and executed: at once, too.
    gl.NewList(base + 2, 0x1301 /* GL_COMPILE_AND_EXECUTE */);
    gl.Color3f(0.0f, 1.0f, 0.0f);
    gl.EndList();
    gl.GetFloatv(kCurrentColor, current);
    EXPECT_EQ(current[1], 1.0f);
    gl.Disable(GL_TEXTURE_2D);
    gl.DeleteLists(base, 3);
    for (GLuint n = base; n < base + 3; ++n)
        EXPECT_EQ(gl.IsList(n), GL_FALSE);
    gl.DeleteTextures(1, &texture);
    gl.ListBase(0);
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

// What a page showing how a frame was made asks: a draw recorded only when asked for, as it
// was drawn, and a texture's first level read back as it was loaded, drawing going on after.
TEST_F(EsLayer, ADrawIsRecordedWhenAskedForAndATexturesLevelReadsBackAsLoaded) {
    gles::ContextsCanBeLost(true);
    Quad(GL_SMOOTH);
    EXPECT_EQ(gles::RecordedDrawn(), nullptr);
    gles::RecordNextDraw();
    EXPECT_EQ(gles::RecordedDrawn(), nullptr); // until the next draw
    Quad(GL_FLAT);
    Quad(GL_SMOOTH); // not recorded: one draw was asked for
    const gles::RecordedDraw* r = gles::RecordedDrawn();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->vertices.size(), 4u);
    EXPECT_EQ(r->vertices[1].position[0], kSize);
    EXPECT_EQ(r->vertices[2].color[2], 1.0f); // corner 3 is blue
    EXPECT_TRUE(r->flat);
    const std::vector<std::array<unsigned, 3>> triangles = {{0, 1, 3}, {1, 2, 3}};
    EXPECT_EQ(r->triangles, triangles);
    EXPECT_EQ(r->viewport[2], kSize);
    // The pixel projection takes corner 3 to the top right corner of clip space.
    const float* m = r->modelViewProjection;
    EXPECT_NEAR(m[0] * kSize + m[12], 1.0f, 1e-6);
    EXPECT_NEAR(m[5] * kSize + m[13], 1.0f, 1e-6);

    // 2 x 2 RGB texels, rows from t = 0 up; RGB reads back with alpha 1.
    const unsigned char texels[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.TexParameteri(GL_TEXTURE_2D, 0x2802 /* GL_TEXTURE_WRAP_S */, 0x812F /* GL_CLAMP_TO_EDGE */);
    gles::TextureLevel level;
    ASSERT_TRUE(gles::ReadTextureLevel(texture, level));
    EXPECT_EQ(level.width, 2);
    EXPECT_EQ(level.height, 2);
    const std::vector<std::uint8_t> rgba = {10, 20, 30, 255, 40,  50,  60,  255,
                                            70, 80, 90, 255, 100, 110, 120, 255};
    EXPECT_EQ(level.rgba, rgba);
    EXPECT_EQ(level.wrapS, 0x812F);
    EXPECT_EQ(level.wrapT, 0x2901);     // GL_REPEAT, as GL starts
    EXPECT_EQ(level.minFilter, 0x2702); // GL_NEAREST_MIPMAP_LINEAR
    EXPECT_EQ(level.magFilter, GL_LINEAR);
    EXPECT_FALSE(gles::ReadTextureLevel(texture + 1000, level)); // never loaded
    gl.DeleteTextures(1, &texture);
    EXPECT_FALSE(gles::ReadTextureLevel(texture, level));
    Quad(GL_FLAT); // into the window again
    unsigned char pixel[4];
    Ctx->Read(kSize / 2, kSize / 2, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A texture's pixels reach ES the same whether or not the layer keeps a copy (only where the
// context can be lost): rows padded to the unpack alignment, RGB data in an RGB texture and RGB
// data in an RGBA one (which ES takes only converted).
TEST_F(EsLayer, TexturesKeepACopyOnlyWhereTheContextCanBeLost) {
    // 2 x 2 texels, rows of 6 bytes padded to 8 (alignment 4), from t = 0 up.
    const unsigned char texels[16] = {200, 0, 0, 0, 200, 0, 9, 9, 0, 0, 200, 200, 200, 0, 9, 9};
    const unsigned char want[2][2][3] = {{{200, 0, 0}, {0, 200, 0}}, {{0, 0, 200}, {200, 200, 0}}};
    const float white[3] = {1, 1, 1};
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4); // GL's own start (the harness packs its rows)
    for (const bool canBeLost : {false, true}) {
        for (const GLint internal : {GL_RGB, GL_RGBA}) {
            SCOPED_TRACE(std::string(canBeLost ? "can be lost, " : "cannot be lost, ") +
                         (internal == GL_RGB ? "RGB" : "RGBA"));
            gles::ContextsCanBeLost(canBeLost);
            GLuint texture = 0;
            gl.ActiveTextureARB(GL_TEXTURE1_ARB);
            gl.GenTextures(1, &texture);
            gl.BindTexture(GL_TEXTURE_2D, texture);
            gl.TexImage2D(GL_TEXTURE_2D, 0, internal, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
            gl.TexParameteri(GL_TEXTURE_2D, 0x2801 /* MIN_FILTER */, 0x2600 /* NEAREST */);
            gl.TexParameteri(GL_TEXTURE_2D, 0x2800 /* MAG_FILTER */, 0x2600);
            gl.Enable(GL_TEXTURE_2D);
            for (int row = 0; row < 2; ++row) {
                gl.Clear(GL_COLOR_BUFFER_BIT);
                Square(white, 0, 1, 0.25f + 0.5f * row, 0, 0);
                for (int column = 0; column < 2; ++column) {
                    const auto pixel = Pixel(kSize / 4 + column * kSize / 2, kSize / 2);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(pixel[c], want[row][column][c]) << row << "," << column;
                }
            }
            gles::TextureLevel level;
            EXPECT_EQ(gles::ReadTextureLevel(texture, level), canBeLost);
            gl.Disable(GL_TEXTURE_2D);
            gl.DeleteTextures(1, &texture);
            gl.ActiveTextureARB(GL_TEXTURE0_ARB);
            EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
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
    gles::ContextsCanBeLost(true);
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

// Textures of every target come back with their images and parameters: cube faces, 3D slices
// clamped in r, a rectangle clamped at its edges (as it starts), a 1D row. Each is read on unit
// 1 by a square that crosses it; with a parameter lost, one side would read the other texel.
TEST_F(EsLayer, TexturesOfEveryTargetComeBackAfterALostContext) {
    gles::ContextsCanBeLost(true);
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    ASSERT_TRUE(window && context);
    const unsigned char a[4] = {200, 40, 120, 255}, b[4] = {60, 250, 10, 255};
    const unsigned char ab[8] = {a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]};
    const unsigned char aab[12] = {a[0], a[1], a[2], a[3], a[0], a[1],
                                   a[2], a[3], b[0], b[1], b[2], b[3]};
    struct Case {
        GLenum target;
        float s, ds, r, dr; // unit 1's coordinates across the square (t at 0.5)
    };
    const Case cases[] = {
        {GL_TEXTURE_CUBE_MAP, -1, 2, 0.3f, 0},  // -X on the left, +X on the right
        {GL_TEXTURE_3D, 0.5f, 0, -0.25f, 1.5f}, // repeated in r, each side would read the other
        {0x84F5, -1, 5, 0, 0},                  // repeated, likewise
        {0x0DE0, 0, 1, 0, 0},
    };
    GLuint names[4];
    gl.ActiveTextureARB(GL_TEXTURE1_ARB);
    gl.GenTextures(4, names);
    for (int i = 0; i < 4; ++i) {
        const GLenum target = cases[i].target;
        gl.BindTexture(target, names[i]);
        gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    for (GLenum face = 0; face < 6; ++face)
        gl.TexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, 1, 1, 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, face == 1 ? a : b);
    gl.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    gl.TexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 1, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, ab);
    gl.TexImage2D(0x84F5, 0, GL_RGBA, 3, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, aab);
    gl.TexImage1D(0x0DE0, 0, GL_RGBA, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, ab);
    const float colour[3] = {1.0f, 0.5f, 0.8f};
    // Each target alone on unit 1: a on the left, b on the right.
    auto check = [&](const char* when) {
        for (const Case& c : cases) {
            gl.Enable(c.target);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            Square(colour, c.s, c.ds, 0.5f, c.r, c.dr);
            gl.Disable(c.target);
            for (const auto& [x, texel] : {std::pair{kSize / 8, a}, std::pair{kSize * 7 / 8, b}}) {
                unsigned char rgba[4] = {};
                gl.ReadPixels(x, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(rgba[k], colour[k] * texel[k], 1.0)
                        << when << " target " << std::hex << c.target << std::dec << " x " << x;
            }
        }
    };
    check("before");
    gles::ContextLost(context);
    SDL_GLContext fresh = SDL_GL_CreateContext(window);
    ASSERT_TRUE(fresh) << SDL_GetError();
    gles::ContextRestored(context);
    check("after");
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));

    SDL_GL_MakeCurrent(window, context);
    SDL_GL_DeleteContext(fresh);
    gles::ContextRestored(context);
    gl.DeleteTextures(4, names);
    gl.ActiveTextureARB(GL_TEXTURE0_ARB);
}

// A browser tells of a loss from its event loop, after calls ES already failed: the compile,
// the link and the uniform ES failed meanwhile are the loss's, answered as they will be, and
// the program is whole once the context is back.
TEST_F(EsLayer, AProgramMadeAsTheContextWasLostIsWholeWhenItIsBack) {
    gles::ContextsCanBeLost(true);
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    ASSERT_TRUE(window && context);
    static bool lost;
    lost = false;
    gles::AskForLossWith([] { return lost; });
    const GLuint shader = gl.CreateShader(GL_FRAGMENT_SHADER);
    const GLuint program = gl.CreateProgram();
    // ES's objects are gone (another context is current, with none of them); the layer has
    // not been told.
    SDL_GLContext fresh = SDL_GL_CreateContext(window);
    ASSERT_TRUE(fresh) << SDL_GetError();
    lost = true;
    const std::string source = std::string(gles::kFragmentPrelude) +
                               "uniform vec4 Tint;\nvoid main() { bd_FragColor = Tint; }\n";
    const GLchar* text = source.c_str();
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    GLint compiled = 0, linked = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    gl.AttachShader(program, shader);
    gl.LinkProgram(program);
    gl.DeleteShader(shader);
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_TRUE(compiled);
    EXPECT_TRUE(linked);
    const GLint tint = gl.GetUniformLocation(program, "Tint");
    EXPECT_GE(tint, 0);
    gl.UseProgram(program);
    const GLfloat value[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    gl.Uniform4fv(tint, 1, value);
    gles::ContextLost(context); // the event, later
    lost = false;
    gles::ContextRestored(context);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    Quad(GL_SMOOTH);
    unsigned char rgba[4] = {};
    gl.ReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_NEAR(rgba[0], 64, 1);
    EXPECT_NEAR(rgba[1], 128, 1);
    EXPECT_NEAR(rgba[2], 191, 1);
    gl.UseProgram(0);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));

    gles::AskForLossWith(nullptr);
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_DeleteContext(fresh);
    gles::ContextRestored(context);
    gl.DeleteProgram(program);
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
        {"an image of the cube map rather than of a face",
         [](const Gl& l) {
             const unsigned char texel[4] = {};
             l.TexImage2D(GL_TEXTURE_CUBE_MAP, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          texel);
         },
         GL_INVALID_ENUM},
        {"a cube face that is not square",
         [](const Gl& l) {
             const unsigned char texels[2 * 4] = {};
             l.TexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 0, GL_RGBA, 2, 1, 0, GL_RGBA,
                          GL_UNSIGNED_BYTE, texels);
         },
         GL_INVALID_VALUE},
        {"a rectangle texture's second level",
         [](const Gl& l) {
             const unsigned char texel[4] = {};
             l.TexImage2D(0x84F5, 1, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
         },
         GL_INVALID_VALUE},
        {"a rectangle texture that repeats",
         [](const Gl& l) { l.TexParameteri(0x84F5, GL_TEXTURE_WRAP_S, 0x2901 /* GL_REPEAT */); },
         GL_INVALID_ENUM},
        {"a name bound to a second target",
         [](const Gl& l) {
             GLuint name = 0;
             l.GenTextures(1, &name);
             l.BindTexture(GL_TEXTURE_3D, name);
             l.BindTexture(GL_TEXTURE_2D, name);
             l.BindTexture(GL_TEXTURE_3D, 0);
             l.DeleteTextures(1, &name);
         },
         GL_INVALID_OPERATION},
        {"a texture of a target GL has not", [](const Gl& l) { l.BindTexture(0x8C1A, 0); },
         GL_INVALID_ENUM},
        {"a list inside a list",
         [](const Gl& l) {
             l.NewList(900, 0x1300);
             l.NewList(901, 0x1300);
             l.EndList();
         },
         GL_INVALID_OPERATION},
        {"glEndList with no list", [](const Gl& l) { l.EndList(); }, GL_INVALID_OPERATION},
        {"list 0", [](const Gl& l) { l.NewList(0, 0x1300); }, GL_INVALID_VALUE},
        {"a list mode that is neither", [](const Gl& l) { l.NewList(902, GL_LESS); },
         GL_INVALID_ENUM},
        {"a compiled error, raised when the list runs",
         [](const Gl& l) {
             l.NewList(903, 0x1300);
             l.ShadeModel(GL_LESS);
             l.EndList();
             if (l.GetError() == GL_NO_ERROR) l.CallList(903);
             l.DeleteLists(903, 1);
         },
         GL_INVALID_ENUM},
        {"names of an unknown type",
         [](const Gl& l) {
             const GLubyte names[1] = {1};
             l.CallLists(1, GL_RGBA, names);
         },
         GL_INVALID_ENUM},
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
