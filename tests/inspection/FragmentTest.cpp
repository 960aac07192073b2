// The ES layer's answers over a recorded draw, with no GL: the fragment under a point and the
// texel ES filters for each target.
#include "host/gles/Inspection.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>

namespace {

using gles::DrawnFragment;
using gles::DrawnVertex;
using gles::RecordedDraw;
using gles::TextureLevel;

constexpr unsigned kTexture1D = 0x0DE0, kRectangle = 0x84F5;

DrawnVertex Corner(float x, float y, float z, std::array<float, 4> color, float s) {
    DrawnVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    for (int k = 0; k < 4; ++k)
        v.color[k] = color[k];
    v.texCoord[1][0] = s;
    return v;
}

// A 100 x 100 viewport at (10, 20), the identity as the projection: the window point (x, y)
// is at (x - 10, y - 20) / 50 - 1 in clip space.
RecordedDraw Draw(std::initializer_list<DrawnVertex> corners) {
    RecordedDraw d{};
    d.vertices = corners;
    for (unsigned i = 0; i + 2 < d.vertices.size(); i += 3)
        d.triangles.push_back({i, i + 1, i + 2});
    for (int i = 0; i < 16; ++i)
        d.modelViewProjection[i] = i % 5 == 0 ? 1.0f : 0.0f;
    const int viewport[4] = {10, 20, 100, 100};
    std::copy(viewport, viewport + 4, d.viewport);
    return d;
}

// The lower left half of the viewport, red, green and blue at its corners; the first corner's
// colour beyond 1 (the vertex shader clamps it before it is interpolated).
TEST(Fragment, ACornersWeightsOnAKnownTriangleGiveItsInterpolatedAttributes) {
    RecordedDraw d = Draw({Corner(-1, -1, 0, {3, 0, 0, 1}, 0), Corner(1, -1, 0, {0, 1, 0, 1}, 1),
                           Corner(-1, 1, 0, {0, 0, 1, 1}, 0)});
    DrawnFragment f;
    ASSERT_TRUE(gles::FragmentAt(d, 35, 45, f)); // (-0.5, -0.5)
    EXPECT_NEAR(f.weight[0], 0.5, 1e-9);
    EXPECT_NEAR(f.weight[1], 0.25, 1e-9);
    EXPECT_NEAR(f.weight[2], 0.25, 1e-9);
    EXPECT_NEAR(f.color[0], 0.5, 1e-6);
    EXPECT_NEAR(f.color[1], 0.25, 1e-6);
    EXPECT_NEAR(f.color[2], 0.25, 1e-6);
    EXPECT_NEAR(f.texCoord[1][0], 0.25, 1e-6);
    d.flat = true; // the last corner's colour, everywhere on the triangle
    ASSERT_TRUE(gles::FragmentAt(d, 35, 45, f));
    EXPECT_EQ(f.color, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_NEAR(f.texCoord[1][0], 0.25, 1e-6); // texture coordinates still interpolate

    for (const auto& [x, y] : {std::pair{85.0, 95.0}, // the other half
                               std::pair{5.0, 45.0},  // left of the viewport
                               std::pair{35.0, 15.0}})
        EXPECT_FALSE(gles::FragmentAt(d, x, y, f)) << x << "," << y;
}

// Corners at clip w 1, 2 and 4 (the same place on the screen): attributes interpolate in
// perspective, not across the screen; the depth, divided by w, across the screen.
TEST(Fragment, AttributesInterpolateInPerspective) {
    RecordedDraw d = Draw({Corner(-1, -1, 0, {1, 1, 1, 1}, 0), Corner(2, -2, 0, {1, 1, 1, 1}, 1),
                           Corner(-4, 4, 0, {1, 1, 1, 1}, 0)});
    const float w[3] = {1, 2, 4};
    d.modelViewProjection[15] = 0; // w from the z of the position: clip (x, y, z / 2 - 1 / 2, z)
    d.modelViewProjection[11] = 1;
    d.modelViewProjection[10] = 0.5f;
    d.modelViewProjection[14] = -0.5f;
    d.depthRange[0] = 0.2f;
    d.depthRange[1] = 0.6f;
    for (int i = 0; i < 3; ++i)
        d.vertices[i].position[2] = w[i];
    DrawnFragment f;
    ASSERT_TRUE(gles::FragmentAt(d, 35, 45, f));
    // Screen weights (1/2, 1/4, 1/4), each over its w, made to sum to one.
    const double sum = 0.5 / 1 + 0.25 / 2 + 0.25 / 4;
    EXPECT_NEAR(f.texCoord[1][0], (0.25 / 2) / sum, 1e-6);
    // Normalised depths 0, 1/4 and 3/8 at the corners: 5/32 at the point, 0.578 of the range.
    EXPECT_NEAR(f.depth, 0.2 + 0.4 * (5.0 / 32 + 1) / 2, 1e-6);
}

TEST(Fragment, TheFirstTriangleInDrawingOrderCoveringThePointWithinDepthIsTaken) {
    RecordedDraw d = Draw({Corner(-1, -1, 2, {1, 0, 0, 1}, 0), Corner(1, -1, 2, {1, 0, 0, 1}, 0),
                           Corner(-1, 1, 2, {1, 0, 0, 1}, 0), // beyond the far plane
                           Corner(-1, -1, 0, {0, 1, 0, 1}, 0), Corner(1, -1, 0, {0, 1, 0, 1}, 0),
                           Corner(-1, 1, 0, {0, 1, 0, 1}, 0), Corner(-1, -1, 0, {0, 0, 1, 1}, 0),
                           Corner(1, -1, 0, {0, 0, 1, 1}, 0), Corner(-1, 1, 0, {0, 0, 1, 1}, 0)});
    DrawnFragment f;
    ASSERT_TRUE(gles::FragmentAt(d, 35, 45, f));
    EXPECT_EQ(f.triangle, 1u);
    EXPECT_EQ(f.color[1], 1.0f);
}

// ---- Filtering

// Texel (i, j, k) of face `face` holds red = face * 40 + k * 8 + j * 2 + i (each its own),
// green 255 and alpha 128; RGBA bytes as the layer reads them back.
TextureLevel Level(unsigned target, int width, int height, int depth, int faces) {
    TextureLevel l;
    l.target = target;
    l.width = width;
    l.height = height;
    l.depth = depth;
    l.faces = faces;
    for (int face = 0; face < faces; ++face)
        for (int k = 0; k < depth; ++k)
            for (int j = 0; j < height; ++j)
                for (int i = 0; i < width; ++i)
                    l.rgba.insert(
                        l.rgba.end(),
                        {static_cast<std::uint8_t>(face * 40 + k * 8 + j * 2 + i), 255, 0, 128});
    l.minFilter = l.magFilter = GL_NEAREST;
    l.wrapS = l.wrapT = l.wrapR = GL_CLAMP_TO_EDGE;
    return l;
}

float Red(const TextureLevel& l, float s, float t = 0, float r = 0) {
    const float c[3] = {s, t, r};
    return gles::SampleLevel(l, c)[0] * 255.0f;
}

TEST(Filtering, EachTargetReadsItsCoordinatesAsTheLayersLookupGivesThem) {
    const TextureLevel two = Level(GL_TEXTURE_2D, 2, 2, 1, 1);
    const TextureLevel one = Level(kTexture1D, 4, 1, 1, 1);
    const TextureLevel rectangle = Level(kRectangle, 3, 2, 1, 1);
    const TextureLevel three = Level(GL_TEXTURE_3D, 2, 2, 2, 1);
    const struct {
        const TextureLevel& level;
        float s, t, r, red;
    } cases[] = {
        {two, 0.75f, 0.25f, 0, 1},       {two, 0.25f, 0.75f, 0, 2},
        {one, 0.6f, 0.9f, 0, 2},       // t plays no part: the one row
        {rectangle, 2.5f, 1.5f, 0, 4}, // in texels, not 0 ... 1
        {three, 0.25f, 0.25f, 0.75f, 8}, {three, 0.75f, 0.75f, 0.25f, 3},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Red(c.level, c.s, c.t, c.r), c.red)
            << c.level.target << " at " << c.s << "," << c.t << "," << c.r;
}

TEST(Filtering, LinearWeighsTheNearestTexelsAndEachAxisWrapsByItsMode) {
    TextureLevel l = Level(GL_TEXTURE_3D, 2, 2, 2, 1);
    l.magFilter = GL_LINEAR;
    EXPECT_FLOAT_EQ(Red(l, 0.5f, 0.5f, 0.5f), (0 + 1 + 2 + 3 + 8 + 9 + 10 + 11) / 8.0f);
    EXPECT_FLOAT_EQ(Red(l, 0.5f, 0.25f, 0.25f), 0.5f); // between texels 0 and 1 of row 0
    EXPECT_FLOAT_EQ(Red(l, 0.0f, 0.25f, 0.25f), 0.0f); // clamped: texel 0 twice
    const struct {
        int mode;
        float s, red;
    } wraps[] = {
        {GL_REPEAT, 0.0f, 0.5f},          // texel 1 beyond the left edge, then texel 0
        {GL_MIRRORED_REPEAT, 1.0f, 1.0f}, // texel 1, then its mirror, texel 1 again
        {GL_CLAMP_TO_EDGE, 1.25f, 1.0f},
    };
    for (const auto& w : wraps) {
        l.wrapS = w.mode;
        EXPECT_FLOAT_EQ(Red(l, w.s, 0.25f, 0.25f), w.red) << w.mode << " at " << w.s;
    }
    l.wrapS = GL_CLAMP_TO_EDGE;
    l.wrapR = GL_REPEAT; // r wraps too: slice 1 beyond r = 0
    EXPECT_FLOAT_EQ(Red(l, 0.25f, 0.25f, 0.0f), 4.0f);
}

// The face each major axis selects and where on it, from ES 3.0's table (sc, tc per face).
TEST(Filtering, ACubeMapsDirectionSelectsTheFaceAndTexelOfTheMajorAxisTable) {
    const TextureLevel cube = Level(GL_TEXTURE_CUBE_MAP, 2, 2, 1, 6);
    const struct {
        float x, y, z;
        int face, i, j;
    } cases[] = {
        {1, 0.2f, 0.3f, 0, 0, 0},  // sc = -z, tc = -y
        {-1, 0.2f, 0.3f, 1, 1, 0}, // sc = z, tc = -y
        {0.2f, 1, 0.3f, 2, 1, 1},  // sc = x, tc = z
        {0.2f, -1, 0.3f, 3, 1, 0}, // sc = x, tc = -z
        {0.2f, 0.3f, 1, 4, 1, 0},  // sc = x, tc = -y
        {0.2f, 0.3f, -1, 5, 0, 0}, // sc = -x, tc = -y
        {0.2f, 3, -0.3f, 2, 1, 0}, // the length plays no part
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Red(cube, c.x, c.y, c.z), c.face * 40 + c.j * 2 + c.i)
            << c.x << "," << c.y << "," << c.z;
}

// On the edge between +X and +Z a linear lookup weighs both faces' texels there (ES 3 filters
// cube maps seamlessly), whatever the wrap modes say.
TEST(Filtering, ACubeMapFiltersAcrossTheEdgeOfTwoFaces) {
    TextureLevel cube = Level(GL_TEXTURE_CUBE_MAP, 2, 2, 1, 6);
    cube.magFilter = GL_LINEAR;
    cube.wrapS = cube.wrapT = GL_REPEAT;
    // +X's column 0 (rows 0 and 1) and +Z's column 1.
    EXPECT_FLOAT_EQ(Red(cube, 1, 0, 1), (0 + 2 + (160 + 1) + (160 + 3)) / 4.0f);
}

} // namespace
