// The windows: one record each, found by handle or device context; created with their class's
// procedure (WM_CREATE may refuse), destroyed with everything that belongs to them; titles,
// sizes (WM_SIZE on first show and on every change), focus, the cursor count and the pixel
// format choice. The native side of each step is the host's (Hooks.h).
#include "host/common/Hooks.h"
#include "host/common/Strings.h"
#include "host/common/Wgl.h"

#include <algorithm>
#include <cstdint>

using namespace win32common;

namespace {

struct WindowsState {
    std::vector<std::unique_ptr<Window>> windows;
    HWND focus = nullptr;
    int cursorCount = 0;
};

WindowsState State;

HDC DeviceContextOf(Window* w) {
    return reinterpret_cast<HDC>(&w->dc);
}

// The record goes, and with it what belongs to the window: its native window, its queued
// messages and timers, the focus; its contexts stay until deleted.
void Remove(Window* w) {
    const HWND handle = Handle(w);
    --FindClass(w->className.c_str())->windows; // no class goes while a window of it is left
    DetachContextsFrom(w);
    DestroyNative(*w);
    ForgetMessagesOf(handle);
    if (State.focus == handle) State.focus = nullptr;
    State.windows.erase(
        std::find_if(State.windows.begin(), State.windows.end(),
                     [&](const std::unique_ptr<Window>& p) { return p.get() == w; }));
}

} // namespace

namespace win32common {

const std::vector<std::unique_ptr<Window>>& Windows() {
    return State.windows;
}

Window* FromHandle(HWND handle) {
    for (auto& w : State.windows)
        if (Handle(w.get()) == handle) return w.get();
    return nullptr;
}

Window* FromDC(HDC dc) {
    for (auto& w : State.windows)
        if (DeviceContextOf(w.get()) == dc) return w.get();
    return nullptr;
}

LRESULT Send(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    return w->proc ? w->proc(Handle(w), message, wParam, lParam) : 0;
}

void ReportSize(Window& w, bool sendNow) {
    int width = 0, height = 0;
    WPARAM kind = SIZE_RESTORED;
    if (w.minimised)
        kind = SIZE_MINIMIZED;
    else
        DrawingSize(w, width, height);
    if (width == w.reportedWidth && height == w.reportedHeight) return;
    w.reportedWidth = width;
    w.reportedHeight = height;
    if (sendNow)
        Send(&w, WM_SIZE, kind, MAKELPARAM(width, height));
    else
        Post(Handle(&w), WM_SIZE, kind, MAKELPARAM(width, height));
}

void PostKey(HWND window, int vk, bool down, bool altHeld, bool repeat, unsigned scanCode) {
    const bool alt = altHeld || vk == VK_MENU;
    const bool system = alt || vk == VK_F10;
    LPARAM lParam = 1 | (static_cast<LPARAM>(scanCode & 0xFF) << 16);
    if (alt) lParam |= LPARAM(1) << 29;
    if (!down || repeat) lParam |= LPARAM(1) << 30;
    if (!down) lParam |= LPARAM(1) << 31;
    const UINT message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Post(window, message, static_cast<WPARAM>(vk), lParam);
}

HWND Focus() {
    return State.focus;
}

HWND MoveFocus(HWND window) {
    const HWND previous = State.focus;
    State.focus = window;
    return previous;
}

} // namespace win32common

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    WindowClass* windowClass = FindClass(className);
    if (!windowClass) return nullptr;
    auto window = std::make_unique<Window>();
    window->className = windowClass->name;
    window->proc = windowClass->description.lpfnWndProc;
    window->title = windowName ? windowName : "";
    window->style = style;
    window->x = x;
    window->y = y;
    window->width = std::max(width, 0); // a negative size is none
    window->height = std::max(height, 0);
    // A window needs what the host makes for it (a display, the page's canvas); without it
    // this is the step that fails.
    if (!CreateNative(*window)) return nullptr;
    Window* w = window.get();
    State.windows.push_back(std::move(window));
    ++windowClass->windows;
    if (Send(w, WM_CREATE, 0, 0) == -1) {
        // Refused; the procedure may have destroyed it already.
        if (FromHandle(Handle(w))) Remove(w);
        return nullptr;
    }
    return Handle(w);
}

BOOL WINAPI DestroyWindow(HWND window) {
    Window* w = FromHandle(window);
    if (!w) return FALSE;
    Send(w, WM_DESTROY, 0, 0);
    // The procedure may have destroyed it itself.
    if ((w = FromHandle(window))) Remove(w);
    return TRUE;
}

HDC WINAPI GetDC(HWND window) {
    Window* w = FromHandle(window);
    return w ? DeviceContextOf(w) : nullptr;
}

int WINAPI ReleaseDC(HWND window, HDC dc) {
    Window* w = FromHandle(window);
    return (w && DeviceContextOf(w) == dc) ? 1 : 0;
}

BOOL WINAPI ShowWindow(HWND window, int command) {
    Window* w = FromHandle(window);
    if (!w || !ShowNative(*w, command)) return FALSE;
    const bool wasVisible = w->visible;
    w->visible = command != SW_HIDE;
    if (command == SW_MINIMIZE) w->minimised = true;
    if (command == SW_RESTORE) w->minimised = false;
    if (w->visible && !w->everShown) {
        // Win32 sizes a window when it is first shown.
        w->everShown = true;
        ReportSize(*w, true);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    Window* w = FromHandle(window);
    if (!w) return FALSE;
    w->title = text ? text : "";
    SetNativeTitle(*w);
    return TRUE;
}

int WINAPI GetWindowTextA(HWND window, LPSTR text, int maxCount) {
    Window* w = FromHandle(window);
    return w ? CopyText(w->title, text, maxCount) : 0;
}

BOOL WINAPI GetClientRect(HWND window, RECT* rect) {
    Window* w = FromHandle(window);
    if (!w || !rect) return FALSE;
    int width = 0, height = 0;
    if (!w->minimised) DrawingSize(*w, width, height);
    *rect = {0, 0, width, height};
    return TRUE;
}

int WINAPI ShowCursor(BOOL show) {
    // Win32 counts: the cursor shows while the count is 0 or more.
    State.cursorCount += show ? 1 : -1;
    ShowNativeCursor(State.cursorCount >= 0);
    return State.cursorCount;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR cursorName) {
    // The arrow is the only cursor a host has; it is the platform's default.
    return cursorName == IDC_ARROW ? reinterpret_cast<HCURSOR>(std::uintptr_t(32512)) : nullptr;
}

int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
    if (!FromDC(dc) || !descriptor) return 0;
    if (!(descriptor->dwFlags & PFD_SUPPORT_OPENGL) || descriptor->iPixelType != PFD_TYPE_RGBA)
        return 0;
    return 1; // one RGBA format, shaped by the descriptor at SetPixelFormat
}
