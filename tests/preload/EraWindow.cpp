#include "tests/preload/EraWindow.h"

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <vector>

namespace era {

namespace {

Display* TheDisplay = nullptr;
Window TheWindow = 0;
Colormap TheColormap = 0;
GLXContext Contexts[2] = {nullptr, nullptr};
XVisualInfo* Visual = nullptr;

std::vector<Window> Windows; // those of the surfaces

} // namespace

bool OpenWindow(int width, int height, const char** failure) {
    // Threads draw on surfaces of this one connection.
    static const Status threads = XInitThreads();
    (void)threads;
    TheDisplay = XOpenDisplay(nullptr);
    if (!TheDisplay) return *failure = "no X display", false;
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE,   8, GLX_GREEN_SIZE, 8,  GLX_BLUE_SIZE,
                        8,        GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 16, GLX_DOUBLEBUFFER,
                        None};
    Visual = glXChooseVisual(TheDisplay, DefaultScreen(TheDisplay), attributes);
    if (!Visual) return *failure = "no RGBA8 double-buffered visual", false;
    const Window root = RootWindow(TheDisplay, Visual->screen);
    TheColormap = XCreateColormap(TheDisplay, root, Visual->visual, AllocNone);
    XSetWindowAttributes set{};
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

Surface MakeSurface(int width, int height, bool shareWithFirst) {
    Surface surface;
    const Window root = RootWindow(TheDisplay, Visual->screen);
    XSetWindowAttributes set{};
    set.colormap = TheColormap;
    const Window window = XCreateWindow(TheDisplay, root, 0, 0, width, height, 0, Visual->depth,
                                        InputOutput, Visual->visual, CWColormap, &set);
    XMapWindow(TheDisplay, window);
    Windows.push_back(window);
    GLXContext context =
        glXCreateContext(TheDisplay, Visual, shareWithFirst ? Contexts[0] : nullptr, True);
    if (!context) return surface;
    surface.window = window;
    surface.context = context;
    return surface;
}

Surface MakeSurface(int width, int height, Profile profile) {
    Surface surface = MakeSurface(width, height, false);
    if (!surface.window) return surface;
    glXDestroyContext(TheDisplay, static_cast<GLXContext>(surface.context));
    surface.context = nullptr;
    const int visual[] = {GLX_VISUAL_ID, static_cast<int>(Visual->visualid), None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(TheDisplay, Visual->screen, visual, &count);
    using Create = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
    const auto create = reinterpret_cast<Create>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    const int es[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                      3,
                      GLX_CONTEXT_MINOR_VERSION_ARB,
                      0,
                      GLX_CONTEXT_PROFILE_MASK_ARB,
                      GLX_CONTEXT_ES2_PROFILE_BIT_EXT,
                      None};
    const int core[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                        3,
                        GLX_CONTEXT_MINOR_VERSION_ARB,
                        2,
                        GLX_CONTEXT_PROFILE_MASK_ARB,
                        GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                        None};
    if (configs && count > 0 && create)
        surface.context =
            create(TheDisplay, configs[0], nullptr, True, profile == Profile::Es3 ? es : core);
    if (configs) XFree(configs);
    if (!surface.context) surface.window = 0;
    return surface;
}

bool MakeCurrent(const Surface& surface) {
    return glXMakeCurrent(TheDisplay, surface.window, static_cast<GLXContext>(surface.context));
}

void Release() {
    glXMakeCurrent(TheDisplay, None, nullptr);
}

void DestroyContext(Surface& surface) {
    glXDestroyContext(TheDisplay, static_cast<GLXContext>(surface.context));
    surface.context = nullptr;
}

void CloseWindow() {
    if (!TheDisplay) return;
    glXMakeCurrent(TheDisplay, None, nullptr);
    for (Window w : Windows)
        XDestroyWindow(TheDisplay, w);
    Windows.clear();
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
