// glharness (tests/support/GlHarness.h) on OpenGL ES 3: the same private Xvfb, window set-up and
// table calls (HarnessCommon.cpp), an ES 3.0 context through EGL, and host/gles standing in for
// the desktop driver, so the combiner pixel tests run unchanged on the ES layer.
#include "tests/support/GlHarness.h"

#include "host/gles/Gles.h"

#include <SDL2/SDL.h>

namespace glharness {

Context::Context(int width, int height) : width_(width), height_(height) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (!Open("combiners on ES", true)) return;
    gles::MakeCurrent(context_);
    // The layer answers every name of the lists, as the ES host's libraries and
    // wglGetProcAddress do.
    glapi::Fill(gl_, [](const char* name, const char* requirement) {
        if (glapi::IsGlu(requirement)) return gles::GluProcAddress(name);
        void* core = gles::CoreProcAddress(name);
        return core ? core : gles::ExtensionProcAddress(name);
    });
    Start();
}

Context::~Context() {
    if (combiners::Running()) combiners::Stop();
    if (context_) {
        gles::ContextDeleted(context_);
        SDL_GL_DeleteContext(context_);
    }
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

} // namespace glharness
