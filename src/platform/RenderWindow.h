// The one render window, its device context and OpenGL rendering context.
#pragma once

#include "host/api/Win32.h"

extern HWND WindowHandle;
extern HDC DeviceContext;
extern HGLRC RenderContext;
extern HINSTANCE ModuleInstance;

// The caption the window is created with; the frame-rate title starts with it too.
constexpr const char* WindowCaption = "Bump Mapping demonstrator";

// Creates everything in order; on a failing step shows its message and returns false.
bool CreateRenderWindow(int width, int height, bool fullscreen, int colorBits);
// Releases everything in reverse order; a failing step is reported and the rest still runs.
void DestroyRenderWindow(bool fullscreen);
// Viewport and perspective projection for a drawing area; leaves the modelview matrix current.
void ResizeViewport(int width, int height);
LRESULT CALLBACK DemoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
