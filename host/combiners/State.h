// The register-combiner state as the extension defines it, its initial values, and the checks
// each setter applies before it changes anything. Pure data and functions, no GL calls.
#pragma once

#include "host/api/GLDefs.h"

#include <cstdint>

namespace combiners {

constexpr int kMaxGeneralCombiners = 8;
constexpr int kMaxTextureUnits = 8;
constexpr int kGeneralVariables = 4; // A, B, C, D
constexpr int kFinalVariables = 7;   // A ... G

// Where each final-combiner variable sits in CombinerState::final. E and F feed only the
// E_TIMES_F product; G is the alpha.
enum FinalVariable : int { kFinalA, kFinalB, kFinalC, kFinalD, kFinalE, kFinalF, kFinalG };
static_assert(kFinalG + 1 == kFinalVariables);

struct InputSetting {
    GLenum input;
    GLenum mapping;
    GLenum usage;
    bool operator==(const InputSetting&) const = default;
};

struct OutputSetting {
    GLenum abOutput;
    GLenum cdOutput;
    GLenum sumOutput;
    GLenum scale;
    GLenum bias;
    bool abDotProduct;
    bool cdDotProduct;
    bool muxSum;
    bool operator==(const OutputSetting&) const = default;
};

struct Portion {
    InputSetting variable[kGeneralVariables];
    OutputSetting output;
    bool operator==(const Portion&) const = default;
};

struct GeneralStage {
    Portion rgb;
    Portion alpha;
    bool operator==(const GeneralStage&) const = default;
};

struct CombinerState {
    GeneralStage stage[kMaxGeneralCombiners];
    InputSetting final[kFinalVariables];
    GLint numGeneralCombiners;
    bool colorSumClamp;
    GLfloat constantColor[2][4];
    // GL_NV_register_combiners2: with GL_PER_STAGE_CONSTANTS_NV enabled each general stage reads
    // its own two constants; the final combiner always reads the two above.
    bool perStageConstants;
    GLfloat stageConstantColor[kMaxGeneralCombiners][2][4];
    bool operator==(const CombinerState&) const = default;
};

// How the registers hold their values: in floating point, the extension's real numbers
// (the default), or on the hardware's steps of 1/255 (docs/combiner-arithmetic.md). A context
// keeps the one BD_COMBINERS_PRECISION named when it started.
enum class Precision : uint16_t { Float = 0, Hardware = 1 };

// "float" or "hardware" (as BD_COMBINERS_PRECISION gives it); null and anything else is float.
Precision ParsePrecision(const char* name);
const char* PrecisionName(Precision precision);

// The fixed-function state the combiners read besides their own, and the context's arithmetic.
struct Environment {
    int textureUnits; // units that exist (TEXTUREi is valid for i below this)
    // Each texture target's enable per unit; UnitTarget says which one a unit's register reads.
    bool texture1D[kMaxTextureUnits];
    bool texture2D[kMaxTextureUnits];
    bool texture3D[kMaxTextureUnits];
    bool textureRectangle[kMaxTextureUnits];
    bool textureCubeMap[kMaxTextureUnits];
    bool fog;       // GL_FOG enabled
    GLenum fogMode; // GL_LINEAR, GL_EXP or GL_EXP2
    Precision precision = Precision::Float;
    bool divideByQ = false; // texture coordinates may have had q other than 1
    bool operator==(const Environment&) const = default;
};

CombinerState InitialState();
Environment InitialEnvironment(int textureUnits);

// GL's texture targets, in its order of precedence: a unit with more than one enabled reads the
// first of them.
inline constexpr GLenum kTextureTargets[] = {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D,
                                             GL_TEXTURE_RECTANGLE, GL_TEXTURE_2D, GL_TEXTURE_1D};
// The enable of `target` on `unit` (a unit below kMaxTextureUnits); null for any other cap.
bool* TargetEnable(Environment& env, GLenum target, int unit);
// The target whose texture the unit's register reads; 0 when the unit has none enabled.
GLenum UnitTarget(const Environment& env, int unit);

// The mux picks CD once spare0's alpha reaches this: one half, less 2^-20. A stage over 8-bit
// inputs that lands on exactly one half (a sum that must add up to one, halved) comes out a few
// units in the last place either side of it, depending on how the compiler orders the sum; the
// nearest such a stage can otherwise come to one half is 1/520200 (about 2^-19), so the 2^-20
// slack decides every exact half for CD, as the extension's ">= 0.5" does, and nothing else.
// (Rounding spare0 to the 9-bit registers' steps of 1/255 would not help: one half lies exactly
// halfway between two of them.)
constexpr float kMuxThreshold = 0.5f - 1.0f / 1048576.0f;

// Index helpers: -1 for a token outside the accepted range.
int StageIndex(GLenum stage);
int PortionIndex(GLenum portion); // 0 = RGB, 1 = ALPHA
int GeneralVariableIndex(GLenum variable);
int FinalVariableIndex(GLenum variable);
int TextureUnitIndex(GLenum reg, int textureUnits);

// Registers a variable may read (Table .1): zero, constants, fog, primary, secondary,
// spare0, spare1, textures of existing units.
bool IsReadableRegister(GLenum reg, int textureUnits);
// Registers a general stage may write.
bool IsWritableRegister(GLenum reg, int textureUnits);
// The final combiner's two inputs that are no register: E_TIMES_F and
// SPARE0_PLUS_SECONDARY_COLOR.
bool IsPseudoRegister(GLenum reg);
// A scale and bias pair accepted by glCombinerOutputNV.
GLfloat ScaleFactor(GLenum scale);
GLfloat BiasValue(GLenum bias);

// Each setter validates like the extension's entry point: it returns the GL error it raises
// (GL_NO_ERROR when it accepted the call) and changes the state only when it accepted.
GLenum SetGeneralInput(CombinerState& state, int textureUnits, GLenum stage, GLenum portion,
                       GLenum variable, GLenum input, GLenum mapping, GLenum usage);
GLenum SetGeneralOutput(CombinerState& state, int textureUnits, GLenum stage, GLenum portion,
                        GLenum abOutput, GLenum cdOutput, GLenum sumOutput, GLenum scale,
                        GLenum bias, GLboolean abDotProduct, GLboolean cdDotProduct,
                        GLboolean muxSum);
GLenum SetFinalInput(CombinerState& state, int textureUnits, GLenum variable, GLenum input,
                     GLenum mapping, GLenum usage);
// pname with its values as floats (fv/f forms) or integers (iv/i forms); `vector` is false for
// the scalar forms, which do not accept the constant colours.
GLenum SetParameterf(CombinerState& state, GLenum pname, const GLfloat* params, bool vector);
GLenum SetParameteri(CombinerState& state, GLenum pname, const GLint* params, bool vector);
// glCombinerStageParameterfvNV: a stage's own constant colour.
GLenum SetStageParameter(CombinerState& state, GLenum stage, GLenum pname, const GLfloat* params);
// How many values a parameter call reads for `pname` (four for a colour, else one).
int ParameterCount(GLenum pname);

} // namespace combiners
