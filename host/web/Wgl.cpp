// opengl32's WGL part over the page: the native contexts under host/common's WGL calls are
// WebGL 2 contexts on the canvas, shaped by the window's pixel format (Gdi32.cpp), and
// wglGetProcAddress answers what the ES layer offers beyond GL 1.1 (ARB_multitexture, the GLSL
// functions); the register-combiner names it leaves to the emulation, which the binding puts
// in their place.
//
// The browser may take the context away (a GPU reset, a page in the background) and give it
// back empty. The program made its objects once; the GL library makes them again when the
// context is back, and meanwhile SwapBuffers waits, since nothing drawn would be seen.
#include "host/gles/Gles.h"
#include "host/web/WebHost.h"

#include <emscripten.h>
#include <emscripten/html5.h>

using web::WebGLContext;
using win32common::Context;

namespace {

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

} // namespace

// ---- host/common's WGL hooks

Context* win32common::CreateNativeContext(Window& w) {
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = w.native->alphaBits > 0;
    attributes.depth = w.native->depthBits > 0;
    attributes.stencil = w.native->stencilBits > 0;
    attributes.antialias = EM_FALSE; // a Win32 pixel format without samples
    attributes.premultipliedAlpha = EM_FALSE;
    attributes.preserveDrawingBuffer = w.native->doubleBuffered ? EM_FALSE : EM_TRUE;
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
    context->webgl = webgl;
    emscripten_set_webglcontextlost_callback(web::CanvasSelector, context, EM_FALSE, OnContextLost);
    emscripten_set_webglcontextrestored_callback(web::CanvasSelector, context, EM_FALSE,
                                                 OnContextRestored);
    return context;
}

bool win32common::MakeNativeCurrent(Window* w, Context* context) {
    if (!context) {
        emscripten_webgl_make_context_current(0);
        return true;
    }
    // A WebGL context draws on its own canvas only.
    return w == context->window &&
           emscripten_webgl_make_context_current(WebGLOf(context)) == EMSCRIPTEN_RESULT_SUCCESS;
}

void win32common::CurrentContextChanged(Context* context) {
    MadeCurrent(context);
}

void win32common::ContextGoing(Context& context) {
    if (!Observer) return;
    // The library's objects go while their context is still there to delete them in.
    Context* current = win32common::CurrentContext();
    emscripten_webgl_make_context_current(WebGLOf(&context));
    Observer->deleted(&context);
    if (current && current != &context) emscripten_webgl_make_context_current(WebGLOf(current));
}

void win32common::DeleteNativeContext(Context* context) {
    emscripten_set_webglcontextlost_callback(web::CanvasSelector, nullptr, EM_FALSE, nullptr);
    emscripten_set_webglcontextrestored_callback(web::CanvasSelector, nullptr, EM_FALSE, nullptr);
    emscripten_webgl_destroy_context(WebGLOf(context));
    delete static_cast<WebGLContext*>(context);
}

PROC win32common::ContextProcAddress(const char* name) {
    return web::Entry<PROC>(gles::ExtensionProcAddress(name));
}

namespace web {
void ObserveContexts(const ContextObserver* observer) {
    Observer = observer;
}

void FramePresenting() {
    if (Observer && Observer->presenting) Observer->presenting();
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
