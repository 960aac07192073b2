// OpenGL ES 3.0 (through GLX's ES profile, or EGL), with host/gles standing where opengl32 and
// glu32 stood.
#include "host/sdl/GlSource.h"

#include "host/gles/Gles.h"

#include <SDL.h>

namespace glsource {

namespace {

FARPROC GlLookup(const char* name) {
    return reinterpret_cast<FARPROC>(gles::CoreProcAddress(name));
}

FARPROC GluLookup(const char* name) {
    return reinterpret_cast<FARPROC>(gles::GluProcAddress(name));
}

} // namespace

void SetContextAttributes() {
    // SDL takes GLX's ES profile where the X server offers it, and EGL otherwise (or when
    // SDL_VIDEO_X11_FORCE_EGL=1 asks for it). Both give the same ES 3 API; on Mesa's software
    // rasterizer GLX presents frames about twice as fast as EGL's X11 path.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    // Made without loss notification, such a context is never lost to the program: the layer
    // keeps no copies of the textures to make them again.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    gles::ContextsCanBeLost(false);
}

Lookup LibraryLookup(bool isGL, bool isGLU) {
    return isGL ? GlLookup : isGLU ? GluLookup : nullptr;
}

bool ExtensionAddress(const char* name, PROC& address) {
    // The layer answers for everything: what it does not offer is absent (the combiner names
    // among them, so the emulation takes over).
    address = reinterpret_cast<PROC>(gles::ExtensionProcAddress(name));
    return true;
}

void ContextCurrent(HGLRC context) {
    gles::MakeCurrent(context);
}

void ContextDeleted(HGLRC context) {
    gles::ContextDeleted(context);
}

} // namespace glsource
