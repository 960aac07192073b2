/*
 * Applies pressed keys to the shared mode and clock settings. Clearing a key's flag makes it act
 * once, until another key-down message sets it again.
 */
#include "app/DemoState.h"
#include "host/api/Win32.h"
#include "platform/RenderWindow.h"
#include "renderer/Scene.h"

namespace {
// Letter keys have no VK_ names: their virtual-key codes are the capitals' character codes.
constexpr int KeyA = 'A';
constexpr int KeyS = 'S';
} // namespace

bool HandleKeyCommands() {
    if (KeyStates[VK_SPACE]) ShinyMode += 1;
    if (ShinyMode > 3) ShinyMode = 0;
    // A step from 3 to 4 has already wrapped to 0, so this sees modes 0 to 3. Returning true
    // happens only here, after the window has been destroyed.
    if (ShinyMode > 0 && MaxGeneralCombiners < 2) {
        DestroyRenderWindow(false);
        MessageBoxA(nullptr,
                    "Sorry, but your video card suppors only one combiner at once. Shiny effects "
                    "need two. (like on GeForce2)",
                    "Error", MB_OK | MB_ICONERROR);
        return true;
    }
    KeyStates[VK_SPACE] = false;
    if (KeyStates[KeyA]) {
        ClockSpeed -= 1;
        KeyStates[KeyA] = false;
    }
    if (KeyStates[KeyS]) {
        ClockSpeed += 1;
        KeyStates[KeyS] = false;
    }
    if (KeyStates[VK_RETURN]) {
        LightMode += 1;
        if (LightMode > 1) LightMode = 0;
        KeyStates[VK_RETURN] = false;
    }
    return false;
}
