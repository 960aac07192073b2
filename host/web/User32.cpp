// user32 over the page: the window's part on the page (the canvas and the title line above it,
// through host/common's hooks), the browser's keys as Win32's (WM_KEYDOWN for every auto-repeat
// with virtual-key codes, Alt and F10 as system keys), the page's on-screen keys as the same
// messages, and the page's close control as WM_CLOSE.
// The window records, classes, the message queue and the timers are host/common's.
#include "host/api/Host.h"
#include "host/web/WebHost.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <memory>

namespace web {
namespace {

bool KeysListening = false;

// The window that has the keyboard: the focus window, else the first one on the page.
Window* KeyboardWindow() {
    if (Window* w = FromHandle(win32common::Focus())) return w;
    for (auto& w : win32common::Windows())
        if (w->native->onPage) return w.get();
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
    const int vk = VirtualKey(*e);
    if (vk == 0 ||
        !PostKeyToKeyboardWindow(vk, eventType == EMSCRIPTEN_EVENT_KEYDOWN, e->altKey, e->repeat))
        return EM_FALSE;
    return TakeFromBrowser(*e, vk) ? EM_TRUE : EM_FALSE;
}

// False when the browser refused a listener: a window that could never hear its keys.
bool ListenToKeys() {
    if (KeysListening) return true;
    const bool listening =
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey) ==
            EMSCRIPTEN_RESULT_SUCCESS &&
        emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey) ==
            EMSCRIPTEN_RESULT_SUCCESS;
    if (!listening) {
        emscripten_html5_remove_all_event_listeners();
        return false;
    }
    KeysListening = true;
    return true;
}

} // namespace

bool PostKeyToKeyboardWindow(int vk, bool down, bool altHeld, bool repeat) {
    Window* w = KeyboardWindow();
    if (!w) return false;
    // The browser tells no scan code.
    win32common::PostKey(Handle(w), vk, down, altHeld, repeat, 0);
    return true;
}

} // namespace web

using namespace web;

// ---- host/common's hooks

// The page's events need no pumping: their callbacks post them whenever the program returns
// to the browser.
void win32common::PumpEvents() {}

bool win32common::CreateNative(Window& w) {
    if (!ListenToKeys()) return false;
    // As on X11 the page draws the frame outside: the whole requested size is drawing area.
    page::SetCanvasSize(w.width, w.height);
    page::SetTitle(w.title.c_str());
    w.native = std::make_shared<NativeWindow>();
    return true;
}

void win32common::DestroyNative(Window& w) {
    if (w.native->onPage) page::ShowWindow(false);
}

bool win32common::ShowNative(Window& w, int command) {
    // A page has no minimised state: minimising takes the window off the page, restoring
    // puts it back.
    const bool onPage = command != SW_HIDE && command != SW_MINIMIZE;
    // A window goes on the page once the program's files are there: what it does before its
    // first window shows (the window, its context) runs beside their download.
    if (onPage && !w.native->onPage) page::WaitForFiles();
    if (onPage != w.native->onPage) page::ShowWindow(onPage);
    w.native->onPage = onPage;
    return true;
}

void win32common::SetNativeTitle(Window& w) {
    page::SetTitle(w.title.c_str());
}

void win32common::DrawingSize(const Window& w, int& width, int& height) {
    width = w.width;
    height = w.height;
}

void win32common::ShowNativeCursor(bool) {} // the page's cursor stays

// ---- what only this host does

// The page's close control: what a window's close button sends. (A SwapBuffers waiting for a
// lost context stops waiting, so that the window can close.)
extern "C" EMSCRIPTEN_KEEPALIVE void WebHostClose() {
    for (auto& w : win32common::Windows()) {
        if (w->native->onPage) {
            Post(Handle(w.get()), WM_CLOSE, 0, 0);
            page::WakeFromWait();
            return;
        }
    }
}

// The page's on-screen keys: what the keyboard sends for the same keys. A box has the keys
// while it is open, as it has the keyboard's.
extern "C" EMSCRIPTEN_KEEPALIVE void WebHostKey(int vk, int down, int repeat) {
    if (vk <= 0 || vk >= 256 || page::BoxOpen()) return;
    PostKeyToKeyboardWindow(vk, down != 0, false, repeat != 0);
}

// The page stops listening when the program has ended or is left behind for a new start.
extern "C" EMSCRIPTEN_KEEPALIVE void WebHostStopListening() {
    if (!KeysListening) return;
    emscripten_html5_remove_all_event_listeners();
    KeysListening = false;
}

BOOL WINAPI SetForegroundWindow(HWND window) {
    return FromHandle(window) ? TRUE : FALSE;
}

HWND WINAPI SetFocus(HWND window) {
    if (window && !FromHandle(window)) return nullptr;
    return win32common::MoveFocus(window);
}

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) {
    // A page cannot change the display's mode; leaving it alone always works.
    return mode ? DISP_CHANGE_FAILED : DISP_CHANGE_SUCCESSFUL;
}

BD_HOST_DEFINES(BD_HOST_USER32);
