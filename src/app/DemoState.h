// The application state shared by every subsystem, and the application core's operations.
#pragma once

#include <cstdint>
#include <string>

extern std::int32_t AnimationTime; // milliseconds, 0 ... ClockPeriodMs after every frame
extern std::int32_t ClockSpeed;    // signed multiplier of real elapsed milliseconds
extern std::int32_t FrameCount;    // frames since the last title update
extern std::int32_t ShinyMode;     // 0 ... 3
extern std::int32_t LightMode;     // 0 ... 1
extern bool KeyStates[256];        // indexed by virtual-key code

constexpr std::int32_t ClockPeriodMs = 60000;

// Creates the render window, runs the frame loop, destroys the window.
int RunMainLoop();

// Advances AnimationTime by the milliseconds since lastTick, scaled by ClockSpeed, and wraps it
// into 0 ... ClockPeriodMs; lastTick is updated (and re-read after a wrap).
void AdvanceAnimationClock(std::uint32_t& lastTick);

// Applies the pressed keys to the modes and the clock speed; true when the program must end.
bool HandleKeyCommands();

// The frame-rate timer, created with the window: every FpsIntervalMs its tick (wParam FpsTimerId)
// puts the frame rate and the shiny mode into the window title.
constexpr std::uint32_t FpsTimerId = 1;
constexpr std::uint32_t FpsIntervalMs = 500;
void UpdateFrameRateTitle();
std::string FrameRateTitle(std::int32_t fps, std::int32_t shinyMode);
