// A host of the tests' own under host/common: a clock that moves only when told, hooks that
// record what reaches them, a display that can be taken away, and a scripted box. Each test
// starts from Reset().
#pragma once

#include "host/common/Hooks.h"

#include <functional>
#include <string>
#include <vector>

namespace scripted {

extern DWORD Now; // GetTickCount

// The native windows: made and freed (their handles), and every title set on one.
extern bool Display; // false: CreateNative refuses, as without a display
extern std::vector<HWND> Made, Freed;
extern std::vector<std::string> Titles;
extern std::vector<int> Shows; // the SW_ commands ShowNative was given
extern int DrawingWidth, DrawingHeight;
extern std::vector<bool> CursorShown; // what ShowNativeCursor was told

// The native contexts: what each WGL hook was asked, in order. False: none can be made or
// made current.
extern bool NativeContexts;
extern std::vector<std::string> Wgl;
void Entry(); // what every entry point looked up is

// The box. Each wait lets 5 ms pass on the clock, then calls OnWait with its number (from 1).
struct Box {
    bool canOpen = true;
    int answeredAfter = 0; // PollBox says Answered after this many waits (0: never)
    bool notShown = false; // ... says NotShown instead, and so does CloseBox
    std::function<void(int wait)> onWait;
    // What happened
    std::vector<std::string> opened; // "caption|text"
    int waits = 0;
    int open = 0; // boxes on screen now
    int closed = 0;
};
extern Box TheBox;

void Reset();

} // namespace scripted
