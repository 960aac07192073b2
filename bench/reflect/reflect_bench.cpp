// The bumpy shiny reflection as programs of the texture shaders' era drew it: a normal map on
// unit 0, DOT_PRODUCT_NV, DOT_PRODUCT_NV and DOT_PRODUCT_REFLECT_CUBE_MAP_NV on units 1 to 3
// (each vertex's tangent-space rows in their s, t, r, the eye vector in their q's), then the
// combiners tinting the reflection and blending it over the base colour by the vertex's gloss.
// Either through the texture shaders and the combiners (the combiner layer preloaded on a
// driver without them) or with a hand-written GLSL program of the same picture bound once;
// reflect_instructions.py counts the instructions of a frame of each.
//
//     reflect_bench layer|glsl [FRAMES] [PICTURE]
//
// PICTURE, when given, receives the last frame's pixels (RGBA, bottom row first); that frame
// is the runner's to leave out of the counts.
#include "bench/common/BenchGl.h"
#include "host/api/GLFunctions.h"

#include <SDL.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kMap = 64; // texels across the normal map and each face of the environment
constexpr GLenum kFloat = 0x1406, kUnsignedShort = 0x1403, kTriangles = 0x0004;
constexpr GLenum kVertexArray = 0x8074, kColorArray = 0x8076, kTexCoordArray = 0x8078;
constexpr GLenum kLinear = 0x2601, kClampToEdge = 0x812F, kWrapS = 0x2802, kWrapT = 0x2803;

struct More {
    void(APIENTRY* VertexPointer)(GLint, GLenum, GLsizei, const GLvoid*);
    void(APIENTRY* ColorPointer)(GLint, GLenum, GLsizei, const GLvoid*);
    void(APIENTRY* TexCoordPointer)(GLint, GLenum, GLsizei, const GLvoid*);
    void(APIENTRY* EnableClientState)(GLenum);
    void(APIENTRY* ClientActiveTextureARB)(GLenum);
};

using bench::Look;

// The same picture in one shader: the normal expanded, turned into the cube map's space by the
// three rows, the eye reflected about it, the environment's colour tinted and blended.
constexpr const char* kShader = R"(#version 110
uniform sampler2D NormalMap;
uniform samplerCube Environment;
uniform vec4 Tint;
void main() {
    vec3 n = texture2D(NormalMap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
    vec3 normal = vec3(dot(gl_TexCoord[1].stp, n), dot(gl_TexCoord[2].stp, n),
                       dot(gl_TexCoord[3].stp, n));
    vec3 eye = vec3(gl_TexCoord[1].q, gl_TexCoord[2].q, gl_TexCoord[3].q);
    vec3 reflected = 2.0 * dot(normal, eye) / dot(normal, normal) * normal - eye;
    vec3 shine = textureCube(Environment, reflected).rgb * Tint.rgb;
    gl_FragColor = vec4(mix(gl_Color.rgb, shine, gl_Color.a), 1.0);
}
)";
constexpr GLfloat kTint[4] = {0.9f, 0.95f, 1.0f, 1.0f};

bool BindShader(const glapi::Table& gl) {
    const GLuint program = bench::UseFragmentProgram(gl, kShader);
    if (!program) return false;
    gl.Uniform1i(gl.GetUniformLocation(program, "NormalMap"), 0);
    gl.Uniform1i(gl.GetUniformLocation(program, "Environment"), 3);
    gl.Uniform4fv(gl.GetUniformLocation(program, "Tint"), 1, kTint);
    return true;
}

// The stages and the combiners, issued every frame as such programs did; false where a stage
// came out inconsistent.
bool TextureShaderSetup(const glapi::Table& gl, const glapi::RegisterCombiners& nv) {
    const GLenum operations[4] = {GL_TEXTURE_2D, GL_DOT_PRODUCT_NV, GL_DOT_PRODUCT_NV,
                                  GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV};
    for (int u = 0; u < 4; ++u) {
        gl.ActiveTextureARB(GL_TEXTURE0_ARB + u);
        gl.TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, static_cast<GLint>(operations[u]));
        if (u == 0) continue;
        gl.TexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV,
                   static_cast<GLint>(GL_TEXTURE0_ARB));
        gl.TexEnvi(GL_TEXTURE_SHADER_NV, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV,
                   static_cast<GLint>(GL_EXPAND_NORMAL_NV));
    }
    gl.Enable(GL_TEXTURE_SHADER_NV);
    GLint consistent = 0;
    gl.GetTexEnviv(GL_TEXTURE_SHADER_NV, GL_SHADER_CONSISTENT_NV, &consistent);
    gl.ActiveTextureARB(GL_TEXTURE0_ARB);

    nv.CombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, kTint);
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1);
    nv.CombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE3_ARB,
                       GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.CombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR0_NV,
                       GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.CombinerOutputNV(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                        GL_NONE, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
    nv.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV,
                            GL_ALPHA);
    nv.FinalCombinerInputNV(GL_VARIABLE_B_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_C_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_G_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA);
    gl.Enable(GL_REGISTER_COMBINERS_NV);
    return consistent == GL_TRUE;
}

bool Named(const char* extensions, const char* name) {
    const std::string all = " " + std::string(extensions ? extensions : "") + " ";
    return all.find(" " + std::string(name) + " ") != std::string::npos;
}

unsigned char Byte(float v) {
    return static_cast<unsigned char>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
}

void Textures(const glapi::Table& gl) {
    std::vector<unsigned char> texels;
    for (int j = 0; j < kMap; ++j)
        for (int i = 0; i < kMap; ++i) {
            const float x = 0.5f * std::sin(0.4f * i) * std::cos(0.15f * j),
                        y = 0.5f * std::cos(0.3f * j + 0.05f * i);
            const float l = std::sqrt(x * x + y * y + 1);
            for (float c : {x / l, y / l, 1 / l})
                texels.push_back(Byte(c * 0.5f + 0.5f));
            texels.push_back(255);
        }
    GLuint names[2];
    gl.GenTextures(2, names);
    gl.ActiveTextureARB(GL_TEXTURE0_ARB);
    gl.BindTexture(GL_TEXTURE_2D, names[0]);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kMap, kMap, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  texels.data());
    gl.ActiveTextureARB(GL_TEXTURE0_ARB + 3);
    gl.BindTexture(GL_TEXTURE_CUBE_MAP, names[1]);
    for (int f = 0; f < 6; ++f) {
        texels.clear();
        for (int j = 0; j < kMap; ++j)
            for (int i = 0; i < kMap; ++i)
                for (float c : {0.2f + 0.6f * i / kMap, 0.9f - 0.7f * j / kMap,
                                0.1f + 0.15f * f + 0.1f * ((i / 8 + j / 8) % 2), 1.0f})
                    texels.push_back(Byte(c));
        gl.TexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, kMap, kMap, 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, texels.data());
    }
    for (GLenum target : {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP}) {
        gl.ActiveTextureARB(target == GL_TEXTURE_2D ? GL_TEXTURE0_ARB : GL_TEXTURE0_ARB + 3);
        for (GLenum pname : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
            gl.TexParameteri(target, pname, static_cast<GLint>(kLinear));
        for (GLenum pname : {kWrapS, kWrapT})
            gl.TexParameteri(target, pname, static_cast<GLint>(kClampToEdge));
    }
    gl.ActiveTextureARB(GL_TEXTURE0_ARB);
}

struct Vertex {
    GLfloat position[2];
    GLfloat coord[4][4];
    GLubyte colour[4];
};

// Four faces of a cube, each filling a quarter of the window, the eye at (0.6, 1.2, 4).
void Faces(std::vector<Vertex>& vertices, std::vector<GLushort>& indices) {
    struct Face {
        float t[3], b[3], n[3];
        GLubyte colour[4];
    };
    const Face faces[4] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {90, 60, 40, 200}},
                           {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {40, 90, 60, 150}},
                           {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {60, 40, 90, 230}},
                           {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {80, 80, 30, 120}}};
    const float eye[3] = {0.6f, 1.2f, 4.0f};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int f = 0; f < 4; ++f) {
        const Face& face = faces[f];
        const auto first = static_cast<GLushort>(vertices.size());
        for (const auto& [u, v] : uv) {
            Vertex vertex{};
            vertex.position[0] = kWidth / 2.0f * (f % 2 + u);
            vertex.position[1] = kHeight / 2.0f * (f / 2 + v);
            const float s[4] = {u, v, 0, 1};
            std::memcpy(vertex.coord[0], s, sizeof s);
            for (int k = 0; k < 3; ++k) {
                const float p = face.n[k] + (2 * u - 1) * face.t[k] + (2 * v - 1) * face.b[k];
                const float row[4] = {face.t[k], face.b[k], face.n[k], eye[k] - p};
                std::memcpy(vertex.coord[k + 1], row, sizeof row);
            }
            std::memcpy(vertex.colour, face.colour, sizeof face.colour);
            vertices.push_back(vertex);
        }
        for (int k : {0, 1, 2, 0, 2, 3})
            indices.push_back(static_cast<GLushort>(first + k));
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool layer = argc > 1 && std::strcmp(argv[1], "layer") == 0;
    if (argc < 2 || (!layer && std::strcmp(argv[1], "glsl") != 0)) {
        std::fprintf(stderr, "usage: reflect_bench layer|glsl [FRAMES] [PICTURE]\n");
        return 2;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 10;
    SDL_Window* window = bench::OpenWindow("reflect_bench", kWidth, kHeight);
    if (!window) return 1;

    auto lookup = [](const char* name, const char*) { return SDL_GL_GetProcAddress(name); };
    glapi::Table gl{};
    glapi::Fill(gl, lookup);
    glapi::RegisterCombiners nv{};
    glapi::Fill(nv, lookup);
    More more{};
    Look(more.VertexPointer, "glVertexPointer");
    Look(more.ColorPointer, "glColorPointer");
    Look(more.TexCoordPointer, "glTexCoordPointer");
    Look(more.EnableClientState, "glEnableClientState");
    Look(more.ClientActiveTextureARB, "glClientActiveTextureARB");
    const char* extensions = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
    // The texture shader path only where the string names it.
    const bool shaders = Named(extensions, "GL_NV_texture_shader");
    if (layer && !(Named(extensions, "GL_NV_register_combiners") && shaders))
        return std::fprintf(stderr, "no GL_NV_register_combiners and GL_NV_texture_shader (preload "
                                    "the layer)\n"),
               1;
    if (!layer && !BindShader(gl)) return std::fprintf(stderr, "the shader failed\n"), 1;

    Textures(gl);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(0, kWidth, 0, kHeight, -1, 1);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    std::vector<Vertex> vertices;
    std::vector<GLushort> indices;
    Faces(vertices, indices);
    const GLsizei stride = sizeof(Vertex);
    more.VertexPointer(2, kFloat, stride, vertices[0].position);
    more.EnableClientState(kVertexArray);
    more.ColorPointer(4, GL_UNSIGNED_BYTE, stride, vertices[0].colour);
    more.EnableClientState(kColorArray);
    for (int u = 0; u < 4; ++u) {
        more.ClientActiveTextureARB(GL_TEXTURE0_ARB + u);
        more.TexCoordPointer(4, kFloat, stride, vertices[0].coord[u]);
        more.EnableClientState(kTexCoordArray);
    }
    more.ClientActiveTextureARB(GL_TEXTURE0_ARB);

    std::vector<unsigned char> pixels;
    for (int frame = 0; frame < frames; ++frame) {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        if (layer && !TextureShaderSetup(gl, nv))
            return std::fprintf(stderr, "the reflection's stages are not consistent\n"), 1;
        gl.DrawElements(kTriangles, static_cast<GLsizei>(indices.size()), kUnsignedShort,
                        indices.data());
        // The last frame's picture, for the runner to compare between the two ways (that frame
        // is not counted).
        if (frame == frames - 1 && argc > 3) {
            pixels.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
            gl.ReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        }
        SDL_GL_SwapWindow(window);
    }
    if (argc > 3) {
        FILE* out = std::fopen(argv[3], "wb");
        if (!out || std::fwrite(pixels.data(), 1, pixels.size(), out) != pixels.size())
            return std::fprintf(stderr, "cannot write %s\n", argv[3]), 1;
        std::fclose(out);
    }
    const GLenum error = gl.GetError();
    SDL_Quit();
    if (error != GL_NO_ERROR) return std::fprintf(stderr, "GL error 0x%x\n", error), 1;
    return 0;
}
