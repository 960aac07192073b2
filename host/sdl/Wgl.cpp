// opengl32's WGL part: the native contexts under host/common's WGL calls are SDL's GL contexts,
// and wglGetProcAddress answers null for what the driver does not offer.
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

// ---- host/common's WGL hooks

Context* win32common::CreateNativeContext(Window& w) {
    if (!SdlOf(&w)) return nullptr;
    SDL_GLContext gl = SDL_GL_CreateContext(SdlOf(&w)); // SDL makes it current; WGL does not
    if (!gl) return nullptr;
    Context* current = win32common::CurrentContext();
    if (current && current->window)
        SDL_GL_MakeCurrent(SdlOf(current->window), GlOf(current));
    else
        SDL_GL_MakeCurrent(SdlOf(&w), nullptr);
    auto* context = new SdlContext;
    context->gl = gl;
    return context;
}

bool win32common::MakeNativeCurrent(Window* w, Context* context) {
    if (!context) {
        Context* current = win32common::CurrentContext();
        if (current && current->window) SDL_GL_MakeCurrent(SdlOf(current->window), nullptr);
        return true;
    }
    return SdlOf(w) && SDL_GL_MakeCurrent(SdlOf(w), GlOf(context)) == 0;
}

void win32common::CurrentContextChanged(Context* context) {
    glsource::ContextCurrent(reinterpret_cast<HGLRC>(context));
}

void win32common::ContextGoing(Context& context) {
    glsource::ContextDeleted(reinterpret_cast<HGLRC>(&context));
}

void win32common::DeleteNativeContext(Context* context) {
    SDL_GL_DeleteContext(GlOf(context));
    delete static_cast<SdlContext*>(context);
}

PROC win32common::ContextProcAddress(const char* name) {
    PROC answer = nullptr;
    if (glsource::ExtensionAddress(name, answer)) return answer;
    return KnownProcAddress(name);
}
