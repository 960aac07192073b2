// gdi32: the pixel format (which shapes the SDL window, so the window is made here) and
// SwapBuffers.
#include "host/win32/HostState.h"

using namespace win32host;

int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
    if (!FromDC(dc) || !descriptor) return 0;
    if (!(descriptor->dwFlags & PFD_SUPPORT_OPENGL) || descriptor->iPixelType != PFD_TYPE_RGBA)
        return 0;
    return 1; // one RGBA format, shaped by the descriptor at SetPixelFormat
}

BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor) {
    Window* w = FromDC(dc);
    if (!w || format != 1 || w->pixelFormat != 0) return FALSE; // set once per window
    if (!CreateNativeWindow(w, descriptor)) return FALSE;
    w->pixelFormat = format;
    return TRUE;
}

BOOL WINAPI SwapBuffers(HDC dc) {
    Window* w = FromDC(dc);
    if (!w || !w->sdl) return FALSE;
    SDL_GL_SwapWindow(w->sdl);
    return TRUE;
}
