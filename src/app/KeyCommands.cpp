#include "app/DemoState.h"
#include "host/win32/Win32.h"
#include "platform/RenderWindow.h"
#include "renderer/Scene.h"

namespace {
constexpr int KeySpace = 0x20;
constexpr int KeyA = 0x41;
constexpr int KeyS = 0x53;
constexpr int KeyEnter = 0x0D;
} // namespace

bool HandleKeyCommands() {
    if (KeyStates[KeySpace]) ShinyMode += 1;
    if (ShinyMode > 3) ShinyMode = 0;
    if (ShinyMode > 0 && MaxGeneralCombiners < 2) {
        DestroyRenderWindow(false);
        MessageBoxA(nullptr,
                    "Sorry, but your video card suppors only one combiner at once. Shiny effects "
                    "need two. (like on GeForce2)",
                    "Error", MB_OK | MB_ICONERROR);
        return true;
    }
    KeyStates[KeySpace] = false;
    if (KeyStates[KeyA]) {
        ClockSpeed -= 1;
        KeyStates[KeyA] = false;
    }
    if (KeyStates[KeyS]) {
        ClockSpeed += 1;
        KeyStates[KeyS] = false;
    }
    if (KeyStates[KeyEnter]) {
        LightMode += 1;
        if (LightMode > 1) LightMode = 0;
        KeyStates[KeyEnter] = false;
    }
    return false;
}
