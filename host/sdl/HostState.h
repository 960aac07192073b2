// What the files of the Win32 subset over SDL2 share. The windows, the queue, the timers and
// the classes are host/common's; this host keeps an SDL window per window (made at
// SetPixelFormat, when SDL has the GL attributes), pumps SDL's events into the queue
// (SdlEvents.cpp) and answers host/common's hooks. Not part of the Win32 surface the program
// sees.
#pragma once

#include "host/api/Win32.h"
#include "host/common/Hooks.h"

#include <SDL.h>

namespace win32common {

struct NativeWindow {
    SDL_Window* sdl = nullptr; // null until SetPixelFormat (or ShowWindow) makes it
};

} // namespace win32common

namespace sdlhost {

// The window records, the queue and the rest of host/common, by their names.
using namespace win32common;

inline SDL_Window* SdlOf(const Window* w) {
    return w ? w->native->sdl : nullptr;
}

// user32, windows (User32.cpp)
Window* FromSdlId(Uint32 id);
Window* FirstWindow(); // null when there is none
bool VideoStarted();
// Makes the SDL window, shaped by the pixel format's descriptor (null: the defaults).
bool CreateSdlWindow(Window* w, const PIXELFORMATDESCRIPTOR* pfd);

// SDL's events (SdlEvents.cpp)
// Called once SDL runs: SIGHUP then arrives as SIGINT and SIGTERM do, as a close.
void TreatHangUpAsQuit();

} // namespace sdlhost
