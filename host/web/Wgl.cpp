// gdi32's pixel formats and SwapBuffers, and WGL, over a WebGL 2 context on the canvas. The
// pixel format shapes the context's attributes (depth, stencil, alpha), as it shapes a
// Win32 window's framebuffer.
#include "host/web/WebHost.h"

#include <emscripten/html5.h>

#include <algorithm>
#include <vector>

namespace {

struct ContextObject {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context;
    web::Window* window;
};

std::vector<ContextObject*> Contexts;
ContextObject* CurrentContext = nullptr;
const web::ContextObserver* Observer = nullptr;

void MadeCurrent(ContextObject* object) {
    CurrentContext = object;
    if (Observer) Observer->madeCurrent(object);
}

bool Known(ContextObject* object) {
    return std::find(Contexts.begin(), Contexts.end(), object) != Contexts.end();
}

} // namespace

int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
    if (!web::FromDC(dc) || !descriptor) return 0;
    if (!(descriptor->dwFlags & PFD_SUPPORT_OPENGL) || descriptor->iPixelType != PFD_TYPE_RGBA)
        return 0;
    return 1; // one RGBA format, shaped by the descriptor at SetPixelFormat
}

BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor) {
    web::Window* w = web::FromDC(dc);
    if (!w || format != 1 || w->pixelFormat != 0) return FALSE; // set once per window
    w->pixelFormat = format;
    w->depthBits = descriptor ? descriptor->cDepthBits : 16;
    w->stencilBits = descriptor ? descriptor->cStencilBits : 0;
    w->alphaBits = descriptor ? descriptor->cAlphaBits : 0;
    w->doubleBuffered = !descriptor || (descriptor->dwFlags & PFD_DOUBLEBUFFER);
    return TRUE;
}

BOOL WINAPI SwapBuffers(HDC dc) {
    web::Window* w = web::FromDC(dc);
    if (!w || w->pixelFormat == 0) return FALSE;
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
    attributes.alpha = w->alphaBits > 0;
    attributes.depth = w->depthBits > 0;
    attributes.stencil = w->stencilBits > 0;
    attributes.antialias = EM_FALSE; // a Win32 pixel format without samples
    attributes.premultipliedAlpha = EM_FALSE;
    attributes.preserveDrawingBuffer = w->doubleBuffered ? EM_FALSE : EM_TRUE;
    attributes.enableExtensionsByDefault = EM_TRUE;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context(web::CanvasSelector, &attributes);
    if (context <= 0) return nullptr;
    // Creating does not make it current, as with WGL.
    auto* object = new ContextObject{context, w};
    Contexts.push_back(object);
    return reinterpret_cast<HGLRC>(object);
}

BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC context) {
    if (!context) {
        emscripten_webgl_make_context_current(0);
        MadeCurrent(nullptr);
        return TRUE;
    }
    auto* object = reinterpret_cast<ContextObject*>(context);
    if (!Known(object) || !web::FromDC(dc) || web::FromDC(dc) != object->window) return FALSE;
    if (emscripten_webgl_make_context_current(object->context) != EMSCRIPTEN_RESULT_SUCCESS)
        return FALSE;
    MadeCurrent(object);
    return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC context) {
    auto* object = reinterpret_cast<ContextObject*>(context);
    if (!context || !Known(object)) return FALSE;
    if (Observer) {
        // The library's objects go while their context is still there to delete them in.
        emscripten_webgl_make_context_current(object->context);
        Observer->deleted(object);
        if (CurrentContext && CurrentContext != object)
            emscripten_webgl_make_context_current(CurrentContext->context);
    }
    if (CurrentContext == object) {
        emscripten_webgl_make_context_current(0);
        MadeCurrent(nullptr);
    }
    emscripten_webgl_destroy_context(object->context);
    Contexts.erase(std::find(Contexts.begin(), Contexts.end(), object));
    delete object;
    return TRUE;
}

namespace web {
bool ContextCurrent() {
    return CurrentContext != nullptr;
}

void ObserveContexts(const ContextObserver* observer) {
    Observer = observer;
}
} // namespace web
