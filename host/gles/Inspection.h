// What a page or a tool showing how a frame was made may ask of the layer: one draw as it was
// drawn (recorded only when asked for, so drawing costs nothing more otherwise), and the texels
// and sampling parameters of a texture's first level, as the layer loaded it.
#pragma once

#include "host/api/ShaderInterface.h"

#include <array>
#include <cstdint>
#include <vector>

namespace gles {

// A corner as glVertex gave it, with the attributes current then.
struct DrawnVertex {
    float position[3];
    float color[4];
    float secondary[4];
    float texCoord[kTextureUnits][3]; // (s, t, r)
};

struct DrawnUnit {
    bool enabled;     // GL_TEXTURE_2D
    unsigned texture; // the 2D texture bound
};

struct RecordedDraw {
    std::vector<DrawnVertex> vertices;
    // The triangles ES drew, as indices into `vertices`; the last corner of each gives a
    // flat-shaded triangle its colour.
    std::vector<std::array<unsigned, 3>> triangles;
    float modelViewProjection[16]; // column-major
    int viewport[4];               // x, y, width, height
    float depthRange[2];
    bool flat;
    DrawnUnit unit[kTextureUnits];
};

// The next glEnd's draw is recorded; what was recorded before is gone.
void RecordNextDraw();
// The draw recorded, or null while none is (the next draw has not come yet, or there is no
// context).
const RecordedDraw* RecordedDrawn();

// The attributes the last draw gave every corner alike: bit 0 the colour, bit 1 the secondary
// colour, bit 2 + u the texture coordinates of unit u. Cheap enough to ask every frame.
unsigned SharedAttributes();

// Level 0 of a texture as the layer loaded it: width * height texels, RGBA, rows from the
// bottom (t = 0) up, and the parameters it is sampled with.
struct TextureLevel {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    int minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
};
// False when the layer never loaded level 0 of `texture` with pixels, or keeps no copy of it
// (the copy it keeps to make the texture again in a lost context is what is read, where the
// contexts can be lost: gles::ContextsCanBeLost).
bool ReadTextureLevel(unsigned texture, TextureLevel& out);

} // namespace gles
