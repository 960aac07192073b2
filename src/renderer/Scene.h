// The bump-mapped square: one-time GL state, per-frame drawing, and the light animation.
#pragma once

#include "host/api/GLDefs.h"
#include "renderer/CombinerSetups.h"

#include <cstdint>

extern GLuint BaseTexture; // "base.tga", texture unit 1
extern GLuint BumpTexture; // "bump.tga", texture unit 0; gloss in alpha
extern GLint MaxGeneralCombiners;

void InitScene();
void DrawFrame();

// The light vector, encoded as a colour ((v + 1) / 2 per component), due before a corner
// (1 ... 4) at animation time t in light mode 0 or 1.
struct LightColor {
    double r;
    double g;
    double b;
};
LightColor ComputeLightColor(int corner, std::int32_t t, int mode);
