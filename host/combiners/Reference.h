// The register-combiner arithmetic on the CPU, written straight from the extension's equations,
// as a yardstick for the generated programs.
#pragma once

#include "host/combiners/State.h"

#include <array>

namespace combiners {

using Rgba = std::array<float, 4>;

// What the fragment brings into the combiners.
struct RegisterInputs {
    Rgba primary;
    Rgba secondary;
    Rgba texel[kMaxTextureUnits]; // the filtered texel of each unit, read when it has a target on
    Rgba fogColor;
    float fogFactor; // read when fog is enabled
};

struct ReferenceResult {
    Rgba color;
    // The smallest distance of spare0.a from the mux's threshold (kMuxThreshold) of any mux
    // decided on (a large value when none did): tells a caller how close the result was to
    // flipping.
    float muxMargin;
};

// The documented choices for what the extension leaves undefined: a texture register of a unit
// with no target enabled reads (0, 0, 0, 1); spare0 starts as (0, 0, 0, texture 0's alpha); spare1
// starts as zero; the secondary colour register keeps the secondary colour's alpha.
ReferenceResult EvaluateReference(const CombinerState& state, const Environment& env,
                                  const RegisterInputs& inputs);

} // namespace combiners
