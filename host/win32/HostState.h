// What the files of the Win32 subset over SDL2 share. Each file keeps its own state in one
// struct of its own; this header carries only the window record everyone points into and the
// few calls one part makes into another. Not part of the Win32 surface the program sees.
#pragma once

#include "host/common/Strings.h"
#include "host/common/User32.h"
#include "host/api/Win32.h"

#include <SDL.h>

#include <cstring>
#include <string>

namespace win32host {

struct Window;

struct DeviceContextObject {
    Window* window;
};

struct Window {
    std::string className;
    WNDPROC proc = nullptr;
    std::string title;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_Window* sdl = nullptr;
    bool everShown = false;
    bool minimised = false;
    int reportedWidth = -1, reportedHeight = -1;
    int pixelFormat = 0;
    DeviceContextObject dc{this};
};

// The queue, the timers and the classes are host/common's; this host pumps SDL's events into
// that queue (SdlEvents.cpp) and answers its hooks from the window list (User32Windows.cpp).
using win32common::ForgetMessagesOf;
using win32common::Post;
using win32common::SameName;

inline HWND Handle(Window* w) {
    return reinterpret_cast<HWND>(w);
}

// user32, windows (User32Windows.cpp)
Window* FromHandle(HWND handle);
Window* FromDC(HDC dc);
Window* FromSdlId(Uint32 id);
Window* FirstWindow(); // null when there is none
bool VideoStarted();
LRESULT Send(Window* w, UINT message, WPARAM wParam, LPARAM lParam);
void ReportSize(Window* w, bool sendNow);
bool CreateNativeWindow(Window* w, const PIXELFORMATDESCRIPTOR* pfd);

// WGL (Wgl.cpp)
void DetachContextsFrom(Window* w); // the window is going; its contexts stay until deleted

} // namespace win32host
