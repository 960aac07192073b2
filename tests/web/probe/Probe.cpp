// A small Win32 program on WebGL 2 directly (no ES layer), for testing the Win32 subset over
// the page by itself: it logs the messages it gets, clears to a colour per key, puts its
// timer ticks in the title, opens a box on B, ends through exit(3) on E and returns the
// WM_QUIT code (7 for the close control) from main. Its pixel format asks for a stencil
// buffer, which the page's ready-made context lacks.
#include "host/api/Win32.h"

#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>

namespace {

int Ticks = 0;
int Frames = 0;
bool BoxWanted = false;
float Red = 0.2f, Green = 0.4f, Blue = 0.6f;

const char* Name(UINT message) {
    switch (message) {
    case WM_KEYDOWN:
        return "WM_KEYDOWN";
    case WM_KEYUP:
        return "WM_KEYUP";
    case WM_SYSKEYDOWN:
        return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP:
        return "WM_SYSKEYUP";
    case WM_CHAR:
        return "WM_CHAR";
    case WM_SIZE:
        return "WM_SIZE";
    case WM_CLOSE:
        return "WM_CLOSE";
    case WM_CREATE:
        return "WM_CREATE";
    default:
        return nullptr;
    }
}

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (const char* name = Name(message))
        std::printf("probe %s %u 0x%08x\n", name, static_cast<unsigned>(wParam),
                    static_cast<unsigned>(lParam));
    switch (message) {
    case WM_TIMER: {
        char title[64];
        std::snprintf(title, sizeof title, "ticks %d frames %d", ++Ticks, Frames);
        SetWindowTextA(window, title);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == 'R') Red = 1, Green = 0, Blue = 0;
        if (wParam == 'G') Red = 0, Green = 1, Blue = 0;
        if (wParam == 'B') BoxWanted = true;
        if (wParam == 'E') std::exit(3);
        return 0;
    case WM_CLOSE:
        PostQuitMessage(7);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

int main() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = ProbeProc;
    windowClass.lpszClassName = "Probe";
    if (!RegisterClassA(&windowClass)) return 10;
    HWND window = CreateWindowExA(0, "Probe", "Probe", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                                  nullptr, nullptr, nullptr);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 16;
    pfd.cStencilBits = 8;
    if (!SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd)) return 11;
    HGLRC context = wglCreateContext(dc);
    if (!context || !wglMakeCurrent(dc, context)) return 12;
    std::printf("probe GL %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    SetTimer(window, 1, 500, nullptr);
    ShowWindow(window, SW_SHOW);

    MSG msg{};
    for (;;) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        if (BoxWanted) {
            BoxWanted = false;
            MessageBoxA(nullptr, "File not found  - probe.tga", "TGA Texture", MB_OK);
            std::printf("probe box returned\n");
        }
        ++Frames;
        glClearColor(Red, Green, Blue, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        SwapBuffers(dc);
    }
    std::printf("probe quit %u\n", static_cast<unsigned>(msg.wParam));
    wglMakeCurrent(dc, nullptr);
    wglDeleteContext(context);
    DestroyWindow(window);
    return static_cast<int>(msg.wParam);
}
