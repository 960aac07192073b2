// WGL's contexts: the live ones and the current one, and WGL's calls that make, switch, ask and
// delete them over the host's native contexts (Hooks.h).
#include "host/common/Hooks.h"

#include <algorithm>

namespace win32common {

namespace {

struct ContextsState {
    std::vector<Context*> contexts;
    Context* current = nullptr;
};

ContextsState State;

} // namespace

HGLRC AddContext(Context* context) {
    State.contexts.push_back(context);
    return reinterpret_cast<HGLRC>(context);
}

Context* FromHGLRC(HGLRC handle) {
    auto it =
        std::find(State.contexts.begin(), State.contexts.end(), reinterpret_cast<Context*>(handle));
    return handle && it != State.contexts.end() ? *it : nullptr;
}

void RemoveContext(Context* context) {
    if (State.current == context) State.current = nullptr;
    State.contexts.erase(std::remove(State.contexts.begin(), State.contexts.end(), context),
                         State.contexts.end());
}

Context* CurrentContext() {
    return State.current;
}

void SetCurrentContext(Context* context) {
    State.current = context;
}

void DetachContextsFrom(Window* w) {
    for (Context* c : State.contexts)
        if (c->window == w) c->window = nullptr;
}

} // namespace win32common

using namespace win32common;

HGLRC WINAPI wglCreateContext(HDC dc) {
    Window* w = FromDC(dc);
    if (!w || w->pixelFormat == 0) return nullptr;
    Context* context = CreateNativeContext(*w);
    if (!context) return nullptr;
    context->window = w;
    return AddContext(context);
}

BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC handle) {
    Context* context = nullptr;
    if (handle) {
        context = FromHGLRC(handle);
        Window* w = FromDC(dc);
        if (!context || !w || !MakeNativeCurrent(w, context)) return FALSE;
    } else {
        MakeNativeCurrent(nullptr, nullptr);
    }
    SetCurrentContext(context);
    CurrentContextChanged(context);
    return TRUE;
}

PROC WINAPI wglGetProcAddress(LPCSTR name) {
    // The entry points are the current context's: none without one.
    if (!name || !CurrentContext()) return nullptr;
    return ContextProcAddress(name);
}

BOOL WINAPI wglDeleteContext(HGLRC handle) {
    Context* context = FromHGLRC(handle);
    if (!context) return FALSE;
    ContextGoing(*context);
    if (CurrentContext() == context) {
        MakeNativeCurrent(nullptr, nullptr);
        SetCurrentContext(nullptr);
        CurrentContextChanged(nullptr);
    }
    RemoveContext(context);
    DeleteNativeContext(context);
    return TRUE;
}
