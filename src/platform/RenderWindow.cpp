/*
 * Builds and tears down the window with its OpenGL context, and feeds window messages into the
 * program's shared state. Creation runs in a fixed chain: class, optional display mode, window,
 * device context, pixel format, rendering context, entry points, then the scene. Each step uses
 * the handles that earlier steps left in the globals, and teardown reads the same globals. While
 * the window lives, its procedure records keys, follows size changes and refreshes the title on
 * the timer.
 */
#include "platform/RenderWindow.h"

#include "app/DemoState.h"
#include "host/opengl/OpenGL12.h"
#include "platform/NVREGCOMB.h"
#include "renderer/Scene.h"

HWND WindowHandle = nullptr;
HDC DeviceContext = nullptr;
HGLRC RenderContext = nullptr;
HINSTANCE ModuleInstance = nullptr;

namespace {

constexpr const char* ClassName = "OpenGL";

void ShowError(const char* text) {
    MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONERROR);
}

// Tears down before showing the box, so a fullscreen display mode is already reset when the
// message appears.
bool FailCreation(bool fullscreen, const char* text) {
    DestroyRenderWindow(fullscreen);
    ShowError(text);
    return false;
}

} // namespace

bool CreateRenderWindow(int width, int height, bool fullscreen, int colorBits) {
    ModuleInstance = GetModuleHandleA(nullptr);

    WNDCLASSA windowClass{};
    // CS_OWNDC gives the window a private device context, which the rendering context can stay
    // attached to for the window's whole life.
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = DemoWindowProc;
    windowClass.hInstance = ModuleInstance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = ClassName;
    if (!RegisterClassA(&windowClass)) {
        ShowError("Failed to register the window class!");
        return false;
    }

    if (fullscreen) {
        DEVMODEA mode{};
        mode.dmSize = sizeof(mode);
        mode.dmPelsWidth = static_cast<DWORD>(width);
        mode.dmPelsHeight = static_cast<DWORD>(height);
        mode.dmBitsPerPel = static_cast<DWORD>(colorBits);
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
        if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_FAILED) {
            ShowError("Unable to switch to fullscreen!");
            // Only this local copy changes. From here on the window gets a normal frame, and a
            // later failure does not undo a mode switch that never happened.
            fullscreen = false;
        }
    }

    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    DWORD exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    if (fullscreen) {
        style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        exStyle = WS_EX_APPWINDOW;
        // ShowCursor works on a counter, so this hide is paired with the ShowCursor(TRUE) in
        // DestroyRenderWindow.
        ShowCursor(FALSE);
    }

    WindowHandle = CreateWindowExA(exStyle, ClassName, WindowCaption, style, 0, 0, width, height,
                                   nullptr, nullptr, ModuleInstance, nullptr);
    if (!WindowHandle) return FailCreation(fullscreen, "Unable to create window!");

    DeviceContext = GetDC(WindowHandle);
    if (!DeviceContext) return FailCreation(fullscreen, "Unable to get a device context!");

    // The pixel format has to be set before wglCreateContext, which builds the context for the
    // format the device context has at that time.
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof(descriptor);
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = static_cast<BYTE>(colorBits);
    descriptor.cDepthBits = 16;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(DeviceContext, &descriptor);
    if (format == 0) return FailCreation(fullscreen, "Unable to find a suitable pixel format");
    if (!SetPixelFormat(DeviceContext, format, &descriptor))
        return FailCreation(fullscreen, "Unable to set the pixel format");

    RenderContext = wglCreateContext(DeviceContext);
    if (!RenderContext)
        return FailCreation(fullscreen, "Unable to create an OpenGL rendering context");
    if (!wglMakeCurrent(DeviceContext, RenderContext))
        return FailCreation(fullscreen, "Unable to activate OpenGL rendering context");

    // Entry points are looked up only now because wglGetProcAddress needs a current rendering
    // context.
    ReadExtensionEntryPoints();
    LoadCombinerEntryPoints();
    if (!glCombinerParameteriNV || !glActiveTextureARB)
        return FailCreation(fullscreen, "Sorry, but your video card or OpenGL driver does not "
                                        "support the nVidia Register Combiners extension");

    // From here on WM_TIMER messages with this id reach DemoWindowProc, which updates the frame
    // rate in the title.
    SetTimer(WindowHandle, FpsTimerId, FpsIntervalMs, nullptr);
    ShowWindow(WindowHandle, SW_SHOW);
    SetForegroundWindow(WindowHandle);
    SetFocus(WindowHandle);
    ResizeViewport(width, height);
    InitScene();
    return true;
}

// The order matters: the context is made non-current before it is deleted, the device context goes
// back while its window still exists, and the class can be unregistered only once its window is
// gone.
void DestroyRenderWindow(bool fullscreen) {
    if (fullscreen) {
        // A null mode brings back the display settings stored in the registry.
        ChangeDisplaySettingsA(nullptr, 0);
        ShowCursor(TRUE);
    }
    if (!wglMakeCurrent(DeviceContext, nullptr)) ShowError("Release of DC and RC failed!");
    if (!wglDeleteContext(RenderContext)) {
        ShowError("Release of rendering context failed!");
        RenderContext = nullptr;
    }
    if (DeviceContext && !ReleaseDC(WindowHandle, DeviceContext)) {
        ShowError("Release of device context failed!");
        DeviceContext = nullptr;
    }
    if (WindowHandle && !DestroyWindow(WindowHandle)) {
        ShowError("Unable to destroy window!");
        WindowHandle = nullptr;
    }
    if (!UnregisterClassA(ClassName, ModuleInstance)) {
        ShowError("Unable to unregister window class!");
        ModuleInstance = nullptr;
    }
}

void ResizeViewport(int width, int height) {
    // A minimised window reports height 0, which would make the aspect ratio below a division by
    // zero.
    if (height == 0) height = 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The vertical field of view stays at 45 degrees; 640 by 480 gives an aspect ratio of about
    // 1.33.
    gluPerspective(45.0, static_cast<double>(width) / static_cast<double>(height), 0.1, 500.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

LRESULT CALLBACK DemoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_SIZE:
        ResizeViewport(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_CLOSE:
        // Closing only posts WM_QUIT. The message does not go on to DefWindowProcA, which would
        // destroy the window at once, before the contexts are released.
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        if (wParam < 256) KeyStates[wParam] = true; // codes past the table are not keys we track
        return 0;
    case WM_KEYUP:
        if (wParam < 256) KeyStates[wParam] = false;
        return 0;
    case WM_TIMER:
        if (wParam == FpsTimerId) UpdateFrameRateTitle();
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
