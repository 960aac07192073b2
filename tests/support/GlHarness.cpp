#include "tests/support/GlHarness.h"

#include <SDL2/SDL.h>

#include <string>

namespace glharness {

Context::Context(int width, int height) : width_(width), height_(height) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        failure_ = std::string("SDL_Init: ") + SDL_GetError();
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow("combiners", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                               height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window_) {
        failure_ = std::string("SDL_CreateWindow: ") + SDL_GetError();
        return;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        failure_ = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
        return;
    }
    glapi::Fill(gl_, [](const char* name, const char* requirement) {
        return glapi::IsGlu(requirement) ? nullptr : SDL_GL_GetProcAddress(name);
    });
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
    gl_.Viewport(0, 0, width, height);
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
    ok_ = true;
}

Context::~Context() {
    if (combiners::Running()) combiners::Stop();
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

} // namespace glharness
