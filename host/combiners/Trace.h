// One fragment through the combiners, every value on the way, in the context's arithmetic (the
// CPU model's, Reference.h): what a page showing how a pixel came about computes. The fragment
// and its texels come from whoever drew it; the trace knows only the combiners.
#pragma once

#include "host/combiners/Reference.h"

#include <functional>
#include <string>

namespace combiners {

// A fragment as it reaches the combiners: its colours as interpolated, and each unit's texture
// coordinate (s, t, r).
struct TracedFragment {
    Rgba primary{}, secondary{};
    float texCoord[kMaxTextureUnits][3] = {};
};

// The texel unit `unit` gives for its `target` at `coord`, as the drawing filtered it; false
// (with why in `note`) where it cannot say.
using TexelSource = std::function<bool(int unit, GLenum target, const float (&coord)[3],
                                       Rgba& texel, std::string& note)>;

struct PixelTrace {
    RegisterInputs inputs;  // what the model was given
    ReferenceResult result; // the colour it computes
    ReferenceTrace steps;   // and every value on the way
    std::string note;       // what the trace had to assume
};

// The texture registers of the units with a target enabled read their texel (0, 0, 0, 1 where
// the source cannot say); the fog factor, which the fragment does not carry, is taken as 1.
PixelTrace TracePixel(const CombinerState& state, const Environment& env,
                      const TracedFragment& fragment, const TexelSource& texels);

} // namespace combiners
