// What both harness contexts share (the desktop one in GlHarness.cpp, the ES one in
// tests/gles/EsHarness.cpp): the window and context and what is set up on them, and the calls
// made through the context's table. The private Xvfb is XServer.cpp's.
#include "tests/support/GlHarness.h"

#include <SDL2/SDL.h>

#include <string>

namespace glharness {

// A failure returns at once and leaves what was already made in window_ and context_ for the
// destructor to release. The GL attributes precede SDL_CreateWindow because SDL applies them while
// creating the window and context.
bool Context::Open(const char* title, bool es) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        failure_ = std::string("SDL_Init: ") + SDL_GetError();
        return false;
    }
    if (es) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width_,
                               height_, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window_) {
        failure_ = std::string("SDL_CreateWindow: ") + SDL_GetError();
        return false;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        failure_ = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
        return false;
    }
    return true;
}

// ok_ is set only on the last line, so an early return leaves Ok() false with the reason in
// failure_.
void Context::Start() {
    if (!combiners::Start(gl_)) {
        failure_ = "the emulation did not start";
        return;
    }
    GLint alphaBits = 0;
    gl_.GetIntegerv(GL_ALPHA_BITS, &alphaBits);
    if (alphaBits < 8) {
        failure_ = "no alpha bits in the window";
        return;
    }
    gl_.Viewport(0, 0, width_, height_);
    // GL's default alignment of 4 pads rows: five RGB pixels would take 16 bytes instead of 15 and
    // no longer match a tightly packed array.
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
    ok_ = true;
}

void Context::Swap() {
    SDL_GL_SwapWindow(window_);
}

GLuint Context::Texel(const unsigned char rgba[4]) {
    GLuint name = 0;
    gl_.GenTextures(1, &name);
    gl_.BindTexture(GL_TEXTURE_2D, name);
    // The default minifying filter needs mipmaps, so with level 0 alone the texture would be
    // incomplete. It stays bound on return, and the caller owns the name.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return name;
}

// y counts from the bottom row. Read before Swap(), after which the back buffer's contents are
// undefined.
void Context::Read(int x, int y, unsigned char rgba[4]) {
    gl_.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void Context::PixelProjection() {
    gl_.MatrixMode(GL_PROJECTION);
    gl_.LoadIdentity();
    gl_.Ortho(0, width_, 0, height_, -10, 10);
    gl_.MatrixMode(GL_MODELVIEW);
    gl_.LoadIdentity();
}

} // namespace glharness
