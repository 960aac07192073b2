// gdi32: the pixel format (which shapes the SDL window, so the window is made here) and
// SwapBuffers. ChoosePixelFormat is host/common's.
#include "host/api/Host.h"
#include "host/sdl/HostState.h"

using namespace sdlhost;

BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor) {
    Window* w = FromDC(dc);
    if (!w || format != 1 || w->pixelFormat != 0) return FALSE; // set once per window
    if (!CreateSdlWindow(w, descriptor)) return FALSE;
    w->pixelFormat = format;
    return TRUE;
}

BOOL WINAPI SwapBuffers(HDC dc) {
    SDL_Window* sdl = SdlOf(FromDC(dc));
    if (!sdl) return FALSE;
    SDL_GL_SwapWindow(sdl);
    return TRUE;
}

BD_HOST_DEFINES(BD_HOST_GDI32);
