// What the pieces of the Win32 subset over the browser share: the one window (User32.cpp), the
// message queue (host/common) and the page around the canvas (Page.cpp).
#pragma once

#include "host/common/User32.h"
#include "host/api/Win32.h"

#include <string>

namespace web {

struct Window {
    std::string className;
    WNDPROC proc = nullptr;
    std::string title;
    DWORD style = 0;
    int width = 0, height = 0;
    bool visible = false;
    bool everShown = false;
    int pixelFormat = 0;
    int depthBits = 0, stencilBits = 0, alphaBits = 0;
    bool doubleBuffered = true;
};

// The window behind a handle or device context; null for anything else (or a destroyed one).
Window* FromHandle(HWND handle);
Window* FromDC(HDC dc);
HDC DeviceContextOf(Window* window);

// Posts to the queue; WM_TIMER and WM_QUIT are not queued but synthesised, as on Win32.
using win32common::ForgetMessagesOf;
using win32common::Post;

// True while a rendering context made by wglCreateContext is current.
bool ContextCurrent();

// Told when the current rendering context changes (null: none) and before one is deleted: the
// GL library the program loaded keeps its objects per context.
struct ContextObserver {
    void (*madeCurrent)(const void* context);
    void (*deleted)(const void* context);
};
void ObserveContexts(const ContextObserver* observer);

// The canvas element the window draws on (a CSS selector for the HTML5 API).
constexpr const char* CanvasSelector = "#canvas";

} // namespace web

// The page around the canvas (host/web/page/page.js); every call is safe without a page.
namespace page {

void SetTitle(const char* text);
void ShowWindow(bool shown);
void SetCanvasSize(int width, int height);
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

} // namespace page
