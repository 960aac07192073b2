// MessageBoxA as the page's own box, with Win32's modal loop: while the box is open the
// thread's messages keep being dispatched (the frame-rate timer goes on ticking), and a WM_QUIT
// ends the box and stays queued, so the program ends the orderly way from inside any box.
#include "host/web/WebHost.h"

#include <cstdio>

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    const char* title = caption ? caption : "Error";
    const char* body = text ? text : "";
    // Also on the console, so a failure is never silent (and a page without a box shows it).
    std::fprintf(stderr, "%s: %s\n", title, body);
    std::fflush(stderr);
    const int box = page::OpenBox(title, body);
    if (box == 0) return IDOK;
    while (!page::BoxAnswered(box)) {
        MSG msg{};
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam)); // for the caller's loop
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        page::WaitFor(5);
    }
    page::CloseBox(box);
    return IDOK;
}
