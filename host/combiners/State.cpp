#include "host/combiners/State.h"

#include "host/combiners/Vocabulary.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace combiners {

namespace {

InputSetting In(GLenum input, GLenum mapping, GLenum usage) {
    return {input, mapping, usage};
}

Portion InitialPortion(GLenum usage) {
    Portion p{};
    // A = primary, B = 1 (inverted zero), C = D = 0: each stage passes the primary colour on.
    p.variable[0] = In(GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, usage);
    p.variable[1] = In(GL_ZERO, GL_UNSIGNED_INVERT_NV, usage);
    p.variable[2] = In(GL_ZERO, GL_UNSIGNED_IDENTITY_NV, usage);
    p.variable[3] = In(GL_ZERO, GL_UNSIGNED_IDENTITY_NV, usage);
    // Only the sum is kept: primary * 1 + 0 * 0 goes to spare0, unscaled and unbiased, where the
    // initial final combiner picks it up.
    p.output = {GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE, false, false, false};
    return p;
}

bool IsMapping(GLenum m) {
    return FindMapping(m) != nullptr;
}
bool IsFinalMapping(GLenum m) {
    const MappingWord* w = FindMapping(m);
    return w && w->final;
}
bool IsUsage(GLenum u) {
    return FindUsage(u) != nullptr;
}

// Integer colour components map [-2^31, 2^31-1] linearly onto [-1, 1].
GLfloat IntToColor(GLint c) {
    // The ends come out exact: 2147483647 gives 4294967295 / 4294967295 = 1 and -2147483648 gives
    // -1. Zero becomes about 2.3e-10 rather than 0. The sum is done in double because 2c + 1 can
    // overflow a GLint and needs more bits than a float holds.
    return static_cast<GLfloat>((2.0 * static_cast<double>(c) + 1.0) / 4294967295.0);
}

GLenum SetNumGeneralCombiners(CombinerState& state, double value) {
    // Float parameters become integers by rounding, before the range check.
    if (!(std::fabs(value) < 1e9)) return GL_INVALID_VALUE;
    // The bound above, written so that NaN fails it too, keeps the value within what a long can
    // hold. Halves round away from zero: 0.5 becomes 1 and is accepted, 8.5 becomes 9 and is
    // refused.
    const long n = std::lround(value);
    if (n < 1 || n > kMaxGeneralCombiners) return GL_INVALID_VALUE;
    state.numGeneralCombiners = static_cast<GLint>(n);
    return GL_NO_ERROR;
}

void Clamped(GLfloat c[4], const GLfloat rgba[4]) {
    for (int i = 0; i < 4; ++i)
        c[i] = std::clamp(rgba[i], 0.0f, 1.0f);
}

// Any pname but GL_CONSTANT_COLOR1_NV lands in slot 0, so callers check pname first.
void SetConstant(CombinerState& state, GLenum pname, const GLfloat rgba[4]) {
    Clamped(state.constantColor[pname == GL_CONSTANT_COLOR1_NV ? 1 : 0], rgba);
}

} // namespace

CombinerState InitialState() {
    // Zeroes what is not set below: the constant colours, and perStageConstants, which starts off.
    CombinerState s{};
    // All eight stages are filled, not just the active one, so raising the count later finds valid
    // settings.
    for (GeneralStage& stage : s.stage) {
        stage.rgb = InitialPortion(GL_RGB);
        stage.alpha = InitialPortion(GL_ALPHA);
    }
    // Colour sum followed by fog: A = fog factor, B = spare0 + secondary, C = fog colour.
    s.final[kFinalA] = In(GL_FOG, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
    // The final combiner computes A * B + (1 - A) * C + D; with a fog factor of 0.25 that is a
    // quarter of the colour sum plus three quarters of the fog colour.
    s.final[kFinalB] = In(GL_SPARE0_PLUS_SECONDARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    s.final[kFinalC] = In(GL_FOG, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    s.final[kFinalD] = In(GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    s.final[kFinalE] = In(GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    s.final[kFinalF] = In(GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    s.final[kFinalG] = In(GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
    s.numGeneralCombiners = 1;
    s.colorSumClamp = true;
    return s;
}

Environment InitialEnvironment(int textureUnits) {
    Environment env{};
    // Keeps the count within the per-unit arrays: 0 becomes 1 and 16 becomes 8.
    env.textureUnits = std::clamp(textureUnits, 1, kMaxTextureUnits);
    env.fogMode = GL_EXP; // the GL default
    return env;
}

namespace {

// The enable of `target` on `unit` in an environment, const or not.
template <typename Env> auto EnableOf(Env& env, GLenum target, int unit) -> decltype(&env.fog) {
    switch (target) {
    case GL_TEXTURE_1D:
        return &env.texture1D[unit];
    case GL_TEXTURE_2D:
        return &env.texture2D[unit];
    case GL_TEXTURE_3D:
        return &env.texture3D[unit];
    case GL_TEXTURE_RECTANGLE:
        return &env.textureRectangle[unit];
    case GL_TEXTURE_CUBE_MAP:
        return &env.textureCubeMap[unit];
    default:
        return nullptr;
    }
}

} // namespace

bool* TargetEnable(Environment& env, GLenum target, int unit) {
    return EnableOf(env, target, unit);
}

GLenum UnitTarget(const Environment& env, int unit) {
    // The second upper bound protects the arrays should textureUnits have been set above their
    // size.
    if (unit < 0 || unit >= env.textureUnits || unit >= kMaxTextureUnits) return 0;
    // The result needs no null check, since each entry of kTextureTargets has a case in EnableOf.
    // With 2D and cube map both enabled, the cube map is returned.
    for (GLenum target : kTextureTargets)
        if (*EnableOf(env, target, unit)) return target;
    return 0;
}

// Accepts any of the eight stages, active or not, so a stage can be set up before the count is
// raised.
int StageIndex(GLenum stage) {
    if (stage < GL_COMBINER0_NV || stage >= GL_COMBINER0_NV + kMaxGeneralCombiners) return -1;
    return static_cast<int>(stage - GL_COMBINER0_NV);
}

int PortionIndex(GLenum portion) {
    if (portion == GL_RGB) return 0;
    if (portion == GL_ALPHA) return 1;
    return -1;
}

int GeneralVariableIndex(GLenum variable) {
    if (variable < GL_VARIABLE_A_NV || variable > GL_VARIABLE_D_NV) return -1;
    return static_cast<int>(variable - GL_VARIABLE_A_NV);
}

// The offsets match the FinalVariable enum, so the result indexes CombinerState::final directly; E
// gives 4 here but -1 in GeneralVariableIndex.
int FinalVariableIndex(GLenum variable) {
    if (variable < GL_VARIABLE_A_NV || variable > GL_VARIABLE_G_NV) return -1;
    return static_cast<int>(variable - GL_VARIABLE_A_NV);
}

// With 4 units, GL_TEXTURE3_ARB gives 3 and GL_TEXTURE4_ARB gives -1.
int TextureUnitIndex(GLenum reg, int textureUnits) {
    if (reg < GL_TEXTURE0_ARB || reg >= GL_TEXTURE0_ARB + static_cast<GLenum>(textureUnits))
        return -1;
    return static_cast<int>(reg - GL_TEXTURE0_ARB);
}

namespace {

// A register of the table with `what` true, a texture register only of a unit that exists.
bool RegisterIs(GLenum reg, int textureUnits, bool RegisterWord::*what) {
    const RegisterWord* w = FindRegister(reg);
    if (!w || !(w->*what)) return false;
    return reg < GL_TEXTURE0_ARB || reg >= GL_TEXTURE0_ARB + kMaxTextureUnits ||
           TextureUnitIndex(reg, textureUnits) >= 0;
}

} // namespace

bool IsWritableRegister(GLenum reg, int textureUnits) {
    return RegisterIs(reg, textureUnits, &RegisterWord::writable);
}

bool IsReadableRegister(GLenum reg, int textureUnits) {
    const RegisterWord* w = FindRegister(reg);
    return w && !w->pseudo && RegisterIs(reg, textureUnits, &RegisterWord::readable);
}

bool IsPseudoRegister(GLenum reg) {
    const RegisterWord* w = FindRegister(reg);
    return w && w->pseudo;
}

GLfloat ScaleFactor(GLenum scale) {
    const ScaleWord* w = FindScale(scale);
    return w ? w->factor : 0.0f;
}

GLfloat BiasValue(GLenum bias) {
    return BiasOf(bias).value01;
}

Precision ParsePrecision(const char* name) {
    return name && std::string_view(name) == "hardware" ? Precision::Hardware : Precision::Float;
}

const char* PrecisionName(Precision precision) {
    return precision == Precision::Hardware ? "hardware" : "float";
}

GLenum SetGeneralInput(CombinerState& state, int textureUnits, GLenum stage, GLenum portion,
                       GLenum variable, GLenum input, GLenum mapping, GLenum usage) {
    const int s = StageIndex(stage);
    const int p = PortionIndex(portion);
    const int v = GeneralVariableIndex(variable);
    if (s < 0 || p < 0 || v < 0 || !IsReadableRegister(input, textureUnits) ||
        !IsMapping(mapping) || !IsUsage(usage))
        return GL_INVALID_ENUM;
    // This and the next check leave alpha or blue for the alpha portion, and RGB or alpha for the
    // RGB portion.
    if (portion == GL_ALPHA && usage == GL_RGB) return GL_INVALID_OPERATION;
    if (portion == GL_RGB && usage == GL_BLUE) return GL_INVALID_OPERATION;
    // The fog factor is for the final combiner only.
    if (usage == GL_ALPHA && input == GL_FOG) return GL_INVALID_OPERATION;
    GeneralStage& st = state.stage[s];
    (p == 0 ? st.rgb : st.alpha).variable[v] = In(input, mapping, usage);
    return GL_NO_ERROR;
}

GLenum SetGeneralOutput(CombinerState& state, int textureUnits, GLenum stage, GLenum portion,
                        GLenum abOutput, GLenum cdOutput, GLenum sumOutput, GLenum scale,
                        GLenum bias, GLboolean abDotProduct, GLboolean cdDotProduct,
                        GLboolean muxSum) {
    const int s = StageIndex(stage);
    const int p = PortionIndex(portion);
    auto outputOk = [&](GLenum r) {
        return r == GL_DISCARD_NV || IsWritableRegister(r, textureUnits);
    };
    if (s < 0 || p < 0 || !outputOk(abOutput) || !outputOk(cdOutput) || !outputOk(sumOutput) ||
        !FindScale(scale) || !FindBias(bias))
        return GL_INVALID_ENUM;
    if (portion == GL_ALPHA && (abDotProduct != GL_FALSE || cdDotProduct != GL_FALSE))
        return GL_INVALID_VALUE;
    if (bias == GL_BIAS_BY_NEGATIVE_ONE_HALF_NV &&
        (scale == GL_SCALE_BY_ONE_HALF_NV || scale == GL_SCALE_BY_FOUR_NV))
        return GL_INVALID_OPERATION;
    auto clash = [](GLenum x, GLenum y) { return x != GL_DISCARD_NV && x == y; };
    if (clash(abOutput, cdOutput) || clash(abOutput, sumOutput) || clash(cdOutput, sumOutput))
        return GL_INVALID_OPERATION;
    GeneralStage& st = state.stage[s];
    (p == 0 ? st.rgb : st.alpha).output = {abOutput,
                                           cdOutput,
                                           sumOutput,
                                           scale,
                                           bias,
                                           abDotProduct != GL_FALSE,
                                           cdDotProduct != GL_FALSE,
                                           muxSum != GL_FALSE};
    return GL_NO_ERROR;
}

GLenum SetFinalInput(CombinerState& state, int textureUnits, GLenum variable, GLenum input,
                     GLenum mapping, GLenum usage) {
    const int v = FinalVariableIndex(variable);
    if (v < 0 || !(IsReadableRegister(input, textureUnits) || IsPseudoRegister(input)) ||
        !IsFinalMapping(mapping) || !IsUsage(usage))
        return GL_INVALID_ENUM;
    const bool isG = variable == GL_VARIABLE_G_NV;
    // E and F make up the product, so they cannot read it; the token order lets one comparison
    // cover E, F and G.
    if (IsPseudoRegister(input) && variable >= GL_VARIABLE_E_NV) return GL_INVALID_OPERATION;
    if (variable == GL_VARIABLE_A_NV && input == GL_SPARE0_PLUS_SECONDARY_COLOR_NV)
        return GL_INVALID_OPERATION;
    // G yields a single alpha value, so it reads alpha or blue; the other variables read RGB or
    // alpha.
    if (isG && usage == GL_RGB) return GL_INVALID_OPERATION;
    if (!isG && usage == GL_BLUE) return GL_INVALID_OPERATION;
    if (IsPseudoRegister(input) && usage != GL_RGB) return GL_INVALID_OPERATION;
    state.final[v] = In(input, mapping, usage);
    return GL_NO_ERROR;
}

GLenum SetParameterf(CombinerState& state, GLenum pname, const GLfloat* params, bool vector) {
    switch (pname) {
    case GL_CONSTANT_COLOR0_NV:
    case GL_CONSTANT_COLOR1_NV:
        if (!vector) return GL_INVALID_ENUM;
        SetConstant(state, pname, params);
        return GL_NO_ERROR;
    case GL_NUM_GENERAL_COMBINERS_NV:
        return SetNumGeneralCombiners(state, params[0]);
    case GL_COLOR_SUM_CLAMP_NV:
        state.colorSumClamp = params[0] != 0.0f;
        return GL_NO_ERROR;
    default:
        return GL_INVALID_ENUM;
    }
}

GLenum SetParameteri(CombinerState& state, GLenum pname, const GLint* params, bool vector) {
    switch (pname) {
    case GL_CONSTANT_COLOR0_NV:
    case GL_CONSTANT_COLOR1_NV: {
        if (!vector) return GL_INVALID_ENUM;
        // Integer colours are scaled, not converted as they stand; negative ones then clamp to 0.
        const GLfloat rgba[4] = {IntToColor(params[0]), IntToColor(params[1]),
                                 IntToColor(params[2]), IntToColor(params[3])};
        SetConstant(state, pname, rgba);
        return GL_NO_ERROR;
    }
    case GL_NUM_GENERAL_COMBINERS_NV:
        return SetNumGeneralCombiners(state, params[0]);
    case GL_COLOR_SUM_CLAMP_NV:
        state.colorSumClamp = params[0] != 0;
        return GL_NO_ERROR;
    default:
        return GL_INVALID_ENUM;
    }
}

// Stores the colour whether or not perStageConstants is on, so values set beforehand are there
// once it is enabled.
GLenum SetStageParameter(CombinerState& state, GLenum stage, GLenum pname, const GLfloat* params) {
    const int s = StageIndex(stage);
    if (s < 0 || (pname != GL_CONSTANT_COLOR0_NV && pname != GL_CONSTANT_COLOR1_NV))
        return GL_INVALID_ENUM;
    Clamped(state.stageConstantColor[s][pname == GL_CONSTANT_COLOR1_NV ? 1 : 0], params);
    return GL_NO_ERROR;
}

int ParameterCount(GLenum pname) {
    return pname == GL_CONSTANT_COLOR0_NV || pname == GL_CONSTANT_COLOR1_NV ? 4 : 1;
}

} // namespace combiners
