// What the pieces of the Win32 subset over the browser share: the window records, the message
// queue, WGL's context records and the modal loop are host/common's; this host keeps the
// window's part on the page (User32.cpp), the WebGL context (Wgl.cpp, Gdi32.cpp), the box
// (MessageBox.cpp) and the page around the canvas (Page.cpp).
#pragma once

#include "host/api/Win32.h"
#include "host/common/Hooks.h"

#include <emscripten/html5.h>

namespace win32common {

// A window's part on the page: the canvas and its title line, and what SetPixelFormat asked
// of the WebGL context.
struct NativeWindow {
    bool onPage = false; // shown, and not minimised (a page has no minimised state)
    int depthBits = 0, stencilBits = 0, alphaBits = 0;
    bool doubleBuffered = true;
};

} // namespace win32common

namespace web {

// The window records, the queue and the rest of host/common, by their names.
using namespace win32common;

// Told when the current rendering context changes (null: none) and before one is deleted: the
// GL library the program loaded keeps its objects per context. Also told when the browser took
// the context away and when it gave it back empty (the library makes its objects again, the
// context current), of the current context's window and drawing-buffer sizes, which differ on
// a high-density screen, and when a frame is about to be presented, while what was drawn can
// still be read back (null: not wanted).
struct ContextObserver {
    void (*madeCurrent)(const void* context);
    void (*deleted)(const void* context);
    void (*lost)(const void* context);
    void (*restored)(const void* context);
    void (*drawingBuffer)(int windowWidth, int windowHeight, int bufferWidth, int bufferHeight);
    void (*presenting)();
};
void ObserveContexts(const ContextObserver* observer);
// A frame is about to be presented (the observer's `presenting`).
void FramePresenting();

// A context record of host/common's with the WebGL context in it.
struct WebGLContext : Context {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = 0;
    bool lost = false;
    bool restorePending = false; // given back while not current: made again when it is
};
// True when the browser has taken the current context away, told or not yet told.
bool CurrentContextLost();

// The window posted a key as the keyboard does (the on-screen keys of the page use it too).
bool PostKeyToKeyboardWindow(int vk, bool down, bool altHeld, bool repeat);

// An entry point of the ES layer as the Win32 type that hands it out.
template <typename Pointer> Pointer Entry(void* address) {
    return reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(address));
}

// The canvas element the window draws on (a CSS selector for the HTML5 API).
constexpr const char* CanvasSelector = "#canvas";

} // namespace web

// The page around the canvas (host/web/page/page.js); every call is safe without a page.
namespace page {

void SetTitle(const char* text);
void ShowWindow(bool shown);
// The window's size; the page gives the canvas a drawing buffer of its size on screen.
void SetCanvasSize(int width, int height);
// The canvas's drawing buffer, in pixels.
void DrawingBufferSize(int& width, int& height);
// Before a WebGL 2 context with these attributes is made on the canvas (the page may have made
// one already, with the usual attributes: for others it gives the canvas a fresh element).
void PrepareCanvas(bool alpha, bool depth, bool stencil, bool preserve);
// No WebGL 2 context could be made on the canvas.
void ContextRefused();
// The page's modal box: opened, polled, closed. Only one at a time is on screen; a nested box
// (opened from a timer inside a box's loop) stacks on top and the outer one waits.
int OpenBox(const char* caption, const char* text);
bool BoxAnswered(int box);
void CloseBox(int box);
bool BoxOpen();
// False while the page's own controls (a button, a file field) have the keyboard focus.
bool KeysForProgram();
// Returns to the browser until its next animation frame (the frame just drawn is presented).
void WaitForFrame();
// Returns to the browser for about `milliseconds`.
void WaitFor(unsigned milliseconds);
// Returns to the browser until WakeFromWait: the lost context is back, or the window is to close.
void WaitForWake();
void WakeFromWait();
// Returns to the browser until the files the page gives the program (its textures) are in its
// file system: they may still be arriving while the program starts.
void WaitForFiles();

} // namespace page
