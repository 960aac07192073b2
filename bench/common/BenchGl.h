// What the SDL benchmark programs share: finding a GL function through SDL, and a hand-written
// fragment program bound in place of the combiners.
#pragma once

#include "host/api/GLFunctions.h"

#include <SDL.h>

#include <cstdio>

namespace bench {

template <typename T> void Look(T& pointer, const char* name) {
    pointer = glapi::FunctionCast<T>(SDL_GL_GetProcAddress(name));
}

// A window of w x h with a current GL context and no vsync; null (the reason on standard error)
// where SDL cannot make one.
inline SDL_Window* OpenWindow(const char* title, int w, int h) {
    SDL_Window* window = nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) == 0)
        window = SDL_CreateWindow(title, 0, 0, w, h, SDL_WINDOW_OPENGL);
    if (!window || !SDL_GL_CreateContext(window)) {
        std::fprintf(stderr, "%s\n", SDL_GetError());
        return nullptr;
    }
    SDL_GL_SetSwapInterval(0);
    return window;
}

// Compiles, links and binds a fragment program of `source`; 0 where it does not link.
inline GLuint UseFragmentProgram(const glapi::Table& gl, const char* source) {
    const GLuint shader = gl.CreateShader(GL_FRAGMENT_SHADER);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    const GLuint program = gl.CreateProgram();
    gl.AttachShader(program, shader);
    gl.LinkProgram(program);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) return 0;
    gl.UseProgram(program);
    return program;
}

} // namespace bench
