// The texture shader stages on the CPU, written straight from the extension's operations, as the
// yardstick of the generated programs (beside the combiners' model, Reference.h).
#pragma once

#include "host/combiners/Reference.h"
#include "host/combiners/TextureShader.h"

#include <functional>

namespace combiners {

using Vec3 = std::array<float, 3>;

// The filtered texel of unit `unit`'s texture of `target` at `coord` (s; s, t; or s, t, r;
// rectangles in texels), as the stage reads it: RGBA as it is (signed kinds in -1 ... 1), HILO
// as (hi, lo, 0, 0), DSDT as (ds, dt, magnitude, intensity).
using ShaderSampler = std::function<Rgba(int unit, GLenum target, const Vec3& coord)>;

struct ShaderFragment {
    Rgba coord[kMaxTextureUnits]; // s, t, r, q of each unit
    float depth;                  // the fragment's window depth
};

struct ShaderResult {
    Rgba texel[kMaxTextureUnits]; // what each unit's texture register reads
    // What each unit hands on to a later stage reading it as its previous texture input (the
    // texel fetched, HILO and DSDT included; the pass-through's coordinates), and the dot
    // product it formed.
    Rgba handedOn[kMaxTextureUnits];
    float dot[kMaxTextureUnits];
    bool culled;                  // killed by a cull fragment stage
    float depth;                  // the fragment's depth, replaced where a stage replaces it
    unsigned consistent;          // ConsistentStages' answer
};

// Every unit below `textureUnits` runs its operation, an inconsistent one as GL_NONE.
ShaderResult EvaluateTextureShaders(const TextureShaderState& state, int textureUnits,
                                    const ShaderTextures& textures, const ShaderFragment& fragment,
                                    const ShaderSampler& sample);

} // namespace combiners
