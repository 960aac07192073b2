/*
 * Builds and tears down the desktop GL context: opens the window, fills the driver table, starts
 * the emulation on it, and stops that before deleting the context.
 */
#include "tests/support/GlHarness.h"

#include <SDL2/SDL.h>

namespace glharness {

Context::Context(int width, int height) : width_(width), height_(height) {
    if (!Open("combiners", false)) return;
    glapi::Fill(gl_, [](const char* name, const char* requirement) {
        return glapi::IsGlu(requirement) ? nullptr : SDL_GL_GetProcAddress(name);
    });
    Start();
}

Context::~Context() {
    if (combiners::Running()) combiners::Stop();
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

} // namespace glharness
