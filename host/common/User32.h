// user32 as Win32 behaves, over any host: the thread's message queue (posted messages, WM_QUIT
// after them, WM_TIMER only when nothing else is queued), translation to WM_CHAR, dispatch, the
// default window procedure, timers, and window classes. The windows themselves are the host's;
// it reaches them for this part through the hooks below.
#pragma once

#include "host/api/Win32.h"

#include <string>

namespace win32common {

// The hooks: each host defines these.
void PumpEvents(); // brings the platform's waiting input into the queue (through Post)
WNDPROC ProcedureOf(HWND window);       // null when no window has that handle
bool ClassInUse(const char* className); // a window of this class still exists

// Posts to the queue; WM_TIMER and WM_QUIT are not queued but synthesised, as on Win32.
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Drops a window's queued messages and its timers (it is being destroyed).
void ForgetMessagesOf(HWND window);

struct WindowClass {
    std::string name; // as registered
    WNDCLASSA description;
};
// The registered class of that name, in any case; null if there is none.
const WindowClass* FindClass(const char* name);

} // namespace win32common
