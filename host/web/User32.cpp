// user32 over the page: the one window (the canvas and the title line above it) with Win32's
// habits (WM_SIZE on first show, WM_KEYDOWN for every auto-repeat with virtual-key codes, Alt
// and F10 as system keys, the page's close control as WM_CLOSE) and the title. Window classes,
// the message queue and the timers are host/common's.
#include "host/common/Strings.h"
#include "host/web/WebHost.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace web {
namespace {

// The device context is the window's own address plus one: distinct from the handle, and
// found again without a table.
struct WindowSlot {
    Window window;
    char dc = 0;
};

std::vector<std::unique_ptr<WindowSlot>> Windows;
int CursorCount = 0;
HWND FocusWindow = nullptr;
bool KeysListening = false;

HWND Handle(Window* w) {
    return reinterpret_cast<HWND>(w);
}

LRESULT Send(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    return w->proc ? w->proc(Handle(w), message, wParam, lParam) : 0;
}

// The window that has the keyboard: the focus window, else the first visible one.
Window* KeyboardWindow() {
    if (Window* w = FromHandle(FocusWindow)) return w;
    for (auto& slot : Windows)
        if (slot->window.visible) return &slot->window;
    return nullptr;
}

// The browser's keyCode is the Windows virtual-key code in Chromium; a few differ elsewhere.
int VirtualKey(const EmscriptenKeyboardEvent& e) {
    switch (e.keyCode) {
    case 59:
        return VK_OEM_1;
    case 61:
        return VK_OEM_PLUS;
    case 173:
        return VK_OEM_MINUS;
    default:
        break;
    }
    if (e.keyCode > 0 && e.keyCode < 256) return static_cast<int>(e.keyCode);
    return 0;
}

// Keys the browser would act on itself (scrolling, menus, find); reload, full screen,
// developer tools and Tab (leaving the canvas) stay the browser's.
bool TakeFromBrowser(const EmscriptenKeyboardEvent& e, int vk) {
    if (e.ctrlKey || e.metaKey) return false;
    return vk != VK_TAB && vk != VK_F1 + 4 && vk != VK_F1 + 10 && vk != VK_F12;
}

EM_BOOL OnKey(int eventType, const EmscriptenKeyboardEvent* e, void*) {
    // A box has the keyboard while it is open, as a Win32 box has the focus; so have the
    // page's own controls when they are focused.
    if (page::BoxOpen() || !page::KeysForProgram()) return EM_FALSE;
    Window* w = KeyboardWindow();
    const int vk = VirtualKey(*e);
    if (!w || vk == 0) return EM_FALSE;
    const bool down = eventType == EMSCRIPTEN_EVENT_KEYDOWN;
    const bool alt = e->altKey || vk == VK_MENU;
    const bool system = alt || vk == VK_F10;
    // lParam as on Win32: repeat count, context (Alt), previous state, transition.
    LPARAM lParam = 1;
    if (alt) lParam |= LPARAM(1) << 29;
    if (!down || e->repeat) lParam |= LPARAM(1) << 30;
    if (!down) lParam |= LPARAM(1) << 31;
    const UINT message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Post(Handle(w), message, static_cast<WPARAM>(vk), lParam);
    return TakeFromBrowser(*e, vk) ? EM_TRUE : EM_FALSE;
}

void ListenToKeys() {
    if (KeysListening) return;
    KeysListening = true;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
}

void ReportFirstSize(Window* w) {
    Send(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->width, w->height));
}

} // namespace

Window* FromHandle(HWND handle) {
    for (auto& slot : Windows)
        if (Handle(&slot->window) == handle) return &slot->window;
    return nullptr;
}

Window* FromDC(HDC dc) {
    for (auto& slot : Windows)
        if (reinterpret_cast<HDC>(&slot->dc) == dc) return &slot->window;
    return nullptr;
}

HDC DeviceContextOf(Window* window) {
    for (auto& slot : Windows)
        if (&slot->window == window) return reinterpret_cast<HDC>(&slot->dc);
    return nullptr;
}

} // namespace web

using namespace web;

// host/common's hooks. The page's events need no pumping: their callbacks post them whenever
// the program returns to the browser.
void win32common::PumpEvents() {}

WNDPROC win32common::ProcedureOf(HWND window) {
    const Window* w = FromHandle(window);
    return w ? w->proc : nullptr;
}

bool win32common::ClassInUse(const char* className) {
    return std::any_of(Windows.begin(), Windows.end(), [&](const std::unique_ptr<WindowSlot>& s) {
        return win32common::SameName(s->window.className, className);
    });
}

// The page's close control: what a window's close button sends.
extern "C" EMSCRIPTEN_KEEPALIVE void WebHostClose() {
    for (auto& slot : Windows) {
        if (slot->window.visible) {
            Post(reinterpret_cast<HWND>(&slot->window), WM_CLOSE, 0, 0);
            return;
        }
    }
}

// The page stops listening when the program has ended or is left behind for a new start.
extern "C" EMSCRIPTEN_KEEPALIVE void WebHostStopListening() {
    if (!KeysListening) return;
    emscripten_html5_remove_all_event_listeners();
    KeysListening = false;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR cursorName) {
    // The arrow is the page's default cursor and the only one this layer has.
    return cursorName == IDC_ARROW ? reinterpret_cast<HCURSOR>(std::uintptr_t(32512)) : nullptr;
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int,
                            int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    const win32common::WindowClass* windowClass = win32common::FindClass(className);
    if (!windowClass) return nullptr;
    auto slot = std::make_unique<WindowSlot>();
    Window* w = &slot->window;
    w->className = windowClass->name;
    w->proc = windowClass->description.lpfnWndProc;
    w->title = windowName ? windowName : "";
    w->style = style;
    // As on X11 the page draws the frame outside: the whole requested size is drawing area.
    w->width = std::max(width, 0);
    w->height = std::max(height, 0);
    Windows.push_back(std::move(slot));
    page::SetCanvasSize(w->width, w->height);
    page::SetTitle(w->title.c_str());
    ListenToKeys();
    if (Send(w, WM_CREATE, 0, 0) == -1) {
        Windows.pop_back();
        return nullptr;
    }
    return Handle(w);
}

BOOL WINAPI DestroyWindow(HWND window) {
    Window* w = FromHandle(window);
    if (!w) return FALSE;
    Send(w, WM_DESTROY, 0, 0);
    if (w->visible) page::ShowWindow(false);
    ForgetMessagesOf(window);
    if (FocusWindow == window) FocusWindow = nullptr;
    Windows.erase(
        std::find_if(Windows.begin(), Windows.end(),
                     [&](const std::unique_ptr<WindowSlot>& p) { return &p->window == w; }));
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
    if (!w) return FALSE;
    const bool wasVisible = w->visible;
    // A page has no minimised state: minimising hides, restoring shows.
    w->visible = command != SW_HIDE && command != SW_MINIMIZE;
    if (w->visible != wasVisible) page::ShowWindow(w->visible);
    if (w->visible && !w->everShown) {
        // Win32 sizes a window when it is first shown.
        w->everShown = true;
        ReportFirstSize(w);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI SetForegroundWindow(HWND window) {
    return FromHandle(window) ? TRUE : FALSE;
}

HWND WINAPI SetFocus(HWND window) {
    if (window && !FromHandle(window)) return nullptr;
    const HWND previous = FocusWindow;
    FocusWindow = window;
    return previous;
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    Window* w = FromHandle(window);
    if (!w) return FALSE;
    w->title = text ? text : "";
    page::SetTitle(w->title.c_str());
    return TRUE;
}

int WINAPI GetWindowTextA(HWND window, LPSTR text, int maxCount) {
    Window* w = FromHandle(window);
    return w ? win32common::CopyText(w->title, text, maxCount) : 0;
}

BOOL WINAPI GetClientRect(HWND window, RECT* rect) {
    Window* w = FromHandle(window);
    if (!w || !rect) return FALSE;
    *rect = {0, 0, w->width, w->height};
    return TRUE;
}

int WINAPI ShowCursor(BOOL show) {
    CursorCount += show ? 1 : -1;
    return CursorCount;
}

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) {
    // A page cannot change the display's mode; leaving it alone always works.
    return mode ? DISP_CHANGE_FAILED : DISP_CHANGE_SUCCESSFUL;
}
