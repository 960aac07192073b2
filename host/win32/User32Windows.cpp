// user32, the windows: windows over SDL windows, title, client size, focus, the cursor and
// display settings (classes and the queue: host/common). Win32's habits kept: WM_SIZE on first
// show and on every change (0 x 0 when minimised), and no window at all without a display.
#include "host/win32/HostState.h"
#include "host/win32/MessageBox.h"

#include "host/win32/GlSource.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace win32host;

namespace {

struct WindowsState {
    std::vector<std::unique_ptr<Window>> windows;
    HWND focus = nullptr;
    int cursorCount = 0;
    bool videoStarted = false;
    bool fullscreenModeSet = false;
};

WindowsState State;

bool StartVideo() {
    if (State.videoStarted) return true;
    // The program ends on WM_CLOSE itself; SIGINT/SIGTERM still arrive as SDL_QUIT.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    StartMessageBoxHelper();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Without a display SDL falls back to drivers that show nothing; that is no display.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    State.videoStarted = true;
    return true;
}

void DrawableSize(Window* w, int& width, int& height) {
    width = w->width;
    height = w->height;
    if (w->sdl) SDL_GL_GetDrawableSize(w->sdl, &width, &height);
}

} // namespace

namespace win32host {

Window* FromHandle(HWND handle) {
    for (auto& w : State.windows)
        if (reinterpret_cast<HWND>(w.get()) == handle) return w.get();
    return nullptr;
}

Window* FromDC(HDC dc) {
    for (auto& w : State.windows)
        if (reinterpret_cast<HDC>(&w->dc) == dc) return w.get();
    return nullptr;
}

Window* FromSdlId(Uint32 id) {
    for (auto& w : State.windows)
        if (w->sdl && SDL_GetWindowID(w->sdl) == id) return w.get();
    return nullptr;
}

Window* FirstWindow() {
    return State.windows.empty() ? nullptr : State.windows.front().get();
}

bool VideoStarted() {
    return State.videoStarted;
}

LRESULT Send(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    return w->proc ? w->proc(Handle(w), message, wParam, lParam) : 0;
}

// Win32 reports a size only when it changed, and 0 x 0 with SIZE_MINIMIZED.
void ReportSize(Window* w, bool sendNow) {
    int width = 0, height = 0;
    WPARAM kind = SIZE_RESTORED;
    if (w->minimised) {
        kind = SIZE_MINIMIZED;
    } else {
        DrawableSize(w, width, height);
    }
    if (width == w->reportedWidth && height == w->reportedHeight) return;
    w->reportedWidth = width;
    w->reportedHeight = height;
    if (sendNow)
        Send(w, WM_SIZE, kind, MAKELPARAM(width, height));
    else
        Post(Handle(w), WM_SIZE, kind, MAKELPARAM(width, height));
}

bool CreateNativeWindow(Window* w, const PIXELFORMATDESCRIPTOR* pfd) {
    if (!StartVideo()) return false;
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
    if ((w->style & WS_POPUP) && State.fullscreenModeSet) flags |= SDL_WINDOW_FULLSCREEN;
    // X11 draws the frame outside the window, so the whole requested size is drawing area.
    w->sdl = SDL_CreateWindow(w->title.c_str(), w->x, w->y, w->width, w->height, flags);
    return w->sdl != nullptr;
}

} // namespace win32host

// host/common reaches the windows through this.
WNDPROC win32common::ProcedureOf(HWND window) {
    Window* w = FromHandle(window);
    return w ? w->proc : nullptr;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR cursorName) {
    // The arrow is the only cursor this layer has; it is SDL's default.
    return cursorName == IDC_ARROW ? reinterpret_cast<HCURSOR>(std::uintptr_t(32512)) : nullptr;
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    const win32common::WindowClass* windowClass = win32common::FindClass(className);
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
    State.windows.push_back(std::move(window));
    // The native window waits for SetPixelFormat: SDL needs the GL attributes first.
    if (Send(w, WM_CREATE, 0, 0) == -1) {
        State.windows.pop_back();
        return nullptr;
    }
    return Handle(w);
}

// A class stays registered while a window of it is left.
bool win32common::ClassInUse(const char* className) {
    for (auto& w : State.windows)
        if (SameName(w->className, className)) return true;
    return false;
}

BOOL WINAPI DestroyWindow(HWND window) {
    Window* w = FromHandle(window);
    if (!w) return FALSE;
    Send(w, WM_DESTROY, 0, 0);
    DetachContextsFrom(w);
    if (w->sdl) SDL_DestroyWindow(w->sdl);
    ForgetMessagesOf(window);
    if (State.focus == window) State.focus = nullptr;
    State.windows.erase(
        std::find_if(State.windows.begin(), State.windows.end(),
                     [&](const std::unique_ptr<Window>& p) { return p.get() == w; }));
    return TRUE;
}

HDC WINAPI GetDC(HWND window) {
    Window* w = FromHandle(window);
    return w ? reinterpret_cast<HDC>(&w->dc) : nullptr;
}

int WINAPI ReleaseDC(HWND window, HDC dc) {
    Window* w = FromHandle(window);
    return (w && reinterpret_cast<HDC>(&w->dc) == dc) ? 1 : 0;
}

BOOL WINAPI ShowWindow(HWND window, int command) {
    Window* w = FromHandle(window);
    if (!w) return FALSE;
    if (!w->sdl && command != SW_HIDE && !CreateNativeWindow(w, nullptr)) return FALSE;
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

HWND WINAPI SetFocus(HWND window) {
    Window* w = FromHandle(window);
    if (window && !w) return nullptr;
    const HWND previous = State.focus;
    State.focus = window;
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

int WINAPI GetWindowTextA(HWND window, LPSTR text, int maxCount) {
    Window* w = FromHandle(window);
    return w ? win32common::CopyText(w->title, text, maxCount) : 0;
}

BOOL WINAPI GetClientRect(HWND window, RECT* rect) {
    Window* w = FromHandle(window);
    if (!w || !rect) return FALSE;
    int width = 0, height = 0;
    if (!w->minimised) DrawableSize(w, width, height);
    *rect = {0, 0, width, height};
    return TRUE;
}

int WINAPI ShowCursor(BOOL show) {
    State.cursorCount += show ? 1 : -1;
    if (State.videoStarted) SDL_ShowCursor(State.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return State.cursorCount;
}

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    if (!mode) {
        State.fullscreenModeSet = false;
        for (auto& w : State.windows)
            if (w->sdl) SDL_SetWindowFullscreen(w->sdl, 0);
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (!StartVideo()) return DISP_CHANGE_FAILED;
    SDL_DisplayMode wanted{};
    wanted.w = static_cast<int>(mode->dmPelsWidth);
    wanted.h = static_cast<int>(mode->dmPelsHeight);
    SDL_DisplayMode closest{};
    if (!SDL_GetClosestDisplayMode(0, &wanted, &closest) || closest.w != wanted.w ||
        closest.h != wanted.h)
        return DISP_CHANGE_BADMODE;
    if (flags & CDS_FULLSCREEN) State.fullscreenModeSet = true;
    return DISP_CHANGE_SUCCESSFUL;
}
