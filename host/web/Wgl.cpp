// gdi32's SetPixelFormat and SwapBuffers, and WGL, over a WebGL 2 context on the canvas. The
// pixel format shapes the context's attributes (depth, stencil, alpha), as it shapes a Win32
// window's framebuffer. ChoosePixelFormat and the context records are host/common's.
#include "host/common/Wgl.h"
#include "host/web/WebHost.h"

#include <emscripten/html5.h>

using win32common::Context;

namespace {

// A context record of host/common's with the WebGL context in it.
struct WebGLContext : Context {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = 0;
};

const web::ContextObserver* Observer = nullptr;

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE WebGLOf(Context* c) {
    return static_cast<WebGLContext*>(c)->webgl;
}

void MadeCurrent(Context* context) {
    win32common::SetCurrentContext(context);
    if (Observer) Observer->madeCurrent(context);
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
    attributes.enableExtensionsByDefault = EM_TRUE;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl =
        emscripten_webgl_create_context(web::CanvasSelector, &attributes);
    if (webgl <= 0) return nullptr;
    // Creating does not make it current, as with WGL.
    auto* context = new WebGLContext;
    context->window = w;
    context->webgl = webgl;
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
    emscripten_webgl_destroy_context(WebGLOf(context));
    delete static_cast<WebGLContext*>(context);
    return TRUE;
}

namespace web {
void ObserveContexts(const ContextObserver* observer) {
    Observer = observer;
}
} // namespace web
