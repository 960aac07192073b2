// One fragment through the texture shader stages and the combiners, every value on the way, in
// the context's arithmetic (the CPU models', TextureShaderModel.h and Reference.h): what a page
// showing how a pixel came about computes. The fragment and its texels come from whoever drew
// it; the trace knows only the stages and the combiners.
#pragma once

#include "host/combiners/Reference.h"
#include "host/combiners/TextureShaderModel.h"

#include <functional>
#include <string>

namespace combiners {

// A fragment as it reaches the texture stage: its colours as interpolated, each unit's texture
// coordinate (s, t, r; q apart, 1 unless the drawing gave another) and its window depth.
struct TracedFragment {
    Rgba primary{}, secondary{};
    float texCoord[kMaxTextureUnits][3] = {};
    float q[kMaxTextureUnits] = {1, 1, 1, 1, 1, 1, 1, 1};
    float depth = 0;
};
static_assert(kMaxTextureUnits == 8, "TracedFragment::q starts every unit's q at 1");

// The texel unit `unit` gives for its `target` at `coord`, as the drawing filtered it; false
// (with why in `note`) where it cannot say.
using TexelSource = std::function<bool(int unit, GLenum target, const float (&coord)[3],
                                       Rgba& texel, std::string& note)>;

// One unit's texture shader stage at the fragment.
struct ShaderStageTrace {
    GLenum operation = GL_NONE;
    bool consistent = false; // an inconsistent stage ran as GL_NONE
    Rgba coord{};            // s, t, r, q
    GLenum target = 0;       // the texture it read, 0 for none
    Vec3 lookup{};           // where it read it
    Rgba read{};             // the texel it read
    bool handsOn = false;    // a later stage may read it as its previous texture input
    Rgba handedOn{};         // and what that one reads
    float dot = 0;           // its dot product, for the operations that form one
    Rgba reg{};              // what its texture register holds
};

struct ShaderTrace {
    bool on = false; // GL_TEXTURE_SHADER_NV; without it nothing else here is filled in
    ShaderStageTrace unit[kMaxTextureUnits];
    bool culled = false;
    bool depthReplaced = false;
    float depth = 0; // the fragment's depth, after a replacing stage
};

struct PixelTrace {
    ShaderTrace shaders;    // the texture stage, with the stages on
    RegisterInputs inputs;  // what the combiners' model was given
    ReferenceResult result; // the colour it computes
    ReferenceTrace steps;   // and every value on the way
    std::string note;       // what the trace had to assume
};

// Without the texture shaders the texture registers of the units with a target enabled read
// their texel (0, 0, 0, 1 where the source cannot say); with them on, every unit's register is
// its stage's (a texel the source cannot give reads the same). The fog factor, which the
// fragment does not carry, is taken as 1.
PixelTrace TracePixel(const CombinerState& state, const Environment& env,
                      const TextureShaderState& shaders, const ShaderTextures& textures,
                      const TracedFragment& fragment, const TexelSource& texels);
// The same with the texture shaders off.
PixelTrace TracePixel(const CombinerState& state, const Environment& env,
                      const TracedFragment& fragment, const TexelSource& texels);

} // namespace combiners
