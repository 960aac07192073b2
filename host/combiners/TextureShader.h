// The texture shader stages (GL_NV_texture_shader) as the extension defines them: each unit's
// state with its initial values, the checks glTexEnv applies to it, what glGetTexEnv answers, and
// which stages are consistent. Pure data and functions, no GL calls.
#pragma once

#include "host/combiners/State.h"
#include "host/combiners/TextureFormats.h"
#include "host/combiners/Vocabulary.h"

#include <array>
#include <iterator>

namespace combiners {

struct ShaderUnit {
    GLenum operation;
    GLenum cullModes[4]; // GL_LESS or GL_GEQUAL, for s, t, r and q
    GLfloat offsetMatrix[4]; // a1 a2 a3 a4: s' = s + a1 ds + a3 dt, t' = t + a2 ds + a4 dt
    GLfloat offsetScale;
    GLfloat offsetBias;
    GLenum previousInput;     // GL_TEXTUREi_ARB
    // GL_UNSIGNED_IDENTITY_NV, GL_EXPAND_NORMAL_NV or GL_FORCE_BLUE_TO_ONE_NV
    GLenum dotProductMapping;
    GLfloat constEye[3];
    bool operator==(const ShaderUnit&) const = default;
};

struct TextureShaderState {
    bool enabled; // GL_TEXTURE_SHADER_NV
    ShaderUnit unit[kMaxTextureUnits];
    bool operator==(const TextureShaderState&) const = default;
};

TextureShaderState InitialTextureShaderState();

// What a unit's texture of one target is, as far as the stages read it: whether it can be
// sampled at all (GL's completeness) and the kind of texel it gives.
struct UnitTexture {
    bool complete = true;
    TexelKind kind = kUnsignedRgba;
    TexelCode code = TexelCode::Driver; // how the driver's texture holds its texels
    bool operator==(const UnitTexture&) const = default;
};
// Per unit, per target of kShaderTargets.
inline constexpr GLenum kShaderTargets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE,
                                            GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D};
struct ShaderTextures {
    UnitTexture unit[kMaxTextureUnits][std::size(kShaderTargets)];
    const UnitTexture& Of(int u, GLenum target) const;
    UnitTexture& Of(int u, GLenum target) {
        return const_cast<UnitTexture&>(static_cast<const ShaderTextures&>(*this).Of(u, target));
    }
};

// glTexEnv{f,i}[v] with target GL_TEXTURE_SHADER_NV on unit `unit` (the active one) of
// `textureUnits`: the GL error it raises (GL_NO_ERROR when it accepted), changing the state only
// when it accepted. Values come as floats (the integer forms convert them as GL does); `vector`
// is false for the scalar forms, which take no pname of more than one value.
GLenum SetShaderParameter(TextureShaderState& state, int unit, int textureUnits, GLenum pname,
                          const GLfloat* params, bool vector);
// How many values a parameter of the shader takes or gives (0: no such parameter).
int ShaderParameterCount(GLenum pname);

// Bit i: stage i is consistent, by the rules of the text, for the first `textureUnits`.
unsigned ConsistentStages(const TextureShaderState& state, int textureUnits,
                          const ShaderTextures& textures);

// The kind of result stage `unit` gives a later stage reading it as its previous texture input;
// 0 for a stage whose result no stage may read (none, cull, the plain dot products).
unsigned ResultKind(const TextureShaderState& state, int unit, const ShaderTextures& textures);

// Which operations do what beyond their vocabulary entry: the offset ones (and of those, the
// ones scaling RGB by the magnitude, the ones dividing by q), the dependent RGB ones, which read
// an unsigned RGBA input through the dot products' mapping.
bool OffsetsCoordinates(GLenum op);
bool ScalesByMagnitude(GLenum op);
bool OffsetsProjectively(GLenum op);
bool DependsOnRgb(GLenum op);

// glGetTexEnv{f,i}v with target GL_TEXTURE_SHADER_NV: false (GL_INVALID_ENUM) for a pname it
// does not answer. `consistent` is ConsistentStages' answer.
bool GetShaderParameter(const TextureShaderState& state, int unit, unsigned consistent,
                        GLenum pname, GLfloat out[4], int& count);
// Whether the pname's values are enumerants (given back exactly by the integer query).
bool ShaderParameterIsEnum(GLenum pname);

} // namespace combiners
