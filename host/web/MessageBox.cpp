// The page's own box, which host/common's modal loop (MessageBoxA) runs around: while it is open
// the loop keeps dispatching the thread's messages (the frame-rate timer goes on ticking), and
// waiting returns to the browser so the page can answer it.
#include "host/web/WebHost.h"

#include <cstdio>

int win32common::OpenBox(const char* caption, const char* text, UINT) {
    const int box = page::OpenBox(caption, text);
    // Also on the console, so a failure is never silent. (Without a page there is no box, and
    // host/common writes it there instead.)
    if (box != 0) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        std::fflush(stderr);
    }
    return box;
}

win32common::BoxState win32common::PollBox(int box) {
    if (!page::BoxAnswered(box)) return BoxState::Open;
    page::CloseBox(box);
    return BoxState::Answered;
}

bool win32common::CloseBox(int box) {
    page::CloseBox(box);
    return true;
}

void win32common::WaitForBox(int) {
    page::WaitFor(5);
}
