// gdi32's SetPixelFormat and SwapBuffers, and WGL, over a WebGL 2 context on the canvas. The
// pixel format shapes the context's attributes (depth, stencil, alpha), as it shapes a Win32
// window's framebuffer. ChoosePixelFormat and the context records are host/common's.
//
// The browser may take the context away (a GPU reset, a page in the background) and give it
// back empty. The program made its objects once; the GL library makes them again when the
// context is back, and meanwhile SwapBuffers waits, since nothing drawn would be seen.
#include "host/common/Wgl.h"
#include "host/web/WebHost.h"

#include <emscripten.h>
#include <emscripten/html5.h>

using win32common::Context;

namespace {

// A context record of host/common's with the WebGL context in it.
struct WebGLContext : Context {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = 0;
    bool lost = false;
    bool restorePending = false; // given back while not current: made again when it is
};

const web::ContextObserver* Observer = nullptr;

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE WebGLOf(Context* c) {
    return static_cast<WebGLContext*>(c)->webgl;
}

// The library hears of the window's size and its drawing buffer's (which the page makes as
// large as the canvas is on screen, in the screen's pixels).
void TellDrawingBuffer() {
    Context* current = win32common::CurrentContext();
    if (!Observer || !current || !current->window) return;
    int width = 0, height = 0;
    page::DrawingBufferSize(width, height);
    Observer->drawingBuffer(current->window->width, current->window->height, width, height);
}

void Restore(WebGLContext* c) {
    c->restorePending = false;
    if (Observer) Observer->restored(c);
    TellDrawingBuffer();
}

void MadeCurrent(Context* context) {
    win32common::SetCurrentContext(context);
    if (!Observer) return;
    Observer->madeCurrent(context);
    if (!context) return;
    TellDrawingBuffer();
    if (auto* c = static_cast<WebGLContext*>(context); c->restorePending) Restore(c);
}

EM_BOOL OnContextLost(int, const void*, void* userData) {
    auto* c = static_cast<WebGLContext*>(userData);
    c->lost = true;
    if (Observer) Observer->lost(c);
    return EM_TRUE; // prevents the default: only then may the browser give it back
}

EM_BOOL OnContextRestored(int, const void*, void* userData) {
    auto* c = static_cast<WebGLContext*>(userData);
    c->lost = false;
    c->restorePending = true;
    if (win32common::CurrentContext() == c) Restore(c);
    page::WakeFromWait();
    return EM_TRUE;
}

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
    if (Observer && Observer->presenting) Observer->presenting();
    // The browser shows what was drawn once the program hands control back; waiting for the
    // next animation frame is that hand-back, and the browser's own frame pacing.
    page::WaitForFrame();
    // Without its context the window shows nothing: no frames until it is back (the keys
    // wait in the queue), unless the window is to close.
    auto* current = static_cast<WebGLContext*>(win32common::CurrentContext());
    while (current && current->window == w && current->lost && !CloseQueued())
        page::WaitForWake();
    return TRUE;
}

HGLRC WINAPI wglCreateContext(HDC dc) {
    web::Window* w = web::FromDC(dc);
    if (!w || w->pixelFormat == 0) return nullptr;
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = w->native->alphaBits > 0;
    attributes.depth = w->native->depthBits > 0;
    attributes.stencil = w->native->stencilBits > 0;
    attributes.antialias = EM_FALSE; // a Win32 pixel format without samples
    attributes.premultipliedAlpha = EM_FALSE;
    attributes.preserveDrawingBuffer = w->native->doubleBuffered ? EM_FALSE : EM_TRUE;
    // ES 3.0 is WebGL 2 itself; enabling every extension the browser has costs tens of
    // milliseconds at start.
    attributes.enableExtensionsByDefault = EM_FALSE;
    page::PrepareCanvas(attributes.alpha, attributes.depth, attributes.stencil,
                        attributes.preserveDrawingBuffer);
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl =
        emscripten_webgl_create_context(web::CanvasSelector, &attributes);
    if (webgl <= 0) {
        page::ContextRefused();
        return nullptr;
    }
    // Creating does not make it current, as with WGL.
    auto* context = new WebGLContext;
    context->window = w;
    context->webgl = webgl;
    emscripten_set_webglcontextlost_callback(web::CanvasSelector, context, EM_FALSE, OnContextLost);
    emscripten_set_webglcontextrestored_callback(web::CanvasSelector, context, EM_FALSE,
                                                 OnContextRestored);
    return win32common::AddContext(context);
}

BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC handle) {
    if (!handle) {
        emscripten_webgl_make_context_current(0);
        MadeCurrent(nullptr);
        return TRUE;
    }
    Context* context = win32common::FromHGLRC(handle);
    if (!context || !web::FromDC(dc) || web::FromDC(dc) != context->window) return FALSE;
    if (emscripten_webgl_make_context_current(WebGLOf(context)) != EMSCRIPTEN_RESULT_SUCCESS)
        return FALSE;
    MadeCurrent(context);
    return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC handle) {
    Context* context = win32common::FromHGLRC(handle);
    if (!context) return FALSE;
    Context* current = win32common::CurrentContext();
    if (Observer) {
        // The library's objects go while their context is still there to delete them in.
        emscripten_webgl_make_context_current(WebGLOf(context));
        Observer->deleted(context);
        if (current && current != context) emscripten_webgl_make_context_current(WebGLOf(current));
    }
    if (current == context) {
        emscripten_webgl_make_context_current(0);
        MadeCurrent(nullptr);
    }
    win32common::RemoveContext(context);
    emscripten_set_webglcontextlost_callback(web::CanvasSelector, nullptr, EM_FALSE, nullptr);
    emscripten_set_webglcontextrestored_callback(web::CanvasSelector, nullptr, EM_FALSE, nullptr);
    emscripten_webgl_destroy_context(WebGLOf(context));
    delete static_cast<WebGLContext*>(context);
    return TRUE;
}

namespace web {
void ObserveContexts(const ContextObserver* observer) {
    Observer = observer;
}

bool CurrentContextLost() {
    Context* current = win32common::CurrentContext();
    return current && emscripten_is_webgl_context_lost(WebGLOf(current));
}
} // namespace web

// The page changed the canvas's drawing buffer (its size on screen, or the screen's density).
extern "C" EMSCRIPTEN_KEEPALIVE void WebHostDrawingBufferChanged() {
    TellDrawingBuffer();
}
