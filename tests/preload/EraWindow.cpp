/*
 * Keeps one X display, window, colormap, visual and up to two GLX contexts in file-level state, so
 * one window is open at a time. OpenWindow fills that state and must succeed before
 * MakeSecondContext or UseContext, which reuse its display, visual and window. CloseWindow
 * releases whatever was obtained and resets the state, while LookUp needs none of it.
 */
#include "tests/preload/EraWindow.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace era {

namespace {

Display* TheDisplay = nullptr;
Window TheWindow = 0;
Colormap TheColormap = 0;
GLXContext Contexts[2] = {nullptr, nullptr};
XVisualInfo* Visual = nullptr;

} // namespace

bool OpenWindow(int width, int height, const char** failure) {
    TheDisplay = XOpenDisplay(nullptr);
    if (!TheDisplay) return *failure = "no X display", false;
    // GLX_RGBA and GLX_DOUBLEBUFFER are flags without a value; the sizes are minimums, and None
    // ends the list.
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE,   8, GLX_GREEN_SIZE, 8,  GLX_BLUE_SIZE,
                        8,        GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 16, GLX_DOUBLEBUFFER,
                        None};
    Visual = glXChooseVisual(TheDisplay, DefaultScreen(TheDisplay), attributes);
    if (!Visual) return *failure = "no RGBA8 double-buffered visual", false;
    const Window root = RootWindow(TheDisplay, Visual->screen);
    TheColormap = XCreateColormap(TheDisplay, root, Visual->visual, AllocNone);
    XSetWindowAttributes set{};
    // A window whose visual differs from its parent's cannot inherit the parent's colormap, so it
    // gets one made for this visual.
    set.colormap = TheColormap;
    TheWindow = XCreateWindow(TheDisplay, root, 0, 0, width, height, 0, Visual->depth, InputOutput,
                              Visual->visual, CWColormap, &set);
    XMapWindow(TheDisplay, TheWindow);
    Contexts[0] = glXCreateContext(TheDisplay, Visual, nullptr, True);
    if (!Contexts[0]) return *failure = "glXCreateContext failed", false;
    if (!glXMakeCurrent(TheDisplay, TheWindow, Contexts[0]))
        return *failure = "glXMakeCurrent failed", false;
    return true;
}

bool MakeSecondContext() {
    // Repeated calls keep the existing context. The new one is not made current; UseContext(1)
    // does that.
    if (!Contexts[1]) Contexts[1] = glXCreateContext(TheDisplay, Visual, nullptr, True);
    return Contexts[1] != nullptr;
}

void UseContext(int which) {
    glXMakeCurrent(TheDisplay, TheWindow, Contexts[which]);
}

void CloseWindow() {
    // Each handle is tested separately, so this also cleans up after an OpenWindow that failed
    // partway, and a second call does nothing.
    if (!TheDisplay) return;
    // A context that is still current would only be marked for destruction, so it is released
    // first.
    glXMakeCurrent(TheDisplay, None, nullptr);
    for (GLXContext& c : Contexts)
        if (c) glXDestroyContext(TheDisplay, c);
    Contexts[0] = Contexts[1] = nullptr;
    if (TheWindow) XDestroyWindow(TheDisplay, TheWindow);
    if (TheColormap) XFreeColormap(TheDisplay, TheColormap);
    if (Visual) XFree(Visual);
    XCloseDisplay(TheDisplay);
    TheDisplay = nullptr;
    TheWindow = 0;
    TheColormap = 0;
    Visual = nullptr;
}

void* LookUp(Lookup way, const char* name) {
    const auto* bytes = reinterpret_cast<const GLubyte*>(name);
    switch (way) {
    case Lookup::GetProcAddressARB:
        return reinterpret_cast<void*>(glXGetProcAddressARB(bytes));
    case Lookup::GetProcAddress:
        return reinterpret_cast<void*>(glXGetProcAddress(bytes));
    case Lookup::DlsymLibGL: {
        // Opened on first use and kept for the process; a failed open is remembered too, giving
        // null each time.
        static void* library = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
        return library ? dlsym(library, name) : nullptr;
    }
    case Lookup::DlsymDefault:
        return dlsym(RTLD_DEFAULT, name);
    }
    return nullptr;
}

} // namespace era
