// opengl32's WGL part: contexts over SDL's GL contexts, and a wglGetProcAddress that answers null
// for what the driver does not offer.
#include "host/win32/HostState.h"

#include "host/api/GLFunctions.h"
#include "host/win32/GlSource.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace win32host;

namespace {

struct ContextObject {
    SDL_GLContext context;
    Window* window;
};

struct WglState {
    std::vector<ContextObject*> contexts;
    ContextObject* current = nullptr;
};

WglState State;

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

void win32host::DetachContextsFrom(Window* w) {
    for (ContextObject* c : State.contexts)
        if (c->window == w) c->window = nullptr;
}

HGLRC WINAPI wglCreateContext(HDC dc) {
    Window* w = FromDC(dc);
    if (!w || !w->sdl || w->pixelFormat == 0) return nullptr;
    SDL_GLContext context = SDL_GL_CreateContext(w->sdl); // SDL makes it current; WGL does not
    if (!context) return nullptr;
    if (State.current && State.current->window)
        SDL_GL_MakeCurrent(State.current->window->sdl, State.current->context);
    else
        SDL_GL_MakeCurrent(w->sdl, nullptr);
    auto* object = new ContextObject{context, w};
    State.contexts.push_back(object);
    return reinterpret_cast<HGLRC>(object);
}

BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC context) {
    if (!context) {
        if (State.current && State.current->window)
            SDL_GL_MakeCurrent(State.current->window->sdl, nullptr);
        State.current = nullptr;
        glsource::ContextCurrent(nullptr);
        return TRUE;
    }
    auto it = std::find(State.contexts.begin(), State.contexts.end(),
                        reinterpret_cast<ContextObject*>(context));
    Window* w = FromDC(dc);
    if (it == State.contexts.end() || !w || !w->sdl) return FALSE;
    if (SDL_GL_MakeCurrent(w->sdl, (*it)->context) != 0) return FALSE;
    State.current = *it;
    glsource::ContextCurrent(context);
    return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC context) {
    auto it = std::find(State.contexts.begin(), State.contexts.end(),
                        reinterpret_cast<ContextObject*>(context));
    if (!context || it == State.contexts.end()) return FALSE;
    ContextObject* object = *it;
    glsource::ContextDeleted(context);
    if (State.current == object) {
        if (object->window) SDL_GL_MakeCurrent(object->window->sdl, nullptr);
        State.current = nullptr;
    }
    SDL_GL_DeleteContext(object->context);
    State.contexts.erase(it);
    delete object;
    return TRUE;
}

PROC WINAPI wglGetProcAddress(LPCSTR name) {
    if (!name || !State.current) return nullptr;
    PROC answer = nullptr;
    if (glsource::ExtensionAddress(name, answer)) return answer;
    return KnownProcAddress(name);
}
