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

// The registers of one fragment, by their names (GL_SPARE0_NV, GL_TEXTURE0_ARB, GL_ZERO, ...).
struct RegisterSet {
    Rgba zero{};
    Rgba constant[2];
    Rgba fog;
    Rgba primary;
    Rgba secondary;
    Rgba spare0;
    Rgba spare1;
    Rgba texture[kMaxTextureUnits];

    Rgba& operator[](GLenum reg);
    const Rgba& operator[](GLenum reg) const { return const_cast<RegisterSet&>(*this)[reg]; }
};

using Rgb = std::array<float, 3>;

// Every value the model computes on the way, for showing how a colour came about.
struct ReferenceTrace {
    RegisterSet received; // as general combiner 0 receives them
    struct Stage {
        Rgb rgbVariable[kGeneralVariables]; // A ... D, mapped
        float alphaVariable[kGeneralVariables];
        // AB, CD and the sum (or mux) after the portion's bias, scale and clamp: what each
        // output writes
        Rgb rgbOutput[3];
        float alphaOutput[3];
        RegisterSet passed; // the registers the stage hands on
    } stage[kMaxGeneralCombiners];
    Rgb finalVariable[kFinalG]; // A ... F, mapped
    float finalG;
    Rgb eTimesF;
    Rgb colorSum; // spare0 + secondary
};

// The documented choices for what the extension leaves undefined: a texture register of a unit
// with no target enabled reads (0, 0, 0, 1); spare0 starts as (0, 0, 0, texture 0's alpha); spare1
// starts as zero; the secondary colour register keeps the secondary colour's alpha.
// `trace`, when given, receives every value on the way.
ReferenceResult EvaluateReference(const CombinerState& state, const Environment& env,
                                  const RegisterInputs& inputs, ReferenceTrace* trace = nullptr);

} // namespace combiners
