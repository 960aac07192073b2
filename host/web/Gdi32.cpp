// gdi32 over the page: SetPixelFormat shapes the WebGL context's attributes (depth, stencil,
// alpha), as it shapes a Win32 window's framebuffer, and SwapBuffers hands the frame to the
// browser. ChoosePixelFormat is host/common's.
#include "host/api/Host.h"
#include "host/web/WebHost.h"

namespace {

// A close request is queued: a window asked to close goes on to close, context or not.
bool CloseQueued() {
    MSG msg{};
    return PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) ||
           PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
}

} // namespace

BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor) {
    web::Window* w = web::FromDC(dc);
    if (!w || format != 1 || w->pixelFormat != 0) return FALSE; // set once per window
    w->pixelFormat = format;
    w->native->depthBits = descriptor ? descriptor->cDepthBits : 16;
    w->native->stencilBits = descriptor ? descriptor->cStencilBits : 0;
    w->native->alphaBits = descriptor ? descriptor->cAlphaBits : 0;
    w->native->doubleBuffered = !descriptor || (descriptor->dwFlags & PFD_DOUBLEBUFFER);
    return TRUE;
}

BOOL WINAPI SwapBuffers(HDC dc) {
    web::Window* w = web::FromDC(dc);
    if (!w || w->pixelFormat == 0) return FALSE;
    web::FramePresenting();
    // The browser shows what was drawn once the program hands control back; waiting for the
    // next animation frame is that hand-back, and the browser's own frame pacing.
    page::WaitForFrame();
    // Without its context the window shows nothing: no frames until it is back (the keys
    // wait in the queue), unless the window is to close.
    auto* current = static_cast<web::WebGLContext*>(win32common::CurrentContext());
    while (current && current->window == w && current->lost && !CloseQueued())
        page::WaitForWake();
    return TRUE;
}

BD_HOST_DEFINES(BD_HOST_GDI32);
