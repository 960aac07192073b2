// Many small array draws a frame, the way engines of the register combiners' era drew: a setup,
// then one glDrawArrays per object. Either through the combiners (with the combiner layer
// preloaded on a driver without them) or with a hand-written GLSL program bound once that
// computes the same colour; draws_instructions.py counts the instructions of a frame of each.
//
//     draws_bench combiners|glsl [FRAMES] [DRAWS]
#include "bench/common/BenchGl.h"
#include "host/api/GLFunctions.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;

// The functions beyond the driver lists the bench calls, GL 1.1 and GL 1.3.
struct More {
    void(APIENTRY* VertexPointer)(GLint, GLenum, GLsizei, const GLvoid*);
    void(APIENTRY* ColorPointer)(GLint, GLenum, GLsizei, const GLvoid*);
    void(APIENTRY* TexCoordPointer)(GLint, GLenum, GLsizei, const GLvoid*);
    void(APIENTRY* EnableClientState)(GLenum);
};

using bench::Look;

// The colour both ways: the primary colour times one less unit 0's texel (not what the fixed
// function's GL_MODULATE would give, so a draw that missed the combiners shows).
constexpr const char* kShader = R"(#version 110
uniform sampler2D Texture0;
void main() { gl_FragColor = gl_Color * (1.0 - texture2D(Texture0, gl_TexCoord[0].st)); }
)";

bool BindShader(const glapi::Table& gl) {
    const GLuint program = bench::UseFragmentProgram(gl, kShader);
    if (!program) return false;
    gl.Uniform1i(gl.GetUniformLocation(program, "Texture0"), 0);
    return true;
}

// The same as a combiner setup, issued every frame as such programs did.
void CombinerSetup(const glapi::RegisterCombiners& nv) {
    nv.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1);
    nv.CombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_PRIMARY_COLOR_NV,
                       GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.CombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_TEXTURE0_ARB,
                       GL_UNSIGNED_INVERT_NV, GL_RGB);
    nv.CombinerOutputNV(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                        GL_NONE, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
    nv.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    nv.FinalCombinerInputNV(GL_VARIABLE_D_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
}

struct Vertex {
    GLfloat x, y, s, t;
    GLubyte rgba[4];
};

} // namespace

int main(int argc, char** argv) {
    const bool combiners = argc > 1 && std::strcmp(argv[1], "combiners") == 0;
    if (argc < 2 || (!combiners && std::strcmp(argv[1], "glsl") != 0)) {
        std::fprintf(stderr, "usage: draws_bench combiners|glsl [FRAMES] [DRAWS]\n");
        return 2;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 10;
    const int draws = argc > 3 ? std::atoi(argv[3]) : 2000;
    SDL_Window* window = bench::OpenWindow("draws_bench", kWidth, kHeight);
    if (!window) return 1;

    glapi::Table gl{};
    glapi::Fill(gl, [](const char* name, const char*) { return SDL_GL_GetProcAddress(name); });
    More more{};
    Look(more.VertexPointer, "glVertexPointer");
    Look(more.ColorPointer, "glColorPointer");
    Look(more.TexCoordPointer, "glTexCoordPointer");
    Look(more.EnableClientState, "glEnableClientState");
    glapi::RegisterCombiners nv{};
    glapi::Fill(nv, [](const char* name, const char*) { return SDL_GL_GetProcAddress(name); });
    const char* extensions = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
    if (combiners && !(extensions && std::strstr(extensions, "GL_NV_register_combiners")))
        return std::fprintf(stderr, "no GL_NV_register_combiners (preload the layer)\n"), 1;
    if (!combiners && !BindShader(gl)) return std::fprintf(stderr, "the shader failed\n"), 1;

    // A 2 x 2 texture on unit 0 and one small quad per draw over the window, each its colour.
    const GLubyte texels[] = {64,  64,  64, 255, 128, 128, 128, 255,
                              200, 100, 50, 255, 50,  100, 200, 255};
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    gl.Enable(GL_TEXTURE_2D);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.Ortho(0, kWidth, 0, kHeight, -1, 1);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();

    std::vector<Vertex> vertices;
    for (int d = 0; d < draws; ++d) {
        const GLfloat x = static_cast<GLfloat>(d * 6 % (kWidth - 4));
        const GLfloat y = static_cast<GLfloat>(d * 6 / (kWidth - 4) * 6 % (kHeight - 4));
        const GLubyte c = static_cast<GLubyte>(d * 37);
        for (auto [dx, dy] : {std::pair{0, 0}, {4, 0}, {4, 4}, {0, 4}})
            vertices.push_back({x + dx, y + dy, dx / 4.0f, dy / 4.0f, {c, 255, 128, 255}});
    }
    more.VertexPointer(2, 0x1406 /* GL_FLOAT */, sizeof(Vertex), &vertices[0].x);
    more.TexCoordPointer(2, 0x1406, sizeof(Vertex), &vertices[0].s);
    more.ColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), vertices[0].rgba);
    more.EnableClientState(0x8074 /* GL_VERTEX_ARRAY */);
    more.EnableClientState(0x8078 /* GL_TEXTURE_COORD_ARRAY */);
    more.EnableClientState(0x8076 /* GL_COLOR_ARRAY */);
    const auto drawArrays = glapi::FunctionCast<void(APIENTRY*)(GLenum, GLint, GLsizei)>(
        SDL_GL_GetProcAddress("glDrawArrays"));

    for (int frame = 0; frame < frames; ++frame) {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        if (combiners) {
            CombinerSetup(nv);
            gl.Enable(GL_REGISTER_COMBINERS_NV);
        }
        for (int d = 0; d < draws; ++d)
            drawArrays(0x0006 /* GL_TRIANGLE_FAN */, 4 * d, 4);
        SDL_GL_SwapWindow(window);
    }
    // What the first quad came out as, for the runner to compare between the two ways.
    GLubyte pixel[4] = {};
    gl.ReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    std::printf("pixel %d %d %d\n", pixel[0], pixel[1], pixel[2]);
    const GLenum error = gl.GetError();
    SDL_Quit();
    if (error != GL_NO_ERROR) return std::fprintf(stderr, "GL error 0x%x\n", error), 1;
    return 0;
}
