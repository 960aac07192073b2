/*
 * Turns the frames counted since the last call into a frames-per-second figure, shows it in the
 * window caption and starts the count again.
 */
#include "app/DemoState.h"
#include "host/api/Win32.h"
#include "platform/RenderWindow.h"

#include <cmath>

std::string FrameRateTitle(std::int32_t fps, std::int32_t shinyMode) {
    std::string title = "[FPS:" + std::to_string(fps) + "]   " + WindowCaption;
    if (shinyMode != 0) title += " - Shiny mode #" + std::to_string(shinyMode);
    return title;
}

void UpdateFrameRateTitle() {
    // Multiplying as unsigned makes a huge count wrap, where signed overflow would be undefined.
    const std::int32_t product =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(FrameCount) * 1000u);
    FrameCount = static_cast<std::int32_t>(std::lround(product / double(FpsIntervalMs)));
    SetWindowTextA(WindowHandle, FrameRateTitle(FrameCount, ShinyMode).c_str());
    FrameCount = 0;
}
