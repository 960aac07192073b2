/*
 * Runs the program's frame loop and its animation clock. Waiting window messages are handled
 * first, and a frame is advanced, drawn and swapped once the queue is empty. Keys are checked
 * after the swap, so a changed mode or speed first counts in the next frame.
 */
#include "app/DemoState.h"
#include "host/api/Win32.h"
#include "platform/RenderWindow.h"
#include "renderer/Scene.h"

std::int32_t AnimationTime = 0;
std::int32_t ClockSpeed = 1;
std::int32_t FrameCount = 0;
std::int32_t ShinyMode = 0;
std::int32_t LightMode = 0;
bool KeyStates[256] = {};

void AdvanceAnimationClock(std::uint32_t& lastTick) {
    const std::uint32_t now = GetTickCount();
    // Unsigned difference survives the 49.7-day tick wrap; product and sum wrap like 32-bit
    // two's-complement arithmetic.
    const std::uint32_t scaled = (now - lastTick) * static_cast<std::uint32_t>(ClockSpeed);
    AnimationTime = static_cast<std::int32_t>(static_cast<std::uint32_t>(AnimationTime) + scaled);
    lastTick = now;
    // The overshoot is dropped: 59990 plus 16 ms at speed 5 gives 60070, which becomes 0, while
    // exactly 60000 stays.
    if (AnimationTime > ClockPeriodMs) {
        AnimationTime = 0;
        lastTick = GetTickCount();
    }
    // A negative ClockSpeed leads here: 10 - 16 = -6 restarts at 60000.
    if (AnimationTime < 0) {
        AnimationTime = ClockPeriodMs;
        lastTick = GetTickCount();
    }
}

int RunMainLoop() {
    if (!CreateRenderWindow(800, 600, false, 32)) return 0;

    std::uint32_t lastTick = GetTickCount();
    bool stop = false;
    bool windowGone = false;
    MSG msg{};
    while (!stop) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                stop = true;
            } else {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            // After WM_QUIT this reaches the loop test, so no further frame is drawn.
            continue;
        }
        ++FrameCount;
        AdvanceAnimationClock(lastTick);
        DrawFrame();
        SwapBuffers(DeviceContext);
        if (KeyStates[VK_ESCAPE]) {
            stop = true;
        } else if (HandleKeyCommands()) {
            stop = true;
            windowGone = true;
        }
    }
    // When HandleKeyCommands ends the loop, the window counts as already destroyed.
    if (!windowGone) DestroyRenderWindow(false);
    return static_cast<int>(msg.wParam);
}
