// opengl32's WGL part: contexts over SDL's GL contexts, and a wglGetProcAddress that answers null
// for what the driver does not offer.
#include "host/sdl/HostState.h"

#include "host/api/GLFunctions.h"
#include "host/common/Wgl.h"
#include "host/sdl/GlSource.h"

#include <cstdio>
#include <cstring>

using namespace sdlhost;
using win32common::Context;

namespace {

// The context records are host/common's; this is the SDL context in one.
struct SdlContext : Context {
    SDL_GLContext gl = nullptr;
};

SDL_GLContext GlOf(Context* c) {
    return static_cast<SdlContext*>(c)->gl;
}

// ---- wglGetProcAddress's table of known names (generated from host/api/GLFunctions.h)

struct ProcRequirement {
    const char* name;
    const char* requirement; // a core version ("GL_VERSION_2_0") or an extension's name
};

// The entry points this layer knows how to vouch for: every one looked up by name. SDL and GLX
// hand out a stub for any name, so an answer is given only when what provides it is really
// there.
// clang-format off
constexpr ProcRequirement KnownProcs[] = {
#define BD_KNOWN(prefix, ret, name, params, requirement) {#prefix #name, #requirement},
    BD_GL_LATER_CORE_FUNCTIONS(BD_KNOWN)
    BD_ARB_MULTITEXTURE_FUNCTIONS(BD_KNOWN)
    BD_NV_REGISTER_COMBINERS_FUNCTIONS(BD_KNOWN)
    BD_NV_REGISTER_COMBINERS2_FUNCTIONS(BD_KNOWN)
    BD_GLSL_FUNCTIONS(BD_KNOWN)
#undef BD_KNOWN
};
// clang-format on

int ContextVersion() {
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return 0;
    const char* version = reinterpret_cast<const char*>(getString(GL_VERSION));
    int major = 0, minor = 0;
    if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2) return 0;
    return major * 10 + minor;
}

bool Provided(const char* requirement) {
    const int version = glapi::CoreVersion(requirement);
    return version ? ContextVersion() >= version
                   : SDL_GL_ExtensionSupported(requirement) == SDL_TRUE;
}

// The current context's entry point of that name, or null when it is unknown here or what
// provides it is missing.
PROC KnownProcAddress(const char* name) {
    for (const ProcRequirement& p : KnownProcs)
        if (std::strcmp(p.name, name) == 0)
            return Provided(p.requirement) ? reinterpret_cast<PROC>(SDL_GL_GetProcAddress(name))
                                           : nullptr;
    return nullptr;
}

// ---- end of the table of known names

} // namespace

HGLRC WINAPI wglCreateContext(HDC dc) {
    Window* w = FromDC(dc);
    if (!SdlOf(w) || w->pixelFormat == 0) return nullptr;
    SDL_GLContext gl = SDL_GL_CreateContext(SdlOf(w)); // SDL makes it current; WGL does not
    if (!gl) return nullptr;
    Context* current = win32common::CurrentContext();
    if (current && current->window)
        SDL_GL_MakeCurrent(SdlOf(current->window), GlOf(current));
    else
        SDL_GL_MakeCurrent(SdlOf(w), nullptr);
    auto* context = new SdlContext;
    context->window = w;
    context->gl = gl;
    return win32common::AddContext(context);
}

BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC handle) {
    if (!handle) {
        Context* current = win32common::CurrentContext();
        if (current && current->window) SDL_GL_MakeCurrent(SdlOf(current->window), nullptr);
        win32common::SetCurrentContext(nullptr);
        glsource::ContextCurrent(nullptr);
        return TRUE;
    }
    Context* context = win32common::FromHGLRC(handle);
    SDL_Window* sdl = SdlOf(FromDC(dc));
    if (!context || !sdl) return FALSE;
    if (SDL_GL_MakeCurrent(sdl, GlOf(context)) != 0) return FALSE;
    win32common::SetCurrentContext(context);
    glsource::ContextCurrent(handle);
    return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC handle) {
    Context* context = win32common::FromHGLRC(handle);
    if (!context) return FALSE;
    glsource::ContextDeleted(handle);
    if (win32common::CurrentContext() == context && context->window)
        SDL_GL_MakeCurrent(SdlOf(context->window), nullptr);
    win32common::RemoveContext(context);
    SDL_GL_DeleteContext(GlOf(context));
    delete static_cast<SdlContext*>(context);
    return TRUE;
}

PROC WINAPI wglGetProcAddress(LPCSTR name) {
    if (!name || !win32common::CurrentContext()) return nullptr;
    PROC answer = nullptr;
    if (glsource::ExtensionAddress(name, answer)) return answer;
    return KnownProcAddress(name);
}
