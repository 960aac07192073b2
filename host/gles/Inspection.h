// What a page or a tool showing how a frame was made may ask of the layer: one draw as it was
// drawn (recorded only when asked for, so drawing costs nothing more otherwise), the fragment
// it made under a point of the window, and a texture's first level as the layer loaded it,
// filtered as ES filters it. Recording and reading are the layer's (Immediate.cpp,
// Textures.cpp); the point, the fragment and the filtering are plain arithmetic over what was
// recorded (Inspection.cpp), with no GL.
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
    unsigned target;  // the target the unit read (GL's enumerant), 0 with none enabled
    unsigned texture; // the texture bound to it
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

// What a draw's fragment received at a point: the first of its triangles (in drawing order)
// that covers the point within the near and far planes, its corners' weights there (in
// perspective, as ES interpolates), and the attributes as the layer's vertex shader hands them
// on (colours clamped to 0 ... 1, the last corner's under GL_FLAT), and its window depth (in
// the depth range).
struct DrawnFragment {
    unsigned triangle = 0; // index into `triangles`
    double weight[3] = {};
    double depth = 0;
    std::array<float, 4> color{}, secondary{};
    float texCoord[kTextureUnits][3] = {};
};
// False where no triangle covers the point (x, y) of the window, in its pixels from the bottom
// left (a pixel's centre is at + 0.5).
bool FragmentAt(const RecordedDraw& draw, double x, double y, DrawnFragment& out);

// Level 0 of a texture as the layer loaded it: width * height * depth texels per face, RGBA,
// rows from the bottom (t = 0) up, slices from r = 0 on, faces in GL's order (+X, -X, +Y, -Y,
// +Z, -Z), and the parameters it is sampled with.
struct TextureLevel {
    unsigned target = 0; // GL_TEXTURE_1D, _2D, _3D, _RECTANGLE or _CUBE_MAP
    int width = 0, height = 0, depth = 1, faces = 1;
    std::vector<std::uint8_t> rgba;
    int minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0, wrapR = 0;
};
// `target` names the binding it is read as (the default texture, 0, has one per target); 0
// takes the target the texture was first bound to. False when the layer never loaded level 0
// of it with pixels (every face of a cube map, all of one size), or keeps no copy of it (the
// copy it keeps to make the texture again in a lost context is what is read, where the
// contexts can be lost: gles::ContextsCanBeLost).
bool ReadTextureLevel(unsigned texture, TextureLevel& out, unsigned target = 0);

// The colour ES filters from `level` at the coordinate a fragment program's lookup of its
// target is given (kTextureLookups): s for 1D, (s, t) for 2D, (s, t) in texels for a
// rectangle, (s, t, r) for 3D, a direction for a cube map, whose faces ES 3 filters seamlessly.
// It magnifies, with the level's magnification filter, whatever the footprint.
std::array<float, 4> SampleLevel(const TextureLevel& level, const float (&coord)[3]);

} // namespace gles
