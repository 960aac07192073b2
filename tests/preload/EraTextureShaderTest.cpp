// A program of the texture shaders' era, run with the combiner layer preloaded: a GL 1.x context
// made with GLX, the extensions found by name in the extension string, the functions with
// glXGetProcAddressARB, the stages set with glTexEnv and checked with GL_SHADER_CONSISTENT_NV,
// the geometry drawn from client arrays. Every setup goes to the GL and to the CPU model (the
// stages' model, then the combiners'); each picture is read back whole and every pixel compared
// with the model at its centre.
//
// The program takes its texture shader path only where the extension string names
// GL_NV_texture_shader.
#include "tests/preload/EraWindow.h"

#include "host/api/GLFunctions.h"
#include "host/combiners/Reference.h"
#include "host/combiners/State.h"
#include "host/combiners/TextureShaderModel.h"
#include "tests/support/GlHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// GL 1.1, as the program links it from libGL.
extern "C" {
#define BD_DECLARE(prefix, ret, name, params, requirement) ret APIENTRY prefix##name params;
BD_GL_CORE_FUNCTIONS(BD_DECLARE)
BD_GL_TEXTURE_ENV_FUNCTIONS(BD_DECLARE)
#undef BD_DECLARE
void APIENTRY glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void APIENTRY glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void APIENTRY glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void APIENTRY glEnableClientState(GLenum array);
void APIENTRY glDisableClientState(GLenum array);
void APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count);
void APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices);
void APIENTRY glTexGeni(GLenum coord, GLenum pname, GLint param);
void APIENTRY glTexGenfv(GLenum coord, GLenum pname, const GLfloat* params);
GLuint APIENTRY glGenLists(GLsizei range);
void APIENTRY glDeleteLists(GLuint list, GLsizei range);
void APIENTRY glPushAttrib(GLbitfield mask);
void APIENTRY glPopAttrib();
void APIENTRY glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params);
}

namespace {

class XEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { server = std::make_unique<glharness::XServer>(); }
    void TearDown() override { server.reset(); }

  private:
    std::unique_ptr<glharness::XServer> server;
};
const auto* const Registered = ::testing::AddGlobalTestEnvironment(new XEnvironment);

constexpr int kSize = 64;
constexpr float kTolerance = 1.5f / 255.0f;
// A lookup this close to a texel's or a cube face's edge (in texels, or as a fraction of the
// major axis) may pick the neighbour on the GPU: such pixels are left out.
constexpr float kTexelMargin = 0.02f;
constexpr float kFaceMargin = 0.01f;

constexpr GLenum kFloat = 0x1406, kShort = 0x1402, kUnsignedShort = 0x1403, kByte = 0x1400;
constexpr GLenum kTriangles = 0x0004, kTriangleFan = 0x0006;
constexpr GLenum kVertexArray = 0x8074, kColorArray = 0x8076, kTexCoordArray = 0x8078;
constexpr GLenum kTextureWrapS = 0x2802, kTextureWrapT = 0x2803, kClampToEdge = 0x812F;
constexpr GLenum kTextureInternalFormat = 0x1003;
constexpr GLenum kS = 0x2000, kT = 0x2001, kTextureGenMode = 0x2500, kObjectLinear = 0x2401,
                 kObjectPlane = 0x2501, kTextureGenS = 0x0C60, kTextureGenT = 0x0C61;
constexpr GLenum kDepthTest = 0x0B71;

using combiners::Rgba;
using combiners::Vec3;

template <typename Pointer> Pointer Proc(const char* name) {
    return glapi::FunctionCast<Pointer>(era::LookUp(era::Lookup::GetProcAddressARB, name));
}

// The extension string holds `name` as a whole word (GL_NV_texture_shader is a prefix of the
// names of its second and third versions).
bool HasExtension(const char* name) {
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all) return false;
    const std::string padded = " " + std::string(all) + " ";
    return padded.find(" " + std::string(name) + " ") != std::string::npos;
}

// ---- textures as the stages read them, on the GL and in the model

// An image of n x n texels (a cube map face, or a 2D texture), and what the stages read of each
// texel under the two conversions GL has had for signed integers: c / (2^(b-1) - 1) and
// (2c + 1) / (2^b - 1). The pictures are compared only where both give the same colour.
struct Image {
    int n = 8;
    GLint internal = GL_RGBA;
    GLenum format = GL_RGBA, type = GL_UNSIGNED_BYTE;
    combiners::TexelKind kind = combiners::kUnsignedRgba;
    std::vector<unsigned char> bytes;
    std::vector<Rgba> value[2];

    void Add(const Rgba& a, const Rgba& b) {
        value[0].push_back(a);
        value[1].push_back(b);
    }
};

unsigned char UnsignedByte(float v) {
    return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// An unsigned RGBA image of `colour(i, j)`.
Image ColourImage(int n, const std::function<Rgba(int, int)>& colour) {
    Image image;
    image.n = n;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            Rgba c = colour(i, j), read;
            for (int k = 0; k < 4; ++k) {
                image.bytes.push_back(UnsignedByte(c[k]));
                read[k] = image.bytes.back() / 255.0f;
            }
            image.Add(read, read);
        }
    return image;
}

template <typename T> void Push(std::vector<unsigned char>& bytes, T v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof v);
}

// Signed components in -1 ... 1 as bytes or shorts, with what each conversion makes of them.
template <typename T>
std::pair<float, float> PushSigned(std::vector<unsigned char>& bytes, float v) {
    constexpr float most = sizeof(T) == 1 ? 127.0f : 32767.0f;
    const T c = static_cast<T>(std::lround(std::clamp(v, -1.0f, 1.0f) * most));
    Push(bytes, c);
    return {std::max(c / most, -1.0f), (2.0f * c + 1.0f) / (2.0f * most + 1.0f)};
}

// The image's texel (i, j) under conversion `v`, clamped to the edge.
const Rgba& Texel(const Image& image, int v, int i, int j) {
    i = std::clamp(i, 0, image.n - 1);
    j = std::clamp(j, 0, image.n - 1);
    return image.value[v][static_cast<std::size_t>(j * image.n + i)];
}

// How far (in texels) coordinate `u` of an n-texel nearest lookup is from a border between two
// texels it could pick.
float TexelMargin(float u, int n) {
    const float k = std::clamp(std::round(u), 1.0f, static_cast<float>(n - 1));
    return std::fabs(u - k);
}

// What the model's lookups read: each unit's 2D texture and cube map, nearest and clamped to
// the edge, under one conversion; the smallest margin of the lookups made is kept.
struct Sampler {
    const Image* plane[combiners::kMaxTextureUnits] = {};
    std::array<const Image*, 6> cube[combiners::kMaxTextureUnits] = {};
    int conversion = 0;
    mutable float texelMargin = 1e9f, faceMargin = 1e9f;

    Rgba operator()(int unit, GLenum target, const Vec3& at) const {
        if (target == GL_TEXTURE_CUBE_MAP) return Cube(unit, at);
        const Image& image = *plane[unit];
        const float u = at[0] * image.n, v = at[1] * image.n;
        texelMargin = std::min({texelMargin, TexelMargin(u, image.n), TexelMargin(v, image.n)});
        return Texel(image, conversion, static_cast<int>(std::floor(u)),
                     static_cast<int>(std::floor(v)));
    }

    // GL's face selection and face coordinates.
    Rgba Cube(int unit, const Vec3& d) const {
        const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
        std::array<float, 3> sorted = {ax, ay, az};
        std::sort(sorted.begin(), sorted.end());
        faceMargin = std::min(faceMargin, (sorted[2] - sorted[1]) / sorted[2]);
        int face;
        float sc, tc, ma;
        if (ax >= ay && ax >= az)
            face = d[0] >= 0 ? 0 : 1, sc = d[0] >= 0 ? -d[2] : d[2], tc = -d[1], ma = ax;
        else if (ay >= az)
            face = d[1] >= 0 ? 2 : 3, sc = d[0], tc = d[1] >= 0 ? d[2] : -d[2], ma = ay;
        else
            face = d[2] >= 0 ? 4 : 5, sc = d[2] >= 0 ? d[0] : -d[0], tc = -d[1], ma = az;
        const Image& image = *cube[unit][static_cast<std::size_t>(face)];
        const float u = (sc / ma + 1) / 2 * image.n, v = (tc / ma + 1) / 2 * image.n;
        texelMargin = std::min({texelMargin, TexelMargin(u, image.n), TexelMargin(v, image.n)});
        return Texel(image, conversion, static_cast<int>(std::floor(u)),
                     static_cast<int>(std::floor(v)));
    }
};

// ---- geometry from client arrays, and what the rasterizer makes of it at a pixel's centre

struct Vertex {
    GLfloat position[3];
    GLfloat coord[4][4]; // units 0 ... 3: s, t, r, q
    GLubyte colour[4];
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<GLushort> indices; // triangles

    // A quad of four vertices (counter-clockwise), as the fan (0, 1, 2), (0, 2, 3).
    void Quad(const std::array<Vertex, 4>& corners) {
        const auto first = static_cast<GLushort>(vertices.size());
        vertices.insert(vertices.end(), corners.begin(), corners.end());
        for (int k : {0, 1, 2, 0, 2, 3})
            indices.push_back(static_cast<GLushort>(first + k));
    }
};

// The fragment of pixel centre (x, y): each unit's coordinates, the colour and the depth,
// interpolated from the triangle holding it; nothing where no triangle does.
struct Fragment {
    Rgba coord[combiners::kMaxTextureUnits] = {};
    Rgba colour;
    float depth;
};

std::optional<Fragment> FragmentAt(const Mesh& mesh, float x, float y) {
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Vertex* v[3] = {&mesh.vertices[mesh.indices[t]], &mesh.vertices[mesh.indices[t + 1]],
                              &mesh.vertices[mesh.indices[t + 2]]};
        auto edge = [x, y](const Vertex& a, const Vertex& b) {
            return (b.position[0] - a.position[0]) * (y - a.position[1]) -
                   (b.position[1] - a.position[1]) * (x - a.position[0]);
        };
        const float area = edge(*v[0], *v[1]) + edge(*v[1], *v[2]) + edge(*v[2], *v[0]);
        const float w[3] = {edge(*v[1], *v[2]) / area, edge(*v[2], *v[0]) / area,
                            edge(*v[0], *v[1]) / area};
        if (w[0] < -1e-5f || w[1] < -1e-5f || w[2] < -1e-5f) continue;
        Fragment f;
        f.colour = {0, 0, 0, 0};
        float z = 0;
        for (int k = 0; k < 3; ++k) {
            for (int u = 0; u < 4; ++u)
                for (int c = 0; c < 4; ++c)
                    f.coord[u][c] += w[k] * v[k]->coord[u][c];
            for (int c = 0; c < 4; ++c)
                f.colour[c] += w[k] * v[k]->colour[c] / 255.0f;
            z += w[k] * v[k]->position[2];
        }
        f.depth = (1.0f - z) / 2.0f; // glOrtho's near -1 and far 1
        return f;
    }
    return std::nullopt;
}

// ---- the program

struct Nv : glapi::RegisterCombiners {
    void(APIENTRY* ActiveTextureARB)(GLenum) = nullptr;
    void(APIENTRY* ClientActiveTextureARB)(GLenum) = nullptr;
};

class EraTextureShaders : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* failure = "";
        ASSERT_TRUE(era::OpenWindow(kSize, kSize, &failure)) << failure;
        ASSERT_TRUE(HasExtension("GL_NV_register_combiners"));
        // As programs of that era chose their path: the layer must name the stages it runs.
        ASSERT_TRUE(HasExtension("GL_NV_texture_shader"));
        glapi::Fill(static_cast<glapi::RegisterCombiners&>(nv), [](const char* name, const char*) {
            return era::LookUp(era::Lookup::GetProcAddressARB, name);
        });
        nv.ActiveTextureARB = Proc<decltype(nv.ActiveTextureARB)>("glActiveTextureARB");
        nv.ClientActiveTextureARB =
            Proc<decltype(nv.ClientActiveTextureARB)>("glClientActiveTextureARB");
        ASSERT_TRUE(nv.CombinerInputNV && nv.ActiveTextureARB && nv.ClientActiveTextureARB);
        GLint max = 0;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &max);
        ASSERT_GE(max, 4);
        units = std::min(max, combiners::kMaxTextureUnits);
        env = combiners::InitialEnvironment(units);
        // With the stages on, every unit's register is what its stage made of it.
        for (int u = 0; u < units; ++u)
            env.texture2D[u] = true;

        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kSize, 0, kSize, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_REGISTER_COMBINERS_NV);
        ASSERT_EQ(glGetError(), GL_NO_ERROR);
    }
    void TearDown() override { era::CloseWindow(); }

    // ---- calls to the GL and the model alike

    void Input(GLenum stage, GLenum variable, GLenum input, GLenum mapping, GLenum usage) {
        nv.CombinerInputNV(stage, GL_RGB, variable, input, mapping, usage);
        EXPECT_EQ(combiners::SetGeneralInput(state, units, stage, GL_RGB, variable, input, mapping,
                                             usage),
                  GL_NO_ERROR);
    }
    void Output(GLenum stage, GLenum ab) {
        nv.CombinerOutputNV(stage, GL_RGB, ab, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
                            GL_FALSE, GL_FALSE, GL_FALSE);
        EXPECT_EQ(combiners::SetGeneralOutput(state, units, stage, GL_RGB, ab, GL_DISCARD_NV,
                                              GL_DISCARD_NV, GL_NONE, GL_NONE, GL_FALSE, GL_FALSE,
                                              GL_FALSE),
                  GL_NO_ERROR);
    }
    void Final(GLenum variable, GLenum input, GLenum mapping, GLenum usage) {
        nv.FinalCombinerInputNV(variable, input, mapping, usage);
        EXPECT_EQ(combiners::SetFinalInput(state, units, variable, input, mapping, usage),
                  GL_NO_ERROR);
    }
    void Stages(GLint count) {
        nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, count);
        EXPECT_EQ(combiners::SetParameteri(state, GL_NUM_GENERAL_COMBINERS_NV, &count, false),
                  GL_NO_ERROR);
    }
    void Constant(const GLfloat colour[4]) {
        nv.CombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, colour);
        EXPECT_EQ(combiners::SetParameterf(state, GL_CONSTANT_COLOR0_NV, colour, true),
                  GL_NO_ERROR);
    }
    // The final combiner showing A * B + (1 - A) * C + D, alpha one.
    void FinalSum(std::array<GLenum, 4> abcd, GLenum usageA = GL_RGB) {
        for (int v = 0; v < 4; ++v)
            Final(GL_VARIABLE_A_NV + v, abcd[v], GL_UNSIGNED_IDENTITY_NV, v == 0 ? usageA : GL_RGB);
        Final(GL_VARIABLE_G_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA);
    }

    void Shader(int unit, GLenum pname, GLenum value) {
        nv.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glTexEnvi(GL_TEXTURE_SHADER_NV, pname, static_cast<GLint>(value));
        const GLfloat f = static_cast<GLfloat>(value);
        EXPECT_EQ(combiners::SetShaderParameter(shaders, unit, units, pname, &f, false),
                  GL_NO_ERROR);
        nv.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    void Shaderfv(int unit, GLenum pname, const GLfloat* values) {
        nv.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glTexEnvfv(GL_TEXTURE_SHADER_NV, pname, values);
        EXPECT_EQ(combiners::SetShaderParameter(shaders, unit, units, pname, values, true),
                  GL_NO_ERROR);
        nv.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    void CullModes(int unit, const std::array<GLenum, 4>& modes) {
        const GLint given[4] = {static_cast<GLint>(modes[0]), static_cast<GLint>(modes[1]),
                                static_cast<GLint>(modes[2]), static_cast<GLint>(modes[3])};
        const GLfloat model[4] = {static_cast<GLfloat>(modes[0]), static_cast<GLfloat>(modes[1]),
                                  static_cast<GLfloat>(modes[2]), static_cast<GLfloat>(modes[3])};
        nv.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glTexEnviv(GL_TEXTURE_SHADER_NV, GL_CULL_MODES_NV, given);
        EXPECT_EQ(
            combiners::SetShaderParameter(shaders, unit, units, GL_CULL_MODES_NV, model, true),
            GL_NO_ERROR);
        nv.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    // Each unit's operation, the later ones reading unit 0 with `mapping`; the stages on.
    void Operations(const std::vector<GLenum>& operations, GLenum mapping) {
        for (int u = 0; u < static_cast<int>(operations.size()); ++u) {
            Shader(u, GL_SHADER_OPERATION_NV, operations[static_cast<std::size_t>(u)]);
            if (u == 0) continue;
            Shader(u, GL_PREVIOUS_TEXTURE_INPUT_NV, GL_TEXTURE0_ARB);
            Shader(u, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, mapping);
        }
        glEnable(GL_TEXTURE_SHADER_NV);
        shaders.enabled = true;
    }
    // What such programs checked before drawing: every stage they set up is consistent (on the
    // GL, as in the model).
    void ExpectConsistent(int count) {
        const unsigned model = combiners::ConsistentStages(shaders, units, textures);
        for (int u = 0; u < count; ++u) {
            GLint consistent = -1;
            nv.ActiveTextureARB(GL_TEXTURE0_ARB + u);
            glGetTexEnviv(GL_TEXTURE_SHADER_NV, GL_SHADER_CONSISTENT_NV, &consistent);
            EXPECT_EQ(consistent, GL_TRUE) << "unit " << u;
            EXPECT_TRUE(model & (1u << u)) << "unit " << u << " in the model";
        }
        nv.ActiveTextureARB(GL_TEXTURE0_ARB);
        EXPECT_EQ(glGetError(), GL_NO_ERROR);
    }

    // ---- textures

    GLuint NewTexture(int unit, GLenum target) {
        GLuint name = 0;
        glGenTextures(1, &name);
        nv.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glBindTexture(target, name);
        for (GLenum pname : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
            glTexParameteri(target, pname, GL_NEAREST);
        for (GLenum pname : {kTextureWrapS, kTextureWrapT})
            glTexParameteri(target, pname, static_cast<GLint>(kClampToEdge));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        return name;
    }
    // The image as unit `unit`'s 2D texture: "" once the GL took its internal format (which
    // glGetTexLevelParameteriv answers as it was given, or sized as `sized`), else what it did.
    std::string Upload2D(int unit, const Image& image, GLint sized) {
        NewTexture(unit, GL_TEXTURE_2D);
        glTexImage2D(GL_TEXTURE_2D, 0, image.internal, image.n, image.n, 0, image.format,
                     image.type, image.bytes.data());
        const GLenum error = glGetError();
        GLint internal = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, kTextureInternalFormat, &internal);
        while (glGetError() != GL_NO_ERROR) {
        }
        nv.ActiveTextureARB(GL_TEXTURE0_ARB);
        if (error != GL_NO_ERROR || (internal != image.internal && internal != sized)) {
            char said[96];
            std::snprintf(said, sizeof said,
                          "glTexImage2D raised 0x%x; the internal format reads 0x%x", error,
                          static_cast<unsigned>(internal));
            return said;
        }
        sampler.plane[unit] = &image;
        textures.Of(unit, GL_TEXTURE_2D).kind = image.kind;
        return "";
    }
    void UploadCube(int unit, const std::array<Image, 6>& faces) {
        NewTexture(unit, GL_TEXTURE_CUBE_MAP);
        for (int f = 0; f < 6; ++f) {
            const Image& face = faces[static_cast<std::size_t>(f)];
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, face.n, face.n, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, face.bytes.data());
            sampler.cube[unit][static_cast<std::size_t>(f)] = &face;
        }
        nv.ActiveTextureARB(GL_TEXTURE0_ARB);
        ASSERT_EQ(glGetError(), GL_NO_ERROR);
    }

    // ---- drawing and comparing

    // The mesh's arrays bound as such programs bound them: one coordinate array per unit.
    void BindArrays(const Mesh& mesh) {
        const GLsizei stride = sizeof(Vertex);
        glVertexPointer(3, kFloat, stride, mesh.vertices[0].position);
        glEnableClientState(kVertexArray);
        glColorPointer(4, GL_UNSIGNED_BYTE, stride, mesh.vertices[0].colour);
        glEnableClientState(kColorArray);
        for (int u = 0; u < 4; ++u) {
            nv.ClientActiveTextureARB(GL_TEXTURE0_ARB + u);
            glTexCoordPointer(4, kFloat, stride, mesh.vertices[0].coord[u]);
            glEnableClientState(kTexCoordArray);
        }
        nv.ClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    void DrawElements(const Mesh& mesh) {
        BindArrays(mesh);
        glDrawElements(kTriangles, static_cast<GLsizei>(mesh.indices.size()), kUnsignedShort,
                       mesh.indices.data());
        ASSERT_EQ(glGetError(), GL_NO_ERROR);
    }
    void DrawArrays(const Mesh& mesh) {
        BindArrays(mesh);
        for (std::size_t first = 0; first < mesh.vertices.size(); first += 4)
            glDrawArrays(kTriangleFan, static_cast<GLint>(first), 4);
        ASSERT_EQ(glGetError(), GL_NO_ERROR);
    }

    // The model of the whole pipeline at fragment `f` under one conversion: the colour, or
    // nothing where a lookup came too close to an edge; `culled` and `depth` as the stages
    // left them.
    std::optional<Rgba> Model(const Fragment& f, int conversion, bool* culled = nullptr,
                              float* depth = nullptr) {
        combiners::ShaderFragment in{};
        for (int u = 0; u < combiners::kMaxTextureUnits; ++u)
            in.coord[u] = f.coord[u];
        in.depth = f.depth;
        Sampler s = sampler;
        s.conversion = conversion;
        const combiners::ShaderResult r =
            combiners::EvaluateTextureShaders(shaders, units, textures, in, std::cref(s));
        if (s.texelMargin < kTexelMargin || s.faceMargin < kFaceMargin) return std::nullopt;
        if (culled) *culled = r.culled;
        if (depth) *depth = r.depth;
        combiners::RegisterInputs registers{};
        registers.primary = f.colour;
        registers.secondary = {0, 0, 0, 1};
        for (int u = 0; u < units; ++u)
            registers.texel[u] = r.texel[u];
        Rgba colour = combiners::EvaluateReference(state, env, registers).color;
        for (float& c : colour)
            c = std::clamp(c, 0.0f, 1.0f);
        return colour;
    }
    // The colour of `mesh` at pixel (x, y) by the model (the clear colour where it does not
    // cover or culls), nothing where the two conversions differ or a lookup is near an edge.
    std::optional<Rgba> Picture(const Mesh& mesh, int x, int y) {
        const std::optional<Fragment> f = FragmentAt(mesh, x + 0.5f, y + 0.5f);
        if (!f) return clear;
        std::optional<Rgba> colour[2];
        for (int v = 0; v < 2; ++v) {
            bool culled = false;
            colour[v] = Model(*f, v, &culled);
            if (colour[v] && culled) colour[v] = clear;
            if (!colour[v]) return std::nullopt;
        }
        for (int c = 0; c < 4; ++c)
            if (std::fabs((*colour[0])[c] - (*colour[1])[c]) > 0.5f / 255.0f) return std::nullopt;
        return colour[0];
    }

    struct Tally {
        int compared = 0, left = 0, wrong = 0;
        float worst = 0;
        std::set<std::array<int, 3>> colours; // of the pixels compared
    };
    // The window read back, every pixel against `want` (nothing: left out).
    Tally Compare(const std::function<std::optional<Rgba>(int, int)>& want, const char* what) {
        std::vector<GLubyte> seen(kSize * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, seen.data());
        Tally t;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const std::optional<Rgba> w = want(x, y);
                if (!w) {
                    ++t.left;
                    continue;
                }
                ++t.compared;
                const GLubyte* p = &seen[static_cast<std::size_t>((y * kSize + x) * 4)];
                t.colours.insert({p[0], p[1], p[2]});
                float d = 0;
                for (int c = 0; c < 4; ++c)
                    d = std::max(d, std::fabs(p[c] / 255.0f - (*w)[c]));
                t.worst = std::max(t.worst, d);
                if (d > kTolerance && ++t.wrong <= 5)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << int(p[0])
                                  << " " << int(p[1]) << " " << int(p[2]) << " " << int(p[3])
                                  << ", the model " << (*w)[0] * 255 << " " << (*w)[1] * 255 << " "
                                  << (*w)[2] * 255 << " " << (*w)[3] * 255;
            }
        EXPECT_EQ(t.wrong, 0) << what << ": of " << t.compared << " pixels";
        std::printf("%s: %d pixels compared, %d left out near an edge, %zu colours, worst "
                    "difference %.2f/255\n",
                    what, t.compared, t.left, t.colours.size(), t.worst * 255);
        return t;
    }

    Nv nv;
    int units = 4;
    combiners::CombinerState state = combiners::InitialState();
    combiners::Environment env = combiners::InitialEnvironment(4);
    combiners::TextureShaderState shaders = combiners::InitialTextureShaderState();
    combiners::ShaderTextures textures;
    Sampler sampler;
    Rgba clear = {0.1f, 0.2f, 0.3f, 1.0f};
};

Vertex MakeVertex(float x, float y, float z, std::array<Rgba, 4> coord, std::array<GLubyte, 4> c) {
    Vertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    for (int u = 0; u < 4; ++u)
        for (int k = 0; k < 4; ++k)
            v.coord[u][k] = coord[static_cast<std::size_t>(u)][static_cast<std::size_t>(k)];
    std::copy(c.begin(), c.end(), v.colour);
    return v;
}

// The environment: each face's texel (i, j) its own colour.
std::array<Image, 6> Environment() {
    std::array<Image, 6> faces;
    for (int f = 0; f < 6; ++f)
        faces[static_cast<std::size_t>(f)] = ColourImage(8, [f](int i, int j) {
            return Rgba{(20 + 30 * i) / 255.0f, (20 + 30 * j) / 255.0f, (20 + 45 * f) / 255.0f, 1};
        });
    return faces;
}

// ---- a) the bumpy shiny reflection

// A normal map's format: how the program uploads it and which kind of texel the stages read.
struct NormalMap {
    const char* name;
    GLint internal;
    GLint sized; // what the GL may answer for the internal format instead
    GLenum format, type;
    combiners::TexelKind kind;
};

void PrintTo(const NormalMap& m, std::ostream* os) {
    *os << m.name;
}

// The bumps' normal at texel (i, j), unit length.
Vec3 Bump(int i, int j) {
    const float x = 0.55f * std::sin(0.8f * i + 0.3f), y = 0.5f * std::cos(0.9f * j - 0.2f);
    const float l = std::sqrt(x * x + y * y + 1);
    return {x / l, y / l, 1 / l};
}

Image NormalMapImage(const NormalMap& m) {
    Image image;
    image.internal = m.internal;
    image.format = m.format;
    image.type = m.type;
    image.kind = m.kind;
    for (int j = 0; j < image.n; ++j)
        for (int i = 0; i < image.n; ++i) {
            const Vec3 n = Bump(i, j);
            const float gloss = 0.3f + 0.08f * i;
            switch (m.kind) {
            case combiners::kUnsignedRgba: {
                Rgba read;
                for (int k = 0; k < 4; ++k) {
                    image.bytes.push_back(UnsignedByte(k < 3 ? n[k] * 0.5f + 0.5f : gloss));
                    read[k] = image.bytes.back() / 255.0f;
                }
                image.Add(read, read);
                break;
            }
            case combiners::kSignedRgba: {
                Rgba a, b;
                for (int k = 0; k < 4; ++k)
                    std::tie(a[k], b[k]) =
                        PushSigned<std::int8_t>(image.bytes, k < 3 ? n[k] : gloss);
                image.Add(a, b);
                break;
            }
            case combiners::kSignedHilo: {
                const auto hi = PushSigned<std::int16_t>(image.bytes, n[0]);
                const auto lo = PushSigned<std::int16_t>(image.bytes, n[1]);
                image.Add({hi.first, lo.first, 0, 0}, {hi.second, lo.second, 0, 0});
                break;
            }
            default: { // unsigned HILO: the normal (hi, lo, 1), each half in 0 ... 1
                const float h = std::fabs(n[0] / n[2]) * 0.8f, l = std::fabs(n[1] / n[2]) * 0.8f;
                const auto hi = static_cast<std::uint16_t>(std::lround(h * 65535));
                const auto lo = static_cast<std::uint16_t>(std::lround(l * 65535));
                Push(image.bytes, hi);
                Push(image.bytes, lo);
                image.Add({hi / 65535.0f, lo / 65535.0f, 0, 0},
                          {hi / 65535.0f, lo / 65535.0f, 0, 0});
                break;
            }
            }
        }
    return image;
}

class BumpyShinyReflection : public EraTextureShaders,
                             public ::testing::WithParamInterface<NormalMap> {};

// DOT_PRODUCT_NV, DOT_PRODUCT_NV, DOT_PRODUCT_REFLECT_CUBE_MAP_NV over the normal map of unit 0:
// units 1 to 3 hold the rows of each vertex's tangent-space matrix and, in their q's, the
// vector to the eye; the reflection reads the environment's cube map; the combiners tint it and
// blend it over the base colour by the vertex's gloss. Four faces of a cube, each in a quarter
// of the window, drawn with glDrawElements.
TEST_P(BumpyShinyReflection, MatchesTheModelPixelForPixel) {
    const NormalMap& format = GetParam();
    const Image normals = NormalMapImage(format);
    if (const std::string why = Upload2D(0, normals, format.sized); !why.empty())
        GTEST_SKIP() << format.name << " normal maps are not uploaded yet: " << why;
    const std::array<Image, 6> environment = Environment();
    UploadCube(3, environment);

    Operations(
        {GL_TEXTURE_2D, GL_DOT_PRODUCT_NV, GL_DOT_PRODUCT_NV, GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV},
        GL_EXPAND_NORMAL_NV);
    ExpectConsistent(4);
    // The enables a path without the stages left on: the stages read their own targets.
    for (int u = 0; u < 4; ++u) {
        nv.ActiveTextureARB(GL_TEXTURE0_ARB + u);
        glEnable(GL_TEXTURE_2D);
    }
    nv.ActiveTextureARB(GL_TEXTURE0_ARB);
    const GLfloat tint[4] = {0.9f, 0.95f, 1.0f, 1.0f};
    Constant(tint);
    Stages(1);
    Input(GL_COMBINER0_NV, GL_VARIABLE_A_NV, GL_TEXTURE3_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    Input(GL_COMBINER0_NV, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV,
          GL_RGB);
    Output(GL_COMBINER0_NV, GL_SPARE0_NV);
    FinalSum({GL_PRIMARY_COLOR_NV, GL_SPARE0_NV, GL_PRIMARY_COLOR_NV, GL_ZERO}, GL_ALPHA);

    // Each face: its tangent frame (T, B, N), where it lies on the cube, its base colour and
    // gloss; the eye at (0.6, 1.2, 4).
    struct Face {
        Vec3 t, b, n;
        std::array<GLubyte, 4> colour;
    };
    const Face faces[4] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {90, 60, 40, 200}},
                           {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {40, 90, 60, 150}},
                           {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {60, 40, 90, 230}},
                           {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {80, 80, 30, 120}}};
    const Vec3 eye = {0.6f, 1.2f, 4.0f};
    Mesh mesh;
    for (int f = 0; f < 4; ++f) {
        const Face& face = faces[f];
        const float x0 = 32.0f * (f % 2), y0 = 32.0f * (f / 2);
        std::array<Vertex, 4> corners;
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int c = 0; c < 4; ++c) {
            const float u = uv[c][0], v = uv[c][1];
            std::array<Rgba, 4> coord;
            coord[0] = {u, v, 0, 1};
            for (int k = 0; k < 3; ++k) {
                const float p = face.n[k] + (2 * u - 1) * face.t[k] + (2 * v - 1) * face.b[k];
                coord[static_cast<std::size_t>(k + 1)] = {face.t[k], face.b[k], face.n[k],
                                                          eye[k] - p};
            }
            corners[static_cast<std::size_t>(c)] =
                MakeVertex(x0 + 32 * u, y0 + 32 * v, 0, coord, face.colour);
        }
        mesh.Quad(corners);
    }
    DrawElements(mesh);
    const Tally t = Compare([&](int x, int y) { return Picture(mesh, x, y); }, format.name);
    EXPECT_GT(t.compared, kSize * kSize * 3 / 4);
    // The bumps and the eye spread the reflection over many of the environment's texels.
    EXPECT_GE(t.colours.size(), 20u);
}

const NormalMap kNormalMaps[] = {
    {"UnsignedRgba", GL_RGBA, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, combiners::kUnsignedRgba},
    {"SignedRgba", GL_SIGNED_RGBA_NV, GL_SIGNED_RGBA8_NV, GL_RGBA, kByte, combiners::kSignedRgba},
    {"Hilo", GL_HILO_NV, GL_HILO16_NV, GL_HILO_NV, kUnsignedShort, combiners::kUnsignedHilo},
    {"SignedHilo", GL_SIGNED_HILO_NV, GL_SIGNED_HILO16_NV, GL_HILO_NV, kShort,
     combiners::kSignedHilo},
};
INSTANTIATE_TEST_SUITE_P(NormalMaps, BumpyShinyReflection, ::testing::ValuesIn(kNormalMaps),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- b) the offset-texture water surface

// OFFSET_TEXTURE_2D_NV over a DSDT bump map: unit 1 reads the sky's reflection moved by the
// waves' (ds, dt) through the offset matrix; the combiners tint it by the water's colour.
TEST_F(EraTextureShaders, OffsetTextureWaterSurfaceMatchesTheModel) {
    Image waves;
    waves.internal = GL_DSDT_NV;
    waves.format = GL_DSDT_NV;
    waves.type = kByte;
    waves.kind = combiners::kDsdt;
    for (int j = 0; j < waves.n; ++j)
        for (int i = 0; i < waves.n; ++i) {
            const auto ds =
                PushSigned<std::int8_t>(waves.bytes, 0.8f * std::sin(1.3f * i + 0.4f * j));
            const auto dt =
                PushSigned<std::int8_t>(waves.bytes, 0.7f * std::cos(0.5f * i - 1.1f * j));
            waves.Add({ds.first, dt.first, 0, 0}, {ds.second, dt.second, 0, 0});
        }
    if (const std::string why = Upload2D(0, waves, GL_DSDT8_NV); !why.empty())
        GTEST_SKIP() << "DSDT textures are not uploaded yet: " << why;
    const Image sky = ColourImage(8, [](int i, int j) {
        return Rgba{(30 + 28 * i) / 255.0f, (200 - 20 * j) / 255.0f, (120 + 15 * (i ^ j)) / 255.0f,
                    1};
    });
    ASSERT_EQ(Upload2D(1, sky, GL_RGBA8), "");

    Operations({GL_TEXTURE_2D, GL_OFFSET_TEXTURE_2D_NV}, GL_UNSIGNED_IDENTITY_NV);
    const GLfloat matrix[4] = {0.12f, 0.05f, -0.04f, 0.1f};
    Shaderfv(1, GL_OFFSET_TEXTURE_MATRIX_NV, matrix);
    ExpectConsistent(2);
    FinalSum({GL_TEXTURE1_ARB, GL_PRIMARY_COLOR_NV, GL_ZERO, GL_ZERO});

    Mesh mesh;
    const std::array<GLubyte, 4> water = {120, 200, 230, 255};
    mesh.Quad({MakeVertex(0, 0, 0, {Rgba{0, 0, 0, 1}, Rgba{0.05f, 0.05f, 0, 1}}, water),
               MakeVertex(kSize, 0, 0, {Rgba{1, 0, 0, 1}, Rgba{0.95f, 0.05f, 0, 1}}, water),
               MakeVertex(kSize, kSize, 0, {Rgba{1, 1, 0, 1}, Rgba{0.95f, 0.95f, 0, 1}}, water),
               MakeVertex(0, kSize, 0, {Rgba{0, 1, 0, 1}, Rgba{0.05f, 0.95f, 0, 1}}, water)});
    DrawArrays(mesh);
    const Tally t = Compare([&](int x, int y) { return Picture(mesh, x, y); }, "water");
    EXPECT_GT(t.compared, kSize * kSize * 3 / 4);
    EXPECT_GE(t.colours.size(), 20u);
}

// ---- c) dependent lookups

// Unit 0's texels pick, by their alpha and red, a texel of unit 1's table and, by their green
// and blue, one of unit 2's; the combiners multiply the two with the primary colour. The setup
// is kept in a display list, as such programs kept theirs, and survives the attribute stack.
TEST_F(EraTextureShaders, DependentArAndGbLookupsMatchTheModel) {
    // Each component the middle of one of the eight texels across a table.
    auto middle = [](int k) { return (k % 8 + 0.5f) / 8; };
    const Image index = ColourImage(8, [&](int i, int j) {
        return Rgba{middle(i + j), middle(3 * j), middle(i + 5), middle(7 * i + j)};
    });
    const Image ar = ColourImage(8, [](int i, int j) {
        return Rgba{(40 + 25 * i) / 255.0f, (250 - 25 * j) / 255.0f, 0.5f, (100 + 15 * i) / 255.0f};
    });
    const Image gb = ColourImage(8, [](int i, int j) {
        return Rgba{(255 - 10 * (i + j)) / 255.0f, (60 + 24 * j) / 255.0f, (30 + 28 * i) / 255.0f,
                    1};
    });
    ASSERT_EQ(Upload2D(0, index, GL_RGBA8), "");
    ASSERT_EQ(Upload2D(1, ar, GL_RGBA8), "");
    ASSERT_EQ(Upload2D(2, gb, GL_RGBA8), "");

    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    Operations({GL_TEXTURE_2D, GL_DEPENDENT_AR_TEXTURE_2D_NV, GL_DEPENDENT_GB_TEXTURE_2D_NV},
               GL_UNSIGNED_IDENTITY_NV);
    Stages(1);
    Input(GL_COMBINER0_NV, GL_VARIABLE_A_NV, GL_TEXTURE1_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    Input(GL_COMBINER0_NV, GL_VARIABLE_B_NV, GL_TEXTURE2_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    Output(GL_COMBINER0_NV, GL_SPARE0_NV);
    FinalSum({GL_SPARE0_NV, GL_PRIMARY_COLOR_NV, GL_ZERO, GL_ZERO});
    glEndList();
    GLint operation = -1;
    nv.ActiveTextureARB(GL_TEXTURE0_ARB + 1);
    glGetTexEnviv(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, &operation);
    nv.ActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_EQ(operation, GL_NONE) << "GL_COMPILE ran the calls it compiled";
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_SHADER_NV), GL_FALSE);
    glCallList(list);
    ExpectConsistent(3);

    Mesh mesh;
    const std::array<GLubyte, 4> white = {255, 230, 255, 255};
    mesh.Quad({MakeVertex(0, 0, 0, {Rgba{0, 0, 0, 1}}, white),
               MakeVertex(kSize, 0, 0, {Rgba{1, 0, 0, 1}}, white),
               MakeVertex(kSize, kSize, 0, {Rgba{1, 1, 0, 1}}, white),
               MakeVertex(0, kSize, 0, {Rgba{0, 1, 0, 1}}, white)});
    DrawArrays(mesh);
    const Tally t = Compare([&](int x, int y) { return Picture(mesh, x, y); }, "dependent");
    EXPECT_EQ(t.left, 0);
    EXPECT_GE(t.colours.size(), 30u);

    // What is changed between glPushAttrib and glPopAttrib is undone.
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT);
    nv.ActiveTextureARB(GL_TEXTURE0_ARB + 2);
    glTexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GL_NONE);
    glDisable(GL_TEXTURE_SHADER_NV);
    glPopAttrib();
    nv.ActiveTextureARB(GL_TEXTURE0_ARB);
    glClear(GL_COLOR_BUFFER_BIT);
    DrawArrays(mesh);
    Compare([&](int x, int y) { return Picture(mesh, x, y); }, "dependent, after the stack");
    glDeleteLists(list, 1);
}

// ---- d) cull fragment

// Clip planes the way the stages gave them: unit 0's s and t generated from two object-space
// planes, its r and q the current (0, 1); a fragment is kept only where each of the four passes
// its cull mode. Unit 1 colours what is kept.
TEST_F(EraTextureShaders, CullFragmentKeepsWhatEachModePasses) {
    const Image colours = ColourImage(8, [](int i, int j) {
        return Rgba{(30 + 30 * i) / 255.0f, (240 - 30 * j) / 255.0f, 0.6f, 1};
    });
    ASSERT_EQ(Upload2D(1, colours, GL_RGBA8), "");
    Operations({GL_CULL_FRAGMENT_NV, GL_TEXTURE_2D}, GL_UNSIGNED_IDENTITY_NV);
    ExpectConsistent(2);
    FinalSum({GL_ZERO, GL_ZERO, GL_ZERO, GL_TEXTURE1_ARB});
    const GLfloat planeS[4] = {1, 0.5f, 0, -40.1f}, planeT[4] = {-0.3f, 1, 0, -20.1f};
    glTexGeni(kS, kTextureGenMode, static_cast<GLint>(kObjectLinear));
    glTexGenfv(kS, kObjectPlane, planeS);
    glTexGeni(kT, kTextureGenMode, static_cast<GLint>(kObjectLinear));
    glTexGenfv(kT, kObjectPlane, planeT);
    glEnable(kTextureGenS);
    glEnable(kTextureGenT);

    // Unit 0 has no array: its coordinates are generated (s, t) and the current ones (r, q).
    Mesh mesh;
    const std::array<GLubyte, 4> white = {255, 255, 255, 255};
    const float corners[4][2] = {{0, 0}, {kSize, 0}, {kSize, kSize}, {0, kSize}};
    std::array<Vertex, 4> quad;
    for (int c = 0; c < 4; ++c) {
        const float x = corners[c][0], y = corners[c][1];
        quad[static_cast<std::size_t>(c)] =
            MakeVertex(x, y, 0,
                       {Rgba{planeS[0] * x + planeS[1] * y + planeS[3],
                             planeT[0] * x + planeT[1] * y + planeT[3], 0, 1},
                        Rgba{x / kSize, y / kSize, 0, 1}},
                       white);
    }
    mesh.Quad(quad);

    const GLenum L = GL_LESS, G = GL_GEQUAL;
    const std::array<GLenum, 4> rows[] = {{G, G, G, G}, {L, G, G, G}, {G, L, G, G},
                                          {L, L, G, G}, {G, G, L, G}, {G, G, G, L}};
    for (const auto& modes : rows) {
        const std::string what = "cull modes " + std::to_string(modes[0] == L) +
                                 std::to_string(modes[1] == L) + std::to_string(modes[2] == L) +
                                 std::to_string(modes[3] == L) + " (1: GL_LESS)";
        CullModes(0, modes);
        glClear(GL_COLOR_BUFFER_BIT);
        BindArrays(mesh);
        nv.ClientActiveTextureARB(GL_TEXTURE0_ARB);
        glDisableClientState(kTexCoordArray);
        glDrawArrays(kTriangleFan, 0, 4);
        ASSERT_EQ(glGetError(), GL_NO_ERROR);
        int kept = 0;
        const Tally t = Compare(
            [&](int x, int y) -> std::optional<Rgba> {
                const std::optional<Fragment> f = FragmentAt(mesh, x + 0.5f, y + 0.5f);
                // A plane through the pixel's centre leaves it to the GPU's rounding.
                if (std::fabs(f->coord[0][0]) < 1e-3f || std::fabs(f->coord[0][1]) < 1e-3f)
                    return std::nullopt;
                const std::optional<Rgba> want = Picture(mesh, x, y);
                kept += want && *want != clear;
                return want;
            },
            what.c_str());
        EXPECT_EQ(t.compared + t.left, kSize * kSize);
        // Each of the first four keeps one of the corners the planes cut off; r = 0 is not
        // less than 0 and q = 1 not either: those two keep nothing.
        if (modes[2] == G && modes[3] == G)
            EXPECT_GT(kept, 100) << what;
        else
            EXPECT_EQ(kept, 0) << what;
    }
}

// ---- e) depth replace

// A tilted plane drawn first without the stages; then a sprite whose depth is
// DOT_PRODUCT_NV / DOT_PRODUCT_DEPTH_REPLACE_NV of unit 0's expanded texels, drawn with
// GL_LESS: it shows where its replaced depth is nearer than the plane. Its own depth is in
// front of the plane everywhere, so a sprite drawn without the replacement would cover it all.
TEST_F(EraTextureShaders, DepthReplaceAgainstAPlaneDrawnBefore) {
    // Texel (i, j) expands to (h, 1, 0), h the sprite's height there.
    const Image heights = ColourImage(8, [](int i, int j) {
        const float h = 0.8f * std::sin(0.7f * i + 0.2f) * std::cos(0.6f * j - 0.4f);
        return Rgba{h * 0.5f + 0.5f, 1, 0.5f, 1};
    });
    glEnable(kDepthTest);
    glDepthFunc(GL_LESS);
    glDisable(GL_REGISTER_COMBINERS_NV);
    Mesh plane;
    const std::array<GLubyte, 4> grey = {128, 128, 128, 255};
    plane.Quad({MakeVertex(0, 0, -0.6f, {}, grey), MakeVertex(kSize, 0, 0.6f, {}, grey),
                MakeVertex(kSize, kSize, 0.6f, {}, grey), MakeVertex(0, kSize, -0.6f, {}, grey)});
    DrawArrays(plane);

    glEnable(GL_REGISTER_COMBINERS_NV);
    ASSERT_EQ(Upload2D(0, heights, GL_RGBA8), "");
    Operations({GL_TEXTURE_2D, GL_DOT_PRODUCT_NV, GL_DOT_PRODUCT_DEPTH_REPLACE_NV},
               GL_EXPAND_NORMAL_NV);
    ExpectConsistent(3);
    FinalSum({GL_TEXTURE0_ARB, GL_PRIMARY_COLOR_NV, GL_ZERO, GL_ZERO});
    // depth = (k h + z) / 1: unit 1 gives (k, z, 0), unit 2 (0, 1, 0).
    Mesh sprite;
    const std::array<GLubyte, 4> warm = {250, 160, 90, 255};
    const float z[4] = {0.3f, 0.7f, 0.7f, 0.3f},
                corners[4][2] = {{0, 0}, {kSize, 0}, {kSize, kSize}, {0, kSize}};
    std::array<Vertex, 4> quad;
    for (int c = 0; c < 4; ++c)
        quad[static_cast<std::size_t>(c)] =
            MakeVertex(corners[c][0], corners[c][1], 0.99f,
                       {Rgba{corners[c][0] / kSize, corners[c][1] / kSize, 0, 1},
                        Rgba{0.25f, z[c], 0, 1}, Rgba{0, 1, 0, 1}},
                       warm);
    sprite.Quad(quad);
    DrawArrays(sprite);
    glDisable(kDepthTest);

    int nearer = 0, farther = 0;
    const Tally t = Compare(
        [&](int x, int y) -> std::optional<Rgba> {
            const std::optional<Fragment> p = FragmentAt(plane, x + 0.5f, y + 0.5f);
            const std::optional<Fragment> s = FragmentAt(sprite, x + 0.5f, y + 0.5f);
            float depth = 0;
            const std::optional<Rgba> colour = Model(*s, 0, nullptr, &depth);
            if (!colour || std::fabs(depth - p->depth) < 2e-3f) return std::nullopt;
            if (depth < p->depth) return ++nearer, colour;
            ++farther;
            return Rgba{grey[0] / 255.0f, grey[1] / 255.0f, grey[2] / 255.0f, 1};
        },
        "depth replace");
    EXPECT_GT(t.compared, kSize * kSize * 9 / 10);
    EXPECT_GT(nearer, 200);
    EXPECT_GT(farther, 200);
}

} // namespace
