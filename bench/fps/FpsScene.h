// What the frame-rate references share with the demo: the window and its pixel format, the
// projection, the two textures, the square with its motion and light, and the twice-a-second
// frame-rate report. Only the colour of the fragments differs between the references.
#pragma once

#include "host/api/GLFunctions.h"

#include <cstdint>
#include <string>

namespace fps {

// The GL and GLU entry points the references call, resolved once the context is current.
extern glapi::Table gl;

// Looks up a GL entry point of the current context; null when the driver has none.
void* GetProc(const char* name);

// Opens the 800 x 600 window with the demo's pixel format (8-8-8 colour, 16-bit depth, double
// buffered, no swap interval), resolves `gl`, sets the viewport and projection, the scene's
// one-time state and the textures. False, with the reason on standard error, on any failure.
bool OpenScene(const std::string& caption);

// The textures of the demo: "base.tga" on unit 1 and "bump.tga" (gloss in alpha) on unit 0.
extern GLuint BaseTexture;
extern GLuint BumpTexture;

// The light vector of light mode 0 at animation time t, encoded as a colour.
struct LightColor {
    double r, g, b;
};
LightColor LightModeZeroColor(std::int32_t t);

// One frame's square at animation time t, with whatever colouring the caller has set up: the
// same calls in the same order as the demo's frame, without the combiner ones.
void DrawSquare(std::int32_t t);

// The demo's frame loop and rate report for `seconds`: frames counted, the 60-second clock
// advanced by real milliseconds, and every 500 ms the rate (frames * 1000 / 500) printed as
// "fps N" and shown as the title "[FPS:N]   " + caption. Escape or closing ends it early.
void RunFrames(const std::string& caption, int seconds);

void CloseScene();

} // namespace fps
