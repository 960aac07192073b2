// WGL's rendering contexts as every host keeps them: made for a window with a pixel format,
// current or not, until deleted. A context outlives its window (it then belongs to none).
// wglCreateContext, wglMakeCurrent and wglDeleteContext (Wgl.cpp) keep these records; each
// host derives its record with the native context in it, made and deleted by its hooks
// (Hooks.h).
#pragma once

#include "host/common/User32.h"

namespace win32common {

struct Context {
    Window* window = nullptr; // null once the window is destroyed
};

// The handle wglCreateContext returns for a new context.
HGLRC AddContext(Context* context);
// The context behind a handle; null for anything else (or a deleted one).
Context* FromHGLRC(HGLRC handle);
// It is being deleted: no longer found, no longer current.
void RemoveContext(Context* context);

Context* CurrentContext(); // null when none is current
void SetCurrentContext(Context* context);

// The window is being destroyed: its contexts belong to none from now on.
void DetachContextsFrom(Window* w);

} // namespace win32common
