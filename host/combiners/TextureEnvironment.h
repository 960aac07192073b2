// The conventional texture environment (GL 1.1's modes and GL 1.3's GL_COMBINE) as far as the
// emulation needs it: with GL_TEXTURE_SHADER_NV on and GL_REGISTER_COMBINERS_NV off, GL feeds each
// unit's shader result to its unit's environment, and the driver's fixed function cannot do that
// for stages it does not have, so the generated program does. The state is kept beside the
// driver's (every glTexEnv reaches the driver too), the CPU model is below, the emitter in
// TextureEnvironmentProgram.cpp. Pure data and functions, no GL calls.
#pragma once

#include "host/combiners/Reference.h"
#include "host/combiners/State.h"

#include <string>

namespace combiners {

struct TexEnvUnit {
    GLenum mode; // GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD or GL_COMBINE
    GLfloat color[4];
    // GL_COMBINE's: [0] RGB, [1] alpha
    GLenum combine[2];
    GLenum source[2][3];
    GLenum operand[2][3];
    GLfloat scale[2];
    bool operator==(const TexEnvUnit&) const = default;
};

struct TextureEnvironment {
    TexEnvUnit unit[kMaxTextureUnits];
    bool operator==(const TextureEnvironment&) const = default;
};

TextureEnvironment InitialTextureEnvironment();

// glTexEnv{f,i}[v] with target GL_TEXTURE_ENV on `unit` of `textureUnits`, the values as floats
// (the integer forms convert enumerants as they are and the colour as GL maps integers):
// false, and nothing changed, for a call GL refuses (the driver raises its error) or a pname the
// emulation does not keep.
bool SetTexEnvParameter(TextureEnvironment& env, int unit, int textureUnits, GLenum pname,
                        const GLfloat* params, bool vector);
// How many values glTexEnv reads for `pname` of GL_TEXTURE_ENV.
int TexEnvParameterCount(GLenum pname);

// How many arguments a GL_COMBINE function reads.
int CombineArguments(GLenum function);

// What the environment reads of one fragment: the primary and secondary colours, each unit's
// shader result, which units it applies (bit i), the colour sum and fog.
struct TexEnvFragment {
    Rgba primary;
    Rgba secondary;
    Rgba result[kMaxTextureUnits];
    unsigned applied;
    bool colorSum;
    bool fog;
    float fogFactor; // 1: all the fragment's colour
    Rgba fogColor;
};

// The fragment's colour after the units' environments in order, the colour sum and fog.
Rgba EvaluateTextureEnvironment(const TextureEnvironment& env, const TexEnvFragment& fragment);

// ---- the program's part (TextureEnvironmentProgram.cpp)

struct ProgramKey;

// The uniform holding unit `unit`'s GL_TEXTURE_ENV_COLOR.
std::string TexEnvColorUniform(int unit);

// The names the environment's code reads, in the program's language.
struct TexEnvWords {
    std::string primary, secondary;
    std::string result[kMaxTextureUnits];     // each unit's shader result as a vec4 expression
    bool resultSigned[kMaxTextureUnits] = {}; // it may be below 0 (the environment clamps it)
    std::string fogColor, fogFactor;          // fogFactor empty without fog
    std::string fragColor;
};

// The uniform declarations of the units' colours the key reads.
std::string TextureEnvironmentDeclarations(const ProgramKey& key);
// The statements: the units' environments in order, the colour sum, fog and the output.
std::string TextureEnvironmentCode(const ProgramKey& key, const TexEnvWords& words);

} // namespace combiners
