// MessageBoxA with Win32's modal loop, around the host's box: while the box is open the
// thread's messages keep being dispatched (timer ticks, sizes, keys, close requests). A WM_QUIT
// ends the box: the box goes away, the WM_QUIT is posted again for the caller's own loop, and
// the call returns 0, so the program ends the orderly way from inside any box. A box asked for
// while a WM_QUIT is pending returns 0 at once, without a box. A box that cannot be shown
// (no display, or one already open where the host shows one at a time) is written to standard
// error instead: a failure is never silent.
#include "host/common/Hooks.h"

#include <cstdio>

using namespace win32common;

namespace {

bool QuitPending() {
    MSG pending{};
    return PeekMessageA(&pending, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) &&
           pending.message == WM_QUIT;
}

void WriteInstead(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
}

} // namespace

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    const char* title = caption ? caption : "Error";
    const char* body = text ? text : "";
    if (QuitPending()) return 0;
    const int box = OpenBox(title, body, type);
    if (box == 0) {
        WriteInstead(title, body);
        return IDOK;
    }
    for (;;) {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                if (!CloseBox(box)) WriteInstead(title, body);
                PostQuitMessage(static_cast<int>(msg.wParam)); // for the caller's own loop
                return 0;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        switch (PollBox(box)) {
        case BoxState::Answered:
            return IDOK;
        case BoxState::NotShown:
            WriteInstead(title, body);
            return IDOK;
        case BoxState::Open:
            WaitForBox(box);
            break;
        }
    }
}
