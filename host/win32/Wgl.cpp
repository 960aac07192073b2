// opengl32's WGL part: contexts over SDL's GL contexts, and a wglGetProcAddress that answers null
// for what the driver does not offer.
#include "host/win32/GlSource.h"
#include "host/win32/HostState.h"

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

struct ProcRequirement {
    const char* name;
    const char* extension; // null: core since `version`
    int version;           // major * 10 + minor
};

// The entry points this layer knows how to vouch for. SDL and GLX hand out a stub for any
// name, so an answer is given only when the extension or core version is really there.
constexpr ProcRequirement KnownProcs[] = {
    {"glActiveTextureARB", "GL_ARB_multitexture", 0},
    {"glClientActiveTextureARB", "GL_ARB_multitexture", 0},
    {"glMultiTexCoord2fARB", "GL_ARB_multitexture", 0},
    {"glMultiTexCoord2fvARB", "GL_ARB_multitexture", 0},
    {"glMultiTexCoord3fARB", "GL_ARB_multitexture", 0},
    {"glMultiTexCoord4fARB", "GL_ARB_multitexture", 0},
    {"glCombinerParameterfvNV", "GL_NV_register_combiners", 0},
    {"glCombinerParameterfNV", "GL_NV_register_combiners", 0},
    {"glCombinerParameterivNV", "GL_NV_register_combiners", 0},
    {"glCombinerParameteriNV", "GL_NV_register_combiners", 0},
    {"glCombinerInputNV", "GL_NV_register_combiners", 0},
    {"glCombinerOutputNV", "GL_NV_register_combiners", 0},
    {"glFinalCombinerInputNV", "GL_NV_register_combiners", 0},
    {"glGetCombinerInputParameterfvNV", "GL_NV_register_combiners", 0},
    {"glGetCombinerInputParameterivNV", "GL_NV_register_combiners", 0},
    {"glGetCombinerOutputParameterfvNV", "GL_NV_register_combiners", 0},
    {"glGetCombinerOutputParameterivNV", "GL_NV_register_combiners", 0},
    {"glGetFinalCombinerInputParameterfvNV", "GL_NV_register_combiners", 0},
    {"glGetFinalCombinerInputParameterivNV", "GL_NV_register_combiners", 0},
    {"glCombinerStageParameterfvNV", "GL_NV_register_combiners2", 0},
    {"glGetCombinerStageParameterfvNV", "GL_NV_register_combiners2", 0},
    {"glSecondaryColor3fEXT", "GL_EXT_secondary_color", 0},
    {"glActiveTexture", nullptr, 13},
    {"glMultiTexCoord2f", nullptr, 13},
    {"glSecondaryColor3f", nullptr, 14},
    {"glCreateShader", nullptr, 20},
    {"glShaderSource", nullptr, 20},
    {"glCompileShader", nullptr, 20},
    {"glGetShaderiv", nullptr, 20},
    {"glGetShaderInfoLog", nullptr, 20},
    {"glDeleteShader", nullptr, 20},
    {"glCreateProgram", nullptr, 20},
    {"glAttachShader", nullptr, 20},
    {"glLinkProgram", nullptr, 20},
    {"glGetProgramiv", nullptr, 20},
    {"glGetProgramInfoLog", nullptr, 20},
    {"glDeleteProgram", nullptr, 20},
    {"glUseProgram", nullptr, 20},
    {"glGetUniformLocation", nullptr, 20},
    {"glUniform1i", nullptr, 20},
    {"glUniform1f", nullptr, 20},
    {"glUniform4f", nullptr, 20},
    {"glUniform4fv", nullptr, 20},
};

int ContextVersion() {
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return 0;
    const char* version = reinterpret_cast<const char*>(getString(0x1F02 /* GL_VERSION */));
    int major = 0, minor = 0;
    if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2) return 0;
    return major * 10 + minor;
}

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
    for (const ProcRequirement& p : KnownProcs) {
        if (std::strcmp(p.name, name) != 0) continue;
        const bool present = p.extension ? SDL_GL_ExtensionSupported(p.extension) == SDL_TRUE
                                         : ContextVersion() >= p.version;
        return present ? reinterpret_cast<PROC>(SDL_GL_GetProcAddress(name)) : nullptr;
    }
    return nullptr;
}
