// The Win32 subset over SDL2, for systems without Win32. It keeps the habits the program relies
// on: WM_SIZE on first show and on every resize (0 x 0 when minimised), WM_KEYDOWN for every
// auto-repeat with virtual-key codes, Alt and F10 as system keys, the close button as WM_CLOSE,
// WM_TIMER only when nothing else is queued, and a wglGetProcAddress that answers null for what
// the driver does not offer.
#include "host/win32/Win32.h"

#include "host/win32/GlSource.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

// Keeps windows, classes, timers, GL contexts and one message queue in the plain globals below,
// and hands their addresses out as Win32 handles. PeekMessageA drives it: PumpEvents turns SDL's
// events into queued messages, and DispatchMessageA carries them to the window procedure. A window
// begins as a record; its SDL window is made by SetPixelFormat, or by the first ShowWindow that
// needs one, and wglCreateContext requires the pixel format to be set. The globals have no lock:
// the message box's extra thread touches none of them.
struct Window;

// The object an HDC points at. It lives inside its window, so a DC costs no allocation and is
// valid exactly as long as the window's record.
struct DeviceContextObject {
    Window* window;
};

// One window as the program knows it. Its address is the HWND and dc holds a pointer back to it,
// so a record must never be copied or moved; the list therefore holds it through a unique_ptr.
struct Window {
    std::string className;
    WNDPROC proc = nullptr;
    std::string title;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    // Null until the native window is made; code that uses it has to allow for a window that
    // exists without one.
    SDL_Window* sdl = nullptr;
    // Set by the first ShowWindow that is not SW_HIDE, so that the initial WM_SIZE is sent once.
    bool everShown = false;
    bool minimised = false;
    // The size last told to the program. -1 matches no real size, so the first report goes
    // through, even one of 0 x 0.
    int reportedWidth = -1, reportedHeight = -1;
    // 0 until SetPixelFormat succeeds, then 1 for the rest of the window's life.
    int pixelFormat = 0;
    DeviceContextObject dc{this};
};

// What an HGLRC points at. The window is the one the context was created for and turns null when
// that window is destroyed, so it must be tested before its SDL window is used.
struct ContextObject {
    SDL_GLContext context;
    Window* window;
};

// A registered class. The name is a copy of its own because lpszClassName in the description still
// points at the caller's string.
struct WindowClass {
    std::string name;
    WNDCLASSA description;
};

// What an HMODULE points at. With library and lookup both null it stands for the program itself,
// which GetProcAddress searches through RTLD_DEFAULT and FreeLibrary refuses to free.
struct Module {
    void* library;
    bool isGL;
    glsource::Lookup lookup; // set when the GL source stands in for the library
};

// A repeating timer, identified by window and id together. due is a GetTickCount value and wraps
// with it, so it may be compared only by signed difference.
struct Timer {
    HWND window;
    UINT_PTR id;
    UINT period;
    TIMERPROC callback;
    DWORD due;
};

std::vector<WindowClass> Classes;
// In order of creation. The front window also receives keys whose SDL window is unknown, and the
// close request made from SDL_QUIT.
std::vector<std::unique_ptr<Window>> Windows;
// Owns its records: wglCreateContext adds one and wglDeleteContext takes it out and deletes it.
std::vector<ContextObject*> Contexts;
std::deque<MSG> Queue;
std::vector<Timer> Timers;
// WM_QUIT is kept as this flag rather than as a queue entry, so it is delivered after the posted
// messages and survives the queue cleaning in DestroyWindow.
bool QuitPosted = false;
int QuitCode = 0;
bool VideoStarted = false;
int CursorCount = 0;
ContextObject* CurrentContext = nullptr;
HWND FocusWindow = nullptr;
// Read when a native window is made: a WS_POPUP window created while this is set opens fullscreen.
bool FullscreenModeSet = false;

// Compares without regard to case, as Win32 does for class and library names. A null name equals
// nothing, which lets callers pass on unchecked arguments.
bool SameName(const std::string& a, const char* b) {
    if (!b) return false;
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The pointer leads into the vector, so it holds only until a class is registered or removed.
WindowClass* FindClass(const char* name) {
    for (auto& c : Classes)
        if (SameName(c.name, name)) return &c;
    return nullptr;
}

// Looks the handle up instead of casting it, so null or a value that is no live window gives null
// rather than a bad pointer. The public functions rely on this as their argument check.
Window* FromHandle(HWND handle) {
    for (auto& w : Windows)
        if (reinterpret_cast<HWND>(w.get()) == handle) return w.get();
    return nullptr;
}

// Compares addresses of the embedded dc members and never reads through the handle, so an HDC of a
// destroyed window can be passed in and is simply not found.
Window* FromDC(HDC dc) {
    for (auto& w : Windows)
        if (reinterpret_cast<HDC>(&w->dc) == dc) return w.get();
    return nullptr;
}

// Windows still without an SDL window are skipped, since they have no id to compare.
Window* FromSdlId(Uint32 id) {
    for (auto& w : Windows)
        if (w->sdl && SDL_GetWindowID(w->sdl) == id) return w.get();
    return nullptr;
}

HWND Handle(Window* w) {
    return reinterpret_cast<HWND>(w);
}

// Starts SDL's video once, when something first needs a display. A failure leaves VideoStarted
// false, so the next call tries again.
bool StartVideo() {
    if (VideoStarted) return true;
    // The program ends on WM_CLOSE itself; SIGINT/SIGTERM still arrive as SDL_QUIT.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Without a display SDL falls back to drivers that show nothing; that is no display.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        // Undoes the initialisation just made, so that a refused driver does not stay active and a
        // later attempt starts afresh.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    VideoStarted = true;
    return true;
}

// Calls the window procedure directly, before returning. The handler may destroy the window, so a
// caller must not use w afterwards unless it has looked it up again.
LRESULT Send(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    return w->proc ? w->proc(Handle(w), message, wParam, lParam) : 0;
}

// Queues a message for a later PeekMessageA. It does not check the window; PostMessageA does that
// for the program.
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    Queue.push_back(msg);
}

// The size in pixels that GL draws to, which may differ from the window size on high-density
// displays. Before the native window exists the requested size stands in.
void DrawableSize(Window* w, int& width, int& height) {
    width = w->width;
    height = w->height;
    if (w->sdl) SDL_GL_GetDrawableSize(w->sdl, &width, &height);
}

// Win32 reports a size only when it changed, and 0 x 0 with SIZE_MINIMIZED.
void ReportSize(Window* w, bool sendNow) {
    int width = 0, height = 0;
    WPARAM kind = SIZE_RESTORED;
    if (w->minimised) {
        // The size stays 0 x 0 here. Restoring then differs from what was last reported, so the
        // program gets its real size back even if that never changed.
        kind = SIZE_MINIMIZED;
    } else {
        DrawableSize(w, width, height);
    }
    if (width == w->reportedWidth && height == w->reportedHeight) return;
    // Recorded before the message goes out: a handler that causes another report finds the new
    // size already noted and does not get it twice, and w is not touched after the send.
    w->reportedWidth = width;
    w->reportedHeight = height;
    if (sendNow)
        Send(w, WM_SIZE, kind, MAKELPARAM(width, height));
    else
        Post(Handle(w), WM_SIZE, kind, MAKELPARAM(width, height));
}

// Maps SDL's key symbol, which follows the keyboard layout, to a virtual-key code; 0 means there
// is none and the key is dropped. The ranges work because both sides number those keys
// consecutively: SDLK_F4 gives VK_F1 + 3, which DefWindowProcA tests for.
int VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    // SDL numbers keypad 1 to 9 in a row and puts 0 after 9, while Win32 starts at 0. Keypad 3
    // gives VK_NUMPAD0 + 1 + 2; keypad 0 needs its own case below.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return VK_NUMPAD0 + 1 + (key - SDLK_KP_1);
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    // Left and right modifiers share one code, as in Win32's key messages.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_CAPSLOCK:
        return VK_CAPITAL;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_KP_0:
        return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDLK_KP_PLUS:
        return VK_ADD;
    case SDLK_KP_MINUS:
        return VK_SUBTRACT;
    case SDLK_KP_PERIOD:
        return VK_DECIMAL;
    case SDLK_KP_DIVIDE:
        return VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR:
        return VK_NUMLOCK;
    case SDLK_SCROLLLOCK:
        return VK_SCROLL;
    case SDLK_SEMICOLON:
        return VK_OEM_1;
    case SDLK_EQUALS:
        return VK_OEM_PLUS;
    case SDLK_COMMA:
        return VK_OEM_COMMA;
    case SDLK_MINUS:
        return VK_OEM_MINUS;
    case SDLK_PERIOD:
        return VK_OEM_PERIOD;
    case SDLK_SLASH:
        return VK_OEM_2;
    case SDLK_BACKQUOTE:
        return VK_OEM_3;
    case SDLK_LEFTBRACKET:
        return VK_OEM_4;
    case SDLK_BACKSLASH:
        return VK_OEM_5;
    case SDLK_RIGHTBRACKET:
        return VK_OEM_6;
    case SDLK_QUOTE:
        return VK_OEM_7;
    default:
        return 0;
    }
}

// Turns one SDL key event into one posted message. Keys go to the window SDL names, else to the
// oldest window; with no window at all they are dropped.
void PostKey(const SDL_KeyboardEvent& key) {
    Window* w = FromSdlId(key.windowID);
    if (!w && !Windows.empty()) w = Windows.front().get();
    if (!w) return;
    const int vk = VirtualKey(key.keysym.sym);
    if (vk == 0) return;
    const bool down = key.type == SDL_KEYDOWN;
    // The Alt key itself counts as Alt too: when it is released, SDL's modifier state may no
    // longer contain it, and its key-up still has to be a system key.
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
    const bool system = alt || vk == VK_F10;
    // lParam as on Win32: repeat count, scan code, context (Alt), previous state, transition.
    LPARAM lParam = 1 | (static_cast<LPARAM>(key.keysym.scancode & 0xFF) << 16);
    // Example with scan code 4: a first press gives 0x00040001, an auto-repeat 0x40040001 and the
    // release 0xC0040001; held Alt adds 0x20000000.
    if (alt) lParam |= LPARAM(1) << 29;
    if (!down || key.repeat) lParam |= LPARAM(1) << 30;
    if (!down) lParam |= LPARAM(1) << 31;
    const UINT message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Post(Handle(w), message, static_cast<WPARAM>(vk), lParam);
}

// Drains SDL's queue into the message queue and posts rather than sends, so no window procedure
// runs from in here. Before video has started there is nothing to read.
void PumpEvents() {
    if (!VideoStarted) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            PostKey(e.key);
            break;
        case SDL_WINDOWEVENT: {
            Window* w = FromSdlId(e.window.windowID);
            // Events can still arrive for a window that has been destroyed; they are dropped.
            if (!w) break;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                Post(Handle(w), WM_CLOSE, 0, 0);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                ReportSize(w, false);
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                // The flag has to be set before the report, since ReportSize takes both the 0 x 0
                // and SIZE_MINIMIZED from it.
                w->minimised = true;
                ReportSize(w, false);
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                w->minimised = false;
                ReportSize(w, false);
                break;
            default:
                break;
            }
            break;
        }
        case SDL_QUIT:
            // Ctrl+C or SIGTERM: end the orderly way, as if the window were closed.
            if (!Windows.empty())
                Post(Handle(Windows.front().get()), WM_CLOSE, 0, 0);
            else
                PostQuitMessage(0);
            break;
        default:
            break;
        }
    }
}

// Builds a WM_TIMER on the spot for the first timer that is due. Timers never enter the queue, so
// a slow program finds one tick waiting, not a backlog.
bool TakeDueTimer(MSG* msg, UINT remove) {
    const DWORD now = GetTickCount();
    for (auto& t : Timers) {
        // The signed difference keeps working when the tick count wraps. With due at 0x10 and now
        // at 0xFFFFFFF8 it is -24, so not due yet; at 0x15 it is 5, so due. A plain comparison
        // would fire the first one early.
        if (static_cast<std::int32_t>(now - t.due) < 0) continue;
        msg->hwnd = t.window;
        msg->message = WM_TIMER;
        msg->wParam = t.id;
        msg->lParam = reinterpret_cast<LPARAM>(t.callback);
        msg->time = now;
        // Counted from now, not from the old due time, so missed periods are skipped. A peek
        // without PM_REMOVE leaves the timer due for the next call.
        if (remove & PM_REMOVE) t.due = now + t.period;
        return true;
    }
    return false;
}

// Makes the hidden SDL window for a record. The GL attributes have to be set before
// SDL_CreateWindow, because SDL chooses the window's visual from them. Without a descriptor the
// window gets 8 bits per colour, no alpha, 16 bits of depth, no stencil and double buffering.
bool CreateNativeWindow(Window* w, const PIXELFORMATDESCRIPTOR* pfd) {
    if (!StartVideo()) return false;
    // Below 24 colour bits the request is 5-6-5, the usual 16-bit layout; SDL treats these sizes
    // as minimums, so the driver may give more.
    const bool deep = !pfd || pfd->cColorBits >= 24;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, deep ? 8 : 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, deep ? 8 : 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, deep ? 8 : 5);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, pfd ? pfd->cAlphaBits : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, pfd ? pfd->cDepthBits : 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, pfd ? pfd->cStencilBits : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, pfd ? ((pfd->dwFlags & PFD_DOUBLEBUFFER) ? 1 : 0) : 1);
    glsource::SetContextAttributes();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (w->style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if (w->style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
    if ((w->style & WS_POPUP) && FullscreenModeSet) flags |= SDL_WINDOW_FULLSCREEN;
    // X11 draws the frame outside the window, so the whole requested size is drawing area.
    w->sdl = SDL_CreateWindow(w->title.c_str(), w->x, w->y, w->width, w->height, flags);
    return w->sdl != nullptr;
}

// What must be present before the named entry point is handed out: an extension if one is given,
// otherwise a core version.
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

// The current context's version as major * 10 + minor, so "2.1" gives 21 and meets a requirement
// of 20 but not one of 30. Any failure gives 0, which meets none of the core versions in the
// table.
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

// kernel32

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    // One static record, so each call for the program itself returns the same handle and nobody
    // has to free it.
    static Module self{nullptr, false, nullptr};
    if (!moduleName) return reinterpret_cast<HMODULE>(&self);
    return nullptr;
}

// Maps the two GL library names to their local counterparts and passes any other name to dlopen as
// it stands. The GL source is asked first; when it supplies a lookup, no library is opened. Each
// success allocates a Module that FreeLibrary deletes.
HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    if (!fileName) return nullptr;
    const std::string name = fileName;
    const bool isGL = SameName(name, "OpenGL32.DLL") || SameName(name, "OpenGL32");
    const bool isGLU = SameName(name, "GLU32.DLL") || SameName(name, "GLU32");
    if (glsource::Lookup lookup = glsource::LibraryLookup(isGL, isGLU))
        return reinterpret_cast<HMODULE>(new Module{nullptr, isGL, lookup});
    // libGL.so.1 rather than glvnd's split libraries, so GL tracers see every call.
    const char* path = isGL ? "libGL.so.1" : isGLU ? "libGLU.so.1" : fileName;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    return reinterpret_cast<HMODULE>(new Module{library, isGL, nullptr});
}

// Resolves in a fixed order: for the GL library the four WGL functions of this layer, then the GL
// source's lookup if it has one, then dlsym. The WGL names must come first, as contexts made here
// are known only to these functions.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    auto* m = reinterpret_cast<Module*>(module);
    if (!m || !procName) return nullptr;
    if (m->isGL) {
        // On this system the WGL part of opengl32 is this layer.
        if (std::strcmp(procName, "wglGetProcAddress") == 0)
            return reinterpret_cast<FARPROC>(&wglGetProcAddress);
        if (std::strcmp(procName, "wglCreateContext") == 0)
            return reinterpret_cast<FARPROC>(&wglCreateContext);
        if (std::strcmp(procName, "wglMakeCurrent") == 0)
            return reinterpret_cast<FARPROC>(&wglMakeCurrent);
        if (std::strcmp(procName, "wglDeleteContext") == 0)
            return reinterpret_cast<FARPROC>(&wglDeleteContext);
    }
    if (m->lookup) return m->lookup(procName);
    void* handle = m->library ? m->library : RTLD_DEFAULT;
    return reinterpret_cast<FARPROC>(dlsym(handle, procName));
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    auto* m = reinterpret_cast<Module*>(module);
    // Refuses the program's own handle, whose record is static and must not reach the delete
    // below.
    if (!m || (!m->library && !m->lookup)) return FALSE;
    if (m->library) dlclose(m->library);
    delete m;
    return TRUE;
}

DWORD WINAPI GetTickCount() {
    timespec now{};
    // The monotonic clock does not jump when the system time is set, which timers and message
    // times depend on.
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long ms =
        static_cast<unsigned long long>(now.tv_sec) * 1000ull + now.tv_nsec / 1000000;
    return static_cast<DWORD>(ms); // wraps after 49.7 days, as on Win32
}

void WINAPI Sleep(DWORD milliseconds) {
    // nanosleep wants less than a second in the nanosecond part, hence the split: 1500 becomes 1 s
    // and 500000000 ns.
    timespec delay{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
}

// user32

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR cursorName) {
    // The arrow is the only cursor this layer has; it is SDL's default.
    return cursorName == IDC_ARROW ? reinterpret_cast<HCURSOR>(std::uintptr_t(32512)) : nullptr;
}

// Returns 0 for missing data or a name already taken in any case; otherwise a non-zero atom,
// 0xC001 for the first class.
ATOM WINAPI RegisterClassA(const WNDCLASSA* wndClass) {
    if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc) return 0;
    if (FindClass(wndClass->lpszClassName)) return 0; // already registered
    Classes.push_back({wndClass->lpszClassName, *wndClass});
    return static_cast<ATOM>(0xC000 + Classes.size());
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
    auto it = std::find_if(Classes.begin(), Classes.end(),
                           [&](const WindowClass& c) { return SameName(c.name, className); });
    // A null name matches no class and ends here too.
    if (it == Classes.end()) return FALSE;
    for (auto& w : Windows)
        if (SameName(w->className, className)) return FALSE; // still in use
    Classes.erase(it);
    return TRUE;
}

// Creates the record only, with no SDL window yet. Fails for an unknown class, without a display,
// or when the WM_CREATE handler returns -1.
HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    WindowClass* windowClass = FindClass(className);
    if (!windowClass) return nullptr;
    // A window needs a display; without one this is the step that fails.
    if (!StartVideo()) return nullptr;
    auto window = std::make_unique<Window>();
    window->className = windowClass->name;
    window->proc = windowClass->description.lpfnWndProc;
    window->title = windowName ? windowName : "";
    window->style = style;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    Window* w = window.get();
    // In the list before WM_CREATE is sent, so the handler can already use the handle, for
    // instance to call GetDC and SetPixelFormat.
    Windows.push_back(std::move(window));
    // The native window waits for SetPixelFormat: SDL needs the GL attributes first.
    if (Send(w, WM_CREATE, 0, 0) == -1) {
        Windows.pop_back();
        return nullptr;
    }
    return Handle(w);
}

// Tells the program first, while the handle still works, then removes what refers to the window
// before the record goes. A quit posted from the WM_DESTROY handler is a flag, so cleaning the
// queue does not lose it.
BOOL WINAPI DestroyWindow(HWND window) {
    Window* w = FromHandle(window);
    if (!w) return FALSE;
    Send(w, WM_DESTROY, 0, 0);
    // Contexts outlive their window and stay the program's to delete; a null window tells the WGL
    // functions that no SDL window is left to bind to.
    for (ContextObject* c : Contexts)
        if (c->window == w) c->window = nullptr;
    if (w->sdl) SDL_DestroyWindow(w->sdl);
    Timers.erase(std::remove_if(Timers.begin(), Timers.end(),
                                [&](const Timer& t) { return t.window == window; }),
                 Timers.end());
    Queue.erase(
        std::remove_if(Queue.begin(), Queue.end(), [&](const MSG& m) { return m.hwnd == window; }),
        Queue.end());
    if (FocusWindow == window) FocusWindow = nullptr;
    Windows.erase(std::find_if(Windows.begin(), Windows.end(),
                               [&](const std::unique_ptr<Window>& p) { return p.get() == w; }));
    return TRUE;
}

HDC WINAPI GetDC(HWND window) {
    Window* w = FromHandle(window);
    return w ? reinterpret_cast<HDC>(&w->dc) : nullptr;
}

// Frees nothing, since the DC is part of the window; it only confirms that the two belong
// together.
int WINAPI ReleaseDC(HWND window, HDC dc) {
    Window* w = FromHandle(window);
    return (w && reinterpret_cast<HDC>(&w->dc) == dc) ? 1 : 0;
}

// Returns whether the window was visible before, as Win32 does, not whether the call succeeded.
// SW_HIDE on a window without an SDL window does nothing; any other command makes one with the
// default format.
BOOL WINAPI ShowWindow(HWND window, int command) {
    Window* w = FromHandle(window);
    if (!w) return FALSE;
    if (!w->sdl && command != SW_HIDE && !CreateNativeWindow(w, nullptr)) return FALSE;
    // Read before the switch changes it, and before WM_SIZE is sent, after which w may be gone.
    const bool wasVisible = w->sdl && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_SHOWN);
    switch (command) {
    case SW_HIDE:
        if (w->sdl) SDL_HideWindow(w->sdl);
        break;
    case SW_MINIMIZE:
        SDL_ShowWindow(w->sdl);
        SDL_MinimizeWindow(w->sdl);
        w->minimised = true;
        break;
    case SW_RESTORE:
        SDL_ShowWindow(w->sdl);
        SDL_RestoreWindow(w->sdl);
        w->minimised = false;
        break;
    default:
        SDL_ShowWindow(w->sdl);
        break;
    }
    if (command != SW_HIDE && !w->everShown) {
        // Win32 sizes a window when it is first shown.
        w->everShown = true;
        // Sent, not posted, so the program knows its size before ShowWindow returns. SDL's own
        // size event for the same size is then dropped by ReportSize.
        ReportSize(w, true);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI SetForegroundWindow(HWND window) {
    Window* w = FromHandle(window);
    if (!w || !w->sdl) return FALSE;
    SDL_RaiseWindow(w->sdl);
    return TRUE;
}

// Null is accepted and clears the focus; an unknown handle changes nothing. The return value is
// the window that had the focus before.
HWND WINAPI SetFocus(HWND window) {
    Window* w = FromHandle(window);
    if (window && !w) return nullptr;
    const HWND previous = FocusWindow;
    FocusWindow = window;
    if (w && w->sdl) SDL_SetWindowInputFocus(w->sdl);
    return previous;
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    Window* w = FromHandle(window);
    if (!w) return FALSE;
    w->title = text ? text : "";
    if (w->sdl) SDL_SetWindowTitle(w->sdl, w->title.c_str());
    return TRUE;
}

// Always ends the text with a null and returns the length without it: the title "Window" with
// maxCount 4 gives "Win" and 3.
int WINAPI GetWindowTextA(HWND window, LPSTR text, int maxCount) {
    Window* w = FromHandle(window);
    if (!w || !text || maxCount <= 0) return 0;
    const int n = std::min<int>(maxCount - 1, static_cast<int>(w->title.size()));
    std::memcpy(text, w->title.data(), static_cast<std::size_t>(n));
    text[n] = '\0';
    return n;
}

BOOL WINAPI GetClientRect(HWND window, RECT* rect) {
    Window* w = FromHandle(window);
    if (!w || !rect) return FALSE;
    int width = 0, height = 0;
    // A minimised window has an empty client area, in agreement with the 0 x 0 of its WM_SIZE.
    if (!w->minimised) DrawableSize(w, width, height);
    *rect = {0, 0, width, height};
    return TRUE;
}

// Keeps Win32's counter, which starts at 0 and shows the cursor while it is not negative. Two
// calls to hide bring it to -2, and it takes two calls to show before the cursor is back.
int WINAPI ShowCursor(BOOL show) {
    CursorCount += show ? 1 : -1;
    if (VideoStarted) SDL_ShowCursor(CursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return CursorCount;
}

// Checks and notes a mode but does not switch the display: a WS_POPUP window made afterwards goes
// fullscreen. A null mode clears the note and takes existing windows out of fullscreen.
LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    if (!mode) {
        FullscreenModeSet = false;
        for (auto& w : Windows)
            if (w->sdl) SDL_SetWindowFullscreen(w->sdl, 0);
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (!StartVideo()) return DISP_CHANGE_FAILED;
    SDL_DisplayMode wanted{};
    wanted.w = static_cast<int>(mode->dmPelsWidth);
    wanted.h = static_cast<int>(mode->dmPelsHeight);
    SDL_DisplayMode closest{};
    // SDL may answer with a larger mode than asked for. Win32 programs expect the exact size or a
    // refusal, so 800 x 600 answered by 1024 x 768 is a bad mode.
    if (!SDL_GetClosestDisplayMode(0, &wanted, &closest) || closest.w != wanted.w ||
        closest.h != wanted.h)
        return DISP_CHANGE_BADMODE;
    if (flags & CDS_FULLSCREEN) FullscreenModeSet = true;
    return DISP_CHANGE_SUCCESSFUL;
}

// Shows the box and keeps the program's messages moving until it is answered. The answer is IDOK
// in each case, even when the text could only go to standard error.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    // The icon is a number in these four bits, not a set of flags: the warning (0x30) contains the
    // bit of the error (0x10), so the whole field is compared.
    if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
    Window* w = FromHandle(owner);
    const std::string title = caption ? caption : "Error";
    const std::string body = text ? text : "";
    SDL_Window* parent = w ? w->sdl : nullptr;

    // SDL's box blocks its caller; Win32's modal loop keeps dispatching the thread's messages
    // (timer ticks, sizes, keys). So the box waits on a thread of its own while this one
    // dispatches, as long as there is a window to dispatch to.
    std::atomic<int> result{1};
    std::atomic<bool> done{false};
    std::thread box([&] {
        // Stored before done is set, so the loop's end guarantees that the result is there. The
        // lambda refers to locals of this call, which is why the thread is joined before
        // returning.
        result = SDL_ShowSimpleMessageBox(flags, title.c_str(), body.c_str(), parent);
        done = true;
    });
    while (!done) {
        MSG msg{};
        // Stops peeking once a quit is posted: taking WM_QUIT here would use it up, and the
        // program's own loop would never see it.
        if (!Windows.empty() && !QuitPosted && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            SDL_Delay(5);
        }
    }
    box.join();
    if (result != 0) {
        // No box can be shown (no display): a failure must never be silent.
        std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
        std::fflush(stderr);
    }
    return IDOK;
}

// The order gives the priorities: posted messages first, then WM_QUIT, then timers. Window and
// range filters apply to the queue, and a range of 0 to 0 means no filter. Without PM_REMOVE the
// message stays and the next call finds it again.
BOOL WINAPI PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) return FALSE;
    PumpEvents();
    for (auto it = Queue.begin(); it != Queue.end(); ++it) {
        if (window && it->hwnd != window) continue;
        if ((filterMin || filterMax) && (it->message < filterMin || it->message > filterMax))
            continue;
        *msg = *it;
        if (removeMsg & PM_REMOVE) Queue.erase(it);
        return TRUE;
    }
    if (QuitPosted) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(QuitCode);
        msg->time = GetTickCount();
        if (removeMsg & PM_REMOVE) QuitPosted = false;
        return TRUE;
    }
    return TakeDueTimer(msg, removeMsg) ? TRUE : FALSE;
}

// Adds a character message for keys that have one, at the back of the queue and so behind messages
// already waiting. The key 'A' (0x41) gives 'a'; the digits, space, Return, Escape, Backspace and
// Tab have the same value as key and as character.
BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    const WPARAM vk = msg->wParam;
    char c = 0;
    if (vk >= 'A' && vk <= 'Z')
        c = static_cast<char>(vk - 'A' + 'a');
    else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE ||
             vk == VK_BACK || vk == VK_TAB)
        c = static_cast<char>(vk);
    if (c)
        Post(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, WPARAM(c), msg->lParam);
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    // A timer with a callback bypasses the window procedure; TakeDueTimer put the callback in
    // lParam. With none, WM_TIMER goes to the window like any other message.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    // A message for no window, or for one that is gone, is dropped and gives 0.
    Window* w = FromHandle(msg->hwnd);
    return w ? Send(w, msg->message, msg->wParam, msg->lParam) : 0;
}

// A program that passes WM_CLOSE on gets its window destroyed; one that handles it itself can keep
// the window open.
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == static_cast<WPARAM>(VK_F1 + 3)) Post(window, WM_CLOSE, 0, 0); // Alt+F4
        return 0;
    default:
        return 0;
    }
}

// A null window is allowed: the message is queued and can be peeked, but DispatchMessageA has
// nowhere to deliver it.
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !FromHandle(window)) return FALSE;
    Post(window, message, wParam, lParam);
    return TRUE;
}

// Only notes the request. Messages already queued are still handed out before PeekMessageA builds
// the WM_QUIT, and a second call before that replaces the exit code.
void WINAPI PostQuitMessage(int exitCode) {
    QuitPosted = true;
    QuitCode = exitCode;
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerFunc) {
    if (window && !FromHandle(window)) return 0;
    elapse = std::max<UINT>(elapse, 10); // Win32's USER_TIMER_MINIMUM
    for (auto& t : Timers) {
        if (t.window == window && t.id == id) {
            // Setting an existing timer again replaces its period and callback and restarts the
            // wait, instead of adding a second one.
            t.period = elapse;
            t.callback = timerFunc;
            t.due = GetTickCount() + elapse;
            return id;
        }
    }
    Timers.push_back({window, id, elapse, timerFunc, GetTickCount() + elapse});
    return id ? id : Timers.size();
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
    const auto before = Timers.size();
    Timers.erase(std::remove_if(Timers.begin(), Timers.end(),
                                [&](const Timer& t) { return t.window == window && t.id == id; }),
                 Timers.end());
    return Timers.size() != before ? TRUE : FALSE;
}

// gdi32

int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
    if (!FromDC(dc) || !descriptor) return 0;
    if (!(descriptor->dwFlags & PFD_SUPPORT_OPENGL) || descriptor->iPixelType != PFD_TYPE_RGBA)
        return 0;
    return 1; // one RGBA format, shaped by the descriptor at SetPixelFormat
}

// Makes the native window, so it has to come before wglCreateContext. If that fails, pixelFormat
// stays 0 and the program may try again with another descriptor.
BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor) {
    Window* w = FromDC(dc);
    if (!w || format != 1 || w->pixelFormat != 0) return FALSE; // set once per window
    if (!CreateNativeWindow(w, descriptor)) return FALSE;
    w->pixelFormat = format;
    return TRUE;
}

BOOL WINAPI SwapBuffers(HDC dc) {
    Window* w = FromDC(dc);
    if (!w || !w->sdl) return FALSE;
    SDL_GL_SwapWindow(w->sdl);
    return TRUE;
}

// WGL

HGLRC WINAPI wglCreateContext(HDC dc) {
    Window* w = FromDC(dc);
    if (!w || !w->sdl || w->pixelFormat == 0) return nullptr;
    SDL_GLContext context = SDL_GL_CreateContext(w->sdl); // SDL makes it current; WGL does not
    if (!context) return nullptr;
    // Puts back the context that was current before, or none, so that GL calls after this do not
    // land in the new context.
    if (CurrentContext && CurrentContext->window)
        SDL_GL_MakeCurrent(CurrentContext->window->sdl, CurrentContext->context);
    else
        SDL_GL_MakeCurrent(w->sdl, nullptr);
    auto* object = new ContextObject{context, w};
    Contexts.push_back(object);
    return reinterpret_cast<HGLRC>(object);
}

// A null context releases the current one and succeeds even if there was none. In the other
// failures shown here CurrentContext keeps its value, since it is changed only after SDL has
// agreed.
BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC context) {
    if (!context) {
        if (CurrentContext && CurrentContext->window)
            SDL_GL_MakeCurrent(CurrentContext->window->sdl, nullptr);
        CurrentContext = nullptr;
        glsource::ContextCurrent(nullptr);
        return TRUE;
    }
    auto it =
        std::find(Contexts.begin(), Contexts.end(), reinterpret_cast<ContextObject*>(context));
    Window* w = FromDC(dc);
    if (it == Contexts.end() || !w || !w->sdl) return FALSE;
    if (SDL_GL_MakeCurrent(w->sdl, (*it)->context) != 0) return FALSE;
    CurrentContext = *it;
    // The GL source is told after the switch, when the context is already current.
    glsource::ContextCurrent(context);
    return TRUE;
}

// Deletes the context even if it is current, releasing it first. An unknown handle gives FALSE and
// is never read through.
BOOL WINAPI wglDeleteContext(HGLRC context) {
    auto it =
        std::find(Contexts.begin(), Contexts.end(), reinterpret_cast<ContextObject*>(context));
    if (!context || it == Contexts.end()) return FALSE;
    ContextObject* object = *it;
    // Comes while the SDL context still exists, before it is released and deleted.
    glsource::ContextDeleted(context);
    if (CurrentContext == object) {
        if (object->window) SDL_GL_MakeCurrent(object->window->sdl, nullptr);
        CurrentContext = nullptr;
    }
    SDL_GL_DeleteContext(object->context);
    Contexts.erase(it);
    delete object;
    return TRUE;
}

// Needs a current context, because extensions and version are properties of one. The GL source is
// asked first, and when it claims a name its answer stands, even a null one.
PROC WINAPI wglGetProcAddress(LPCSTR name) {
    if (!name || !CurrentContext) return nullptr;
    PROC answer = nullptr;
    if (glsource::ExtensionAddress(name, answer)) return answer;
    for (const ProcRequirement& p : KnownProcs) {
        if (std::strcmp(p.name, name) != 0) continue;
        const bool present = p.extension ? SDL_GL_ExtensionSupported(p.extension) == SDL_TRUE
                                         : ContextVersion() >= p.version;
        // A name in the table is decided here. One that is not listed gets null even if the driver
        // has it, so a new entry point must be added to KnownProcs before the program can use it.
        return present ? reinterpret_cast<PROC>(SDL_GL_GetProcAddress(name)) : nullptr;
    }
    return nullptr;
}
