// user32 as Win32 behaves, over any host: the thread's message queue (posted messages, WM_QUIT
// after them, WM_TIMER only when nothing else is queued), translation to WM_CHAR, dispatch, the
// default window procedure, timers, window classes, and the windows themselves: their records,
// handles and device contexts, creation and destruction, titles, sizes, focus and the cursor
// count. What only the platform can do a host supplies through the hooks of Hooks.h.
#pragma once

#include "host/api/Win32.h"

#include <memory>
#include <string>
#include <vector>

namespace win32common {

// Posts to the queue; WM_TIMER and WM_QUIT are not queued but synthesised, as on Win32.
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Drops a window's queued messages and its timers (it is being destroyed).
void ForgetMessagesOf(HWND window);

struct WindowClass {
    std::string name; // as registered
    WNDCLASSA description;
    int windows = 0; // of this class, existing now (the windows count themselves in and out)
};
// The registered class of that name, in any case; null if there is none.
WindowClass* FindClass(const char* name);

// What the host keeps of a window (its native window, its state on the page): each host
// defines it and makes it in CreateNative; it goes with the record.
struct NativeWindow;

struct Window {
    std::string className;
    WNDPROC proc = nullptr;
    std::string title;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0; // as created
    bool visible = false;                    // WS_VISIBLE: shown, minimised or not
    bool minimised = false;
    bool everShown = false;
    int reportedWidth = -1, reportedHeight = -1; // the last WM_SIZE
    int pixelFormat = 0;                         // 0 until SetPixelFormat
    char dc = 0; // its address is the window's device context, distinct from the handle
    std::shared_ptr<NativeWindow> native; // shared_ptr for its deleter: the type is the host's
};

// The windows, oldest first.
const std::vector<std::unique_ptr<Window>>& Windows();

inline HWND Handle(Window* w) {
    return reinterpret_cast<HWND>(w);
}
// The window behind a handle or device context; null for anything else (or a destroyed one).
Window* FromHandle(HWND handle);
Window* FromDC(HDC dc);

// Calls the window procedure at once, as SendMessage does.
LRESULT Send(Window* w, UINT message, WPARAM wParam, LPARAM lParam);

// WM_SIZE with the drawing area (0 x 0 and SIZE_MINIMIZED when minimised), only when it
// changed since the last one, as Win32 reports sizes; sent at once or posted.
void ReportSize(Window& w, bool sendNow);

// A key went down or up: WM_KEYDOWN / WM_KEYUP, or WM_SYSKEYDOWN / WM_SYSKEYUP with Alt held
// or for Alt and F10 themselves, with Win32's lParam (repeat count 1, scan code, context,
// previous state, transition). `repeat`: an auto-repeat of a key already down.
void PostKey(HWND window, int vk, bool down, bool altHeld, bool repeat, unsigned scanCode);

// The window with the keyboard focus (SetFocus); null when none has it.
HWND Focus();
// Gives the focus to `window` (which exists, or is null); the window that had it.
HWND MoveFocus(HWND window);

} // namespace win32common
