#include "host/combiners/EmulationContext.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace combiners {

BD_COMBINERS_THREAD Context* E = nullptr;

void Record(GLenum error) {
    if (error != GL_NO_ERROR && E->pendingError == GL_NO_ERROR) E->pendingError = error;
}

namespace {

// Between Begin and End every combiner call is GL_INVALID_OPERATION and changes nothing.
bool RefusedInsideBeginEnd() {
    if (E->insideBeginEnd) Record(GL_INVALID_OPERATION);
    return E->insideBeginEnd;
}

// Applies one setter to the part of the state it may touch (null when its arguments name no
// part): an error leaves everything as it was; a changed value marks the program stale.
template <typename T, typename F> void Change(T* part, F set) {
    if (RefusedInsideBeginEnd()) return;
    const T before = part ? *part : T{};
    const GLenum error = set(E->state);
    if (error != GL_NO_ERROR) {
        Record(error);
        return;
    }
    if (part && !(*part == before)) {
        E->keyDirty = true;
        ++E->stateSerial;
    }
}

Portion* PortionOf(GLenum stage, GLenum portion) {
    const int s = StageIndex(stage), p = PortionIndex(portion);
    if (s < 0 || p < 0) return nullptr;
    return p == 0 ? &E->state.stage[s].rgb : &E->state.stage[s].alpha;
}

// Applies a setter of parameters or constants: constants go to the programs as uniforms, the
// rest of what it may change into the key.
template <typename F> void ChangeParameter(F set) {
    if (RefusedInsideBeginEnd()) return;
    const CombinerState& st = E->state;
    GLfloat colors[2][4], stageColors[kMaxGeneralCombiners][2][4];
    std::memcpy(colors, st.constantColor, sizeof colors);
    std::memcpy(stageColors, st.stageConstantColor, sizeof stageColors);
    const GLint stages = st.numGeneralCombiners;
    const bool clamp = st.colorSumClamp;
    const GLenum error = set(E->state);
    if (error != GL_NO_ERROR) {
        Record(error);
        return;
    }
    const bool colorsChanged =
        std::memcmp(colors, st.constantColor, sizeof colors) != 0 ||
        std::memcmp(stageColors, st.stageConstantColor, sizeof stageColors) != 0;
    if (colorsChanged) ++E->constantsSerial;
    if (stages != st.numGeneralCombiners || clamp != st.colorSumClamp) E->keyDirty = true;
    if (colorsChanged || stages != st.numGeneralCombiners || clamp != st.colorSumClamp)
        ++E->stateSerial;
}

GLenum QueryFogMode() {
    GLint mode = static_cast<GLint>(GL_EXP);
    E->driver.GetIntegerv(GL_FOG_MODE, &mode);
    return static_cast<GLenum>(mode);
}

// With the combiners off the stages feed the texture environment, after which the driver adds
// the secondary colour where GL_COLOR_SUM or lighting is on (lighting without a separate
// specular colour gives a zero one).
void ReadColorSum() {
    const bool sum = E->driver.IsEnabled(GL_COLOR_SUM) != GL_FALSE ||
                     (!E->es && E->driver.IsEnabled(GL_LIGHTING) != GL_FALSE);
    if (sum != E->colorSum) E->keyDirty = true;
    E->colorSum = sum;
}

// At Begin with the combiners enabled (or the texture shaders, which then feed the texture
// environment): the program for the current state, bound, with the current constants.
void SelectProgram() {
    if (E->shaders.enabled) RefreshShaderTextures();
    if (!E->combinersEnabled) ReadColorSum();
    // glFog goes to the driver untracked: a program that reads the fog mode asks for it.
    const CachedProgram* current = E->programs.Current();
    if (!E->keyDirty && current && current->readsFogMode && QueryFogMode() != E->env.fogMode)
        E->keyDirty = true;
    if (E->keyDirty || !current) {
        if (E->env.fog) {
            const GLenum mode = QueryFogMode();
            if (mode != E->env.fogMode) ++E->envSerial;
            E->env.fogMode = mode;
        }
        E->programs.Select(E->combinersEnabled
                               ? MakeProgramKey(E->state, E->env, E->shaders, E->shaderTextures)
                               : MakeTextureEnvironmentKey(E->env, E->shaders, E->shaderTextures,
                                                           E->texEnv, E->colorSum));
        E->keyDirty = false;
    }
    E->programs.Bind(E->state, E->constantsSerial, &E->shaders, &E->texEnv);
}

// At a draw: the setup drawn with, copied when it is not the one copied last.
void NoteDrawn() {
    const bool on = E->combinersEnabled;
    const CachedProgram* program = on ? E->programs.Current() : nullptr;
    DrawnSetup& d = E->drawn;
    if (d.combiners == on && d.program == program && E->drawnStateSerial == E->stateSerial) {
        // The environment counts as changed only where it differs from the one copied (a
        // program that switches a target off and on again between draws changes nothing).
        if (E->drawnEnvSerial == E->envSerial) return;
        E->drawnEnvSerial = E->envSerial;
        if (d.env == E->env) return;
    }
    d.combiners = on;
    d.state = E->state;
    d.env = E->env;
    d.shaders = E->shaders;
    d.shaderTextures = E->shaderTextures;
    d.program = program;
    const ProgramKey* key = on ? E->programs.CurrentKey() : nullptr;
    d.key = key ? *key : ProgramKey{};
    d.fromCache = on && E->programs.FoundLast();
    E->drawnStateSerial = E->stateSerial;
    E->drawnEnvSerial = E->envSerial;
    ++d.serial;
}

bool Offered(GLenum target) {
    return std::find(E->targets.begin(), E->targets.end(), target) != E->targets.end();
}

// The enable of `cap` the emulation keeps for the fixed-function state the combiners read (a
// texture target on the active unit, fog); null for any other cap.
bool* TrackedEnable(GLenum cap) {
    if (cap == GL_FOG) return &E->env.fog;
    if (E->activeUnit < 0 || !Offered(cap)) return nullptr;
    return TargetEnable(E->env, cap, E->activeUnit);
}

bool OwnCap(GLenum cap) {
    return cap == GL_REGISTER_COMBINERS_NV || cap == GL_PER_STAGE_CONSTANTS_NV ||
           (cap == GL_TEXTURE_SHADER_NV && !E->driverShaders);
}

// The value of one of the emulation's own caps.
bool* OwnCapFlag(GLenum cap) {
    switch (cap) {
    case GL_REGISTER_COMBINERS_NV:
        return &E->combinersEnabled;
    case GL_PER_STAGE_CONSTANTS_NV:
        return &E->state.perStageConstants;
    case GL_TEXTURE_SHADER_NV:
        return &E->shaders.enabled;
    default:
        return nullptr;
    }
}

// What glEnable and glDisable do on the emulation's side: its own caps, and the enables it
// tracks (the driver has taken those itself). Between Begin and End (a list executed there)
// the driver refuses the others; the emulation refuses its own.
void SetCap(GLenum cap, bool on) {
    if (E->insideBeginEnd) {
        if (OwnCap(cap)) Record(GL_INVALID_OPERATION);
        return;
    }
    if (cap == GL_REGISTER_COMBINERS_NV) {
        // With the texture shaders on, the program changes between the combiners' and the
        // texture environment's.
        if (E->combinersEnabled != on && E->shaders.enabled) E->keyDirty = true;
        E->combinersEnabled = on;
        if (!on) E->programs.Unbind();
        return;
    }
    const bool own = OwnCap(cap);
    bool* flag = own ? OwnCapFlag(cap) : TrackedEnable(cap);
    if (!flag) return;
    if (*flag != on) {
        E->keyDirty = true;
        ++(own ? E->stateSerial : E->envSerial);
    }
    *flag = on;
}

// Integer queries of a colour map [0, 1] onto [0, the largest GLint].
GLint ColorToInt(GLfloat c) {
    return static_cast<GLint>(std::llround(c * 2147483647.0));
}

// The emulation's own glGet values, as floats; false for any other pname.
bool OwnState(GLenum pname, GLfloat out[4], int& count) {
    count = 1;
    switch (pname) {
    case GL_REGISTER_COMBINERS_NV:
        out[0] = E->combinersEnabled ? 1.0f : 0.0f;
        return true;
    case GL_TEXTURE_SHADER_NV:
        if (E->driverShaders) return false;
        out[0] = *OwnCapFlag(pname) ? 1.0f : 0.0f;
        return true;
    case GL_PER_STAGE_CONSTANTS_NV:
        out[0] = *OwnCapFlag(pname) ? 1.0f : 0.0f;
        return true;
    case GL_MAX_GENERAL_COMBINERS_NV:
        out[0] = static_cast<GLfloat>(kMaxGeneralCombiners);
        return true;
    case GL_NUM_GENERAL_COMBINERS_NV:
        out[0] = static_cast<GLfloat>(E->state.numGeneralCombiners);
        return true;
    case GL_COLOR_SUM_CLAMP_NV:
        out[0] = E->state.colorSumClamp ? 1.0f : 0.0f;
        return true;
    case GL_CONSTANT_COLOR0_NV:
    case GL_CONSTANT_COLOR1_NV:
        count = 4;
        std::memcpy(out, E->state.constantColor[pname == GL_CONSTANT_COLOR1_NV ? 1 : 0],
                    4 * sizeof(GLfloat));
        return true;
    case 0x870E: // GL_HI_SCALE_NV ... GL_VIBRANCE_BIAS_NV, the pixel transfer's
    case 0x870F:
    case 0x8710:
    case 0x8711:
    case 0x8712:
    case 0x8713:
    case 0x8714:
    case 0x8715:
    case 0x8716:
    case 0x8717:
    case 0x8718:
    case 0x8719:
        return TransferState(pname, out[0]);
    // While a list is compiled the driver's list is a part of ours, under a name of our own.
    case GL_LIST_INDEX:
    case GL_LIST_MODE:
        if (!E->compiling) return false;
        out[0] =
            static_cast<GLfloat>(pname == GL_LIST_INDEX ? E->compiling->name : E->compiling->mode);
        return true;
    default:
        return false;
    }
}

// ---- the extensions' entry points: every setter is listed, the queries are not

// The first `count` values of a parameter array (at most four), copied for a display list.
template <typename T> std::array<T, 4> Values(const T* params, int count) {
    std::array<T, 4> v{};
    if (params) std::copy(params, params + std::min(count, 4), v.begin());
    return v;
}

void APIENTRY CombinerParameterfvNV(GLenum pname, const GLfloat* params) {
    const auto v = Values(params, ParameterCount(pname));
    Listed([=] {
        ChangeParameter([&](CombinerState& s) { return SetParameterf(s, pname, v.data(), true); });
    });
}
void APIENTRY CombinerParameterfNV(GLenum pname, GLfloat param) {
    Listed([=] {
        ChangeParameter([&](CombinerState& s) { return SetParameterf(s, pname, &param, false); });
    });
}
void APIENTRY CombinerParameterivNV(GLenum pname, const GLint* params) {
    const auto v = Values(params, ParameterCount(pname));
    Listed([=] {
        ChangeParameter([&](CombinerState& s) { return SetParameteri(s, pname, v.data(), true); });
    });
}
void APIENTRY CombinerParameteriNV(GLenum pname, GLint param) {
    Listed([=] {
        ChangeParameter([&](CombinerState& s) { return SetParameteri(s, pname, &param, false); });
    });
}

void APIENTRY CombinerInputNV(GLenum stage, GLenum portion, GLenum variable, GLenum input,
                              GLenum mapping, GLenum componentUsage) {
    Listed([=] {
        Portion* p = PortionOf(stage, portion);
        const int v = GeneralVariableIndex(variable);
        Change(p && v >= 0 ? &p->variable[v] : nullptr, [&](CombinerState& s) {
            return SetGeneralInput(s, E->env.textureUnits, stage, portion, variable, input, mapping,
                                   componentUsage);
        });
    });
}

void APIENTRY CombinerOutputNV(GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput,
                               GLenum sumOutput, GLenum scale, GLenum bias, GLboolean abDotProduct,
                               GLboolean cdDotProduct, GLboolean muxSum) {
    Listed([=] {
        Portion* p = PortionOf(stage, portion);
        Change(p ? &p->output : nullptr, [&](CombinerState& s) {
            return SetGeneralOutput(s, E->env.textureUnits, stage, portion, abOutput, cdOutput,
                                    sumOutput, scale, bias, abDotProduct, cdDotProduct, muxSum);
        });
    });
}

void APIENTRY FinalCombinerInputNV(GLenum variable, GLenum input, GLenum mapping,
                                   GLenum componentUsage) {
    Listed([=] {
        const int v = FinalVariableIndex(variable);
        Change(v >= 0 ? &E->state.final[v] : nullptr, [&](CombinerState& s) {
            return SetFinalInput(s, E->env.textureUnits, variable, input, mapping, componentUsage);
        });
    });
}

void APIENTRY CombinerStageParameterfvNV(GLenum stage, GLenum pname, const GLfloat* params) {
    const auto v = Values(params, 4);
    Listed([=] {
        ChangeParameter(
            [&](CombinerState& s) { return SetStageParameter(s, stage, pname, v.data()); });
    });
}

// Getters answer in GLint; the float forms convert.
bool InputParameter(const InputSetting& in, GLenum pname, GLint& value) {
    switch (pname) {
    case GL_COMBINER_INPUT_NV:
        value = static_cast<GLint>(in.input);
        return true;
    case GL_COMBINER_MAPPING_NV:
        value = static_cast<GLint>(in.mapping);
        return true;
    case GL_COMBINER_COMPONENT_USAGE_NV:
        value = static_cast<GLint>(in.usage);
        return true;
    default:
        return false;
    }
}

bool GeneralInputParameter(GLenum stage, GLenum portion, GLenum variable, GLenum pname,
                           GLint& value) {
    const int s = StageIndex(stage), p = PortionIndex(portion), v = GeneralVariableIndex(variable);
    if (s < 0 || p < 0 || v < 0) return false;
    const Portion& port = p == 0 ? E->state.stage[s].rgb : E->state.stage[s].alpha;
    return InputParameter(port.variable[v], pname, value);
}

bool OutputParameter(GLenum stage, GLenum portion, GLenum pname, GLint& value) {
    const int s = StageIndex(stage), p = PortionIndex(portion);
    if (s < 0 || p < 0) return false;
    const OutputSetting& o = (p == 0 ? E->state.stage[s].rgb : E->state.stage[s].alpha).output;
    switch (pname) {
    case GL_COMBINER_AB_DOT_PRODUCT_NV:
        value = o.abDotProduct;
        return true;
    case GL_COMBINER_CD_DOT_PRODUCT_NV:
        value = o.cdDotProduct;
        return true;
    case GL_COMBINER_MUX_SUM_NV:
        value = o.muxSum;
        return true;
    case GL_COMBINER_SCALE_NV:
        value = static_cast<GLint>(o.scale);
        return true;
    case GL_COMBINER_BIAS_NV:
        value = static_cast<GLint>(o.bias);
        return true;
    case GL_COMBINER_AB_OUTPUT_NV:
        value = static_cast<GLint>(o.abOutput);
        return true;
    case GL_COMBINER_CD_OUTPUT_NV:
        value = static_cast<GLint>(o.cdOutput);
        return true;
    case GL_COMBINER_SUM_OUTPUT_NV:
        value = static_cast<GLint>(o.sumOutput);
        return true;
    default:
        return false;
    }
}

bool FinalInputParameter(GLenum variable, GLenum pname, GLint& value) {
    const int v = FinalVariableIndex(variable);
    return v >= 0 && InputParameter(E->state.final[v], pname, value);
}

// Answers a query through `find`, which gives the value as GLint; INVALID_ENUM when it finds
// none.
template <typename T, typename F> void Query(T* params, F find) {
    if (RefusedInsideBeginEnd()) return;
    GLint value;
    if (find(value))
        *params = static_cast<T>(value);
    else
        Record(GL_INVALID_ENUM);
}

void APIENTRY GetCombinerInputParameterivNV(GLenum stage, GLenum portion, GLenum variable,
                                            GLenum pname, GLint* params) {
    Query(params,
          [&](GLint& v) { return GeneralInputParameter(stage, portion, variable, pname, v); });
}
void APIENTRY GetCombinerInputParameterfvNV(GLenum stage, GLenum portion, GLenum variable,
                                            GLenum pname, GLfloat* params) {
    Query(params,
          [&](GLint& v) { return GeneralInputParameter(stage, portion, variable, pname, v); });
}
void APIENTRY GetCombinerOutputParameterivNV(GLenum stage, GLenum portion, GLenum pname,
                                             GLint* params) {
    Query(params, [&](GLint& v) { return OutputParameter(stage, portion, pname, v); });
}
void APIENTRY GetCombinerOutputParameterfvNV(GLenum stage, GLenum portion, GLenum pname,
                                             GLfloat* params) {
    Query(params, [&](GLint& v) { return OutputParameter(stage, portion, pname, v); });
}
void APIENTRY GetFinalCombinerInputParameterivNV(GLenum variable, GLenum pname, GLint* params) {
    Query(params, [&](GLint& v) { return FinalInputParameter(variable, pname, v); });
}
void APIENTRY GetFinalCombinerInputParameterfvNV(GLenum variable, GLenum pname, GLfloat* params) {
    Query(params, [&](GLint& v) { return FinalInputParameter(variable, pname, v); });
}

void APIENTRY GetCombinerStageParameterfvNV(GLenum stage, GLenum pname, GLfloat* params) {
    if (RefusedInsideBeginEnd()) return;
    const int s = StageIndex(stage);
    if (s < 0 || (pname != GL_CONSTANT_COLOR0_NV && pname != GL_CONSTANT_COLOR1_NV))
        return Record(GL_INVALID_ENUM);
    const GLfloat* c = E->state.stageConstantColor[s][pname == GL_CONSTANT_COLOR1_NV ? 1 : 0];
    std::copy(c, c + 4, params);
}

struct NamedEntry {
    const char* name;
    void* address;
};

// Every name of the extensions, each answered by the function of that name above, which must
// have the extension's signature.
#define BD_ENTRY_OF(table, prefix, name)                                                           \
    {#prefix #name, reinterpret_cast<void*>(static_cast<decltype(table::name)>(&name))},
#define BD_ENTRY(prefix, ret, name, params, requirement)                                           \
    BD_ENTRY_OF(glapi::RegisterCombiners, prefix, name)
#define BD_ENTRY2(prefix, ret, name, params, requirement)                                          \
    BD_ENTRY_OF(glapi::RegisterCombiners2, prefix, name)
const NamedEntry EntryPoints[] = {BD_NV_REGISTER_COMBINERS_FUNCTIONS(BD_ENTRY)
                                      BD_NV_REGISTER_COMBINERS2_FUNCTIONS(BD_ENTRY2)};
#undef BD_ENTRY2
#undef BD_ENTRY
#undef BD_ENTRY_OF

// ---- what the context offers

// "major.minor" at the start, as sscanf's "%d.%d" reads it; strtol because the browser's
// sscanf brings the whole floating-point scanner, in long double done in software (9 KB).
int ContextVersion(const char* version) {
    if (!version) return 0;
    char* end = nullptr;
    const long major = std::strtol(version, &end, 10);
    if (end == version || *end != '.') return 0;
    const char* minorText = end + 1;
    const long minor = std::strtol(minorText, &end, 10);
    if (end == minorText) return 0;
    return static_cast<int>(major * 10 + minor);
}

bool HasExtension(const char* extensions, const char* name) {
    if (!extensions) return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        if (starts && (at[length] == ' ' || at[length] == '\0')) return true;
    }
    return false;
}

// The texture targets and primitive modes of the context. An OpenGL ES context is the ES
// layer's (host/gles), which keeps every target's enable and draws GL 1.1's ten modes.
void ReadContextOffer(bool es, const char* version) {
    const int gl = ContextVersion(version);
    // Asked for only where the version does not decide: on WebGL the list is a round trip that
    // waits for everything the browser's GPU process has queued.
    const char* ext = nullptr;
    bool asked = false;
    auto offers = [&](const char* name) {
        if (!asked && E->driver.GetString)
            ext = reinterpret_cast<const char*>(E->driver.GetString(GL_EXTENSIONS));
        asked = true;
        return HasExtension(ext, name);
    };
    auto has = [&](int since, std::initializer_list<const char*> extensions) {
        if (es || (since && gl >= since)) return true;
        for (const char* name : extensions)
            if (offers(name)) return true;
        return false;
    };
    E->driverShaders = !es && offers("GL_NV_texture_shader"); // the list is read on demand
    E->targets = {GL_TEXTURE_2D, GL_TEXTURE_1D};
    if (has(12, {"GL_EXT_texture3D"})) E->targets.push_back(GL_TEXTURE_3D);
    if (has(13, {"GL_ARB_texture_cube_map", "GL_EXT_texture_cube_map"}))
        E->targets.push_back(GL_TEXTURE_CUBE_MAP);
    if (has(31,
            {"GL_ARB_texture_rectangle", "GL_NV_texture_rectangle", "GL_EXT_texture_rectangle"}))
        E->targets.push_back(GL_TEXTURE_RECTANGLE);
    E->primitiveModes = (1u << (GL_POLYGON + 1)) - 1;
    // A context that has glBegin from 3.2 on is a compatibility one, and takes the adjacency
    // modes. (GL_PATCHES starts a primitive only with a tessellation program in use, which
    // the emulation's fragment programs never are.)
    const bool adjacency = !es && (gl >= 32 || offers("GL_ARB_geometry_shader4") ||
                                   offers("GL_EXT_geometry_shader4"));
    if (adjacency)
        for (GLenum mode = GL_LINES_ADJACENCY; mode <= GL_TRIANGLE_STRIP_ADJACENCY; ++mode)
            E->primitiveModes |= 1u << mode;
}

bool StartsPrimitive(GLenum mode) {
    return mode < 32 && (E->primitiveModes & (1u << mode));
}

decltype(DriverTable::ActiveTexture) ActiveTextureOf(const DriverTable& d) {
    return d.ActiveTextureARB ? d.ActiveTextureARB : d.ActiveTexture;
}

// At a draw: the program for the state as it is now, or the fixed function.
void DrawEffect() {
    if (E->combinersEnabled || E->shaders.enabled)
        SelectProgram();
    else
        E->programs.Unbind();
    if (E->es) NameSampledTargets();
    NoteDrawn();
}

void BeginEffect(GLenum mode) {
    if (E->insideBeginEnd) return; // the driver refuses the second Begin
    DrawEffect();
    E->insideBeginEnd = StartsPrimitive(mode); // any other mode is refused
    E->beginMode = mode;
}

// Before every draw that is not glBegin (arrays, elements, evaluator meshes): compiled, the
// program is chosen where the list is executed. Between Begin and End the driver refuses it.
void BeforeDraw() {
    if (E->insideBeginEnd) return;
    if (E->compiling)
        BetweenParts([] {
            if (!E->insideBeginEnd) DrawEffect();
        });
    else
        DrawEffect();
}

// A draw of the driver's with the program for the state at that draw; none where the context
// lacks the function (as glvnd's stub for it does nothing).
template <typename... Parameters, typename... Arguments>
void Draw(void (APIENTRY* DriverTable::*function)(Parameters...), Arguments... arguments) {
    const auto call = E->driver.*function;
    if (!call) return;
    BeforeDraw();
    call(arguments...);
}

// ---- where texture coordinates can get a q other than 1

constexpr GLenum kMatrixMode = 0x0BA0;
constexpr GLenum kTextureMatrix = 0x1702;
constexpr GLenum kColorMatrix = 0x1800;
constexpr GLbitfield kTransformBit = 0x00001000;
constexpr GLbitfield kPixelModeBit = 0x00000020;

// The caps under which q can be other than 1: texture generation of q, a vertex program
// (GL_VERTEX_PROGRAM_ARB, the same as NV's), the evaluators' four-component coordinates.
bool GivesQ(GLenum cap) {
    return cap == 0x0C63 || cap == 0x8620 || cap == 0x0D96 || cap == 0x0DB6;
}

// From now on the context's lookups divide by q. The first time inside a Begin/End the primitive
// starts again with the program that does (the call comes before the vertex it is for, so a
// program giving four components from the first vertex on loses nothing; vertices it gave
// before in the same primitive are lost); compiled into a list it holds from the list's first
// execution on.
void MayGiveQ() {
    if (E->env.divideByQ) return;
    E->env.divideByQ = true;
    E->keyDirty = true;
    ++E->envSerial;
    if (!E->insideBeginEnd || E->compiling || !(E->combinersEnabled || E->shaders.enabled))
        return;
    const GLenum mode = E->beginMode;
    E->driver.End();
    E->insideBeginEnd = false;
    BeginEffect(mode);
    E->driver.Begin(mode);
}

// A matrix (column-major, or row-major when `transposed`) the texture matrix is loaded with or
// multiplied by: one whose last row is not 0 0 0 1 gives q other than 1.
template <typename T> void MatrixEffect(const T* m, bool transposed) {
    if (!m) return;
    const T row[4] = {m[transposed ? 12 : 3], m[transposed ? 13 : 7], m[transposed ? 14 : 11],
                      m[15]};
    const bool affine = row[0] == 0 && row[1] == 0 && row[2] == 0 && row[3] == 1;
    if (affine) return;
    Listed([] {
        if (E->textureMatrix && !E->insideBeginEnd) MayGiveQ();
    });
}

template <typename T>
void MatrixCall(void (APIENTRY* DriverTable::*function)(const T*), const T* m, bool transposed) {
    const auto call = E->driver.*function;
    if (!call) return;
    call(m);
    if (!E->insideBeginEnd) MatrixEffect(m, transposed);
}

// A coordinate of `size` components (an array's, or one call's).
void CoordinateOf(int size) {
    if (size == 4) MayGiveQ();
}

template <typename... Parameters, typename... Arguments>
void CoordinateCall(void (APIENTRY* DriverTable::*function)(Parameters...), int size,
                    Arguments... arguments) {
    const auto call = E->driver.*function;
    if (!call) return;
    CoordinateOf(size);
    call(arguments...);
}

// ---- the attribute stack: the combiner state is in the texture group, its enables (and the
// texture targets' and fog's, which the emulation tracks) in the enable group too

void CopyEnables(Environment& to, Environment from, bool textures, bool fog) {
    if (textures)
        for (int unit = 0; unit < kMaxTextureUnits; ++unit)
            for (GLenum target : kTextureTargets)
                *TargetEnable(to, target, unit) = *TargetEnable(from, target, unit);
    if (fog) to.fog = from.fog;
}

void PushEffect(GLbitfield mask) {
    if (E->insideBeginEnd) return;
    // Past the driver's depth it refuses (GL_STACK_OVERFLOW) and saves nothing.
    if (E->attributes.size() >= static_cast<std::size_t>(E->maxAttributeDepth)) return;
    E->attributes.push_back({mask, E->state, E->env, E->combinersEnabled, E->activeUnit,
                             E->shaders, E->textureMatrix, {}, E->textures.transfer, E->texEnv});
    std::memcpy(E->attributes.back().boundTextures, E->textures.bound, sizeof E->textures.bound);
}

void PopEffect() {
    if (E->insideBeginEnd || E->attributes.empty()) return; // GL_STACK_UNDERFLOW, the driver's
    const SavedAttributes saved = std::move(E->attributes.back());
    E->attributes.pop_back();
    const bool texture = saved.mask & GL_TEXTURE_BIT, enable = saved.mask & GL_ENABLE_BIT;
    if (texture) {
        E->state = saved.state;
        E->activeUnit = saved.activeUnit;
        const bool shadersOn = E->shaders.enabled;
        E->shaders = saved.shaders;
        E->shaders.enabled = shadersOn;
        std::memcpy(E->textures.bound, saved.boundTextures, sizeof E->textures.bound);
        ++E->textures.bindSerial;
        E->texEnv = saved.texEnv;
    }
    if (texture || enable) {
        E->combinersEnabled = saved.combinersEnabled;
        E->state.perStageConstants = saved.state.perStageConstants;
        E->shaders.enabled = saved.shaders.enabled;
    }
    CopyEnables(E->env, saved.env, texture || enable, enable || (saved.mask & GL_FOG_BIT));
    if (saved.mask & kTransformBit) E->textureMatrix = saved.textureMatrix;
    if (saved.mask & kPixelModeBit) E->textures.transfer = saved.transfer;
    E->keyDirty = true;
    ++E->constantsSerial;
    ++E->stateSerial;
    ++E->envSerial;
    if (!E->combinersEnabled) E->programs.Unbind();
}

void ActiveUnitEffect(GLenum unit) {
    if (E->insideBeginEnd) return;
    const int index = static_cast<int>(unit) - static_cast<int>(GL_TEXTURE0_ARB);
    E->activeUnit = index >= 0 && index < E->env.textureUnits ? index : -1;
}

void ActiveTextureCall(GLenum unit) {
    const auto driverCall = ActiveTextureOf(E->driver);
    if (!driverCall) return;
    driverCall(unit);
    Listed([unit] { ActiveUnitEffect(unit); });
}

// The emulation's side of an enable: its own caps never reach the driver.
void EnableCall(GLenum cap, bool on) {
    const auto driverCall = on ? E->driver.Enable : E->driver.Disable;
    if (E->insideBeginEnd) return driverCall(cap);
    if (!OwnCap(cap)) driverCall(cap);
    if (on && GivesQ(cap)) MayGiveQ();
    if (OwnCap(cap) || cap == GL_FOG || Offered(cap)) Listed([cap, on] { SetCap(cap, on); });
}

} // namespace

bool DriverCanEmulate(const DriverTable& d) {
    bool ok = true;
#define BD_NEEDS(prefix, name) ok = ok && d.name;
#define BD_NEEDS_GLSL(prefix, ret, name, params, requirement) BD_NEEDS(prefix, name)
    BD_COMBINERS_WRAPPED_CORE_FUNCTIONS(BD_NEEDS)
    BD_GLSL_FUNCTIONS(BD_NEEDS_GLSL)
#undef BD_NEEDS_GLSL
#undef BD_NEEDS
    return ok;
}

namespace {

// The setups drawn count on over every emulation a thread starts (the page's panel waits for
// a new one).
std::atomic<unsigned> LastDrawnSerial{0};

// The active unit's texture environment as the driver has it (a desktop context has all of
// GL 1.3's and 1.4's from GLSL's 2.0 on; the ES layer's is GL_MODULATE alone).
void ReadTexEnv(int unit, int units) {
    if (E->es || !E->driver.GetTexEnvfv) return;
    static constexpr GLenum kPnames[] = {
        GL_TEXTURE_ENV_MODE,   GL_TEXTURE_ENV_COLOR,  GL_COMBINE_RGB,        GL_COMBINE_ALPHA,
        GL_RGB_SCALE,          GL_ALPHA_SCALE,        GL_SOURCE0_RGB,        GL_SOURCE0_RGB + 1,
        GL_SOURCE0_RGB + 2,    GL_SOURCE0_ALPHA,      GL_SOURCE0_ALPHA + 1,  GL_SOURCE0_ALPHA + 2,
        GL_OPERAND0_RGB,       GL_OPERAND0_RGB + 1,   GL_OPERAND0_RGB + 2,   GL_OPERAND0_ALPHA,
        GL_OPERAND0_ALPHA + 1, GL_OPERAND0_ALPHA + 2};
    for (GLenum pname : kPnames) {
        GLfloat v[4] = {-1, -1, -1, -1}; // no value any pname takes, should the driver give none
        E->driver.GetTexEnvfv(GL_TEXTURE_ENV, pname, v);
        SetTexEnvParameter(E->texEnv, unit, units, pname, v, true);
    }
}

// What a new context starts from: the extension's initial state, the driver's enables as they
// are, what the context offers. `E` is the new one meanwhile.
void ReadDriverState() {
    // An OpenGL ES context ("OpenGL ES 3.2 Mesa ...") runs the ES layer's programs.
    const char* version = E->driver.GetString
                              ? reinterpret_cast<const char*>(E->driver.GetString(GL_VERSION))
                              : nullptr;
    const bool es = version && std::strncmp(version, "OpenGL ES", 9) == 0;
    E->es = es;
    E->programs.Start(E->driver, es ? ShadingLanguage::GlslEs300 : ShadingLanguage::Glsl110);
    ReadContextOffer(es, version);

    int units = 1;
    GLint active = static_cast<GLint>(GL_TEXTURE0_ARB);
    const auto activeTexture = ActiveTextureOf(E->driver);
    if (activeTexture) {
        GLint max = 0;
        E->driver.GetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &max);
        units = max > 0 ? std::min<int>(max, kMaxTextureUnits) : 4;
        E->driver.GetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    }
    E->env = InitialEnvironment(units);
    E->env.precision = ParsePrecision(std::getenv("BD_COMBINERS_PRECISION"));
    for (int unit = 0; unit < units; ++unit) {
        if (activeTexture) activeTexture(GL_TEXTURE0_ARB + unit);
        for (GLenum target : E->targets)
            *TargetEnable(E->env, target, unit) = E->driver.IsEnabled(target) != GL_FALSE;
        ReadTexEnv(unit, units);
    }
    if (activeTexture) activeTexture(static_cast<GLenum>(active));
    const int activeUnit = active - static_cast<GLint>(GL_TEXTURE0_ARB);
    E->activeUnit = activeUnit >= 0 && activeUnit < units ? activeUnit : -1;
    E->env.fog = E->driver.IsEnabled(GL_FOG) != GL_FALSE;
    GLint matrixMode = static_cast<GLint>(GL_MODELVIEW);
    E->driver.GetIntegerv(kMatrixMode, &matrixMode);
    E->textureMatrix = static_cast<GLenum>(matrixMode) == kTextureMatrix;
    GLint nesting = 0, depth = 0;
    E->driver.GetIntegerv(GL_MAX_LIST_NESTING, &nesting);
    if (nesting > 0) E->maxListNesting = nesting;
    if (E->driver.PushAttrib) E->driver.GetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &depth);
    if (depth > 0) E->maxAttributeDepth = depth;
}

} // namespace

Context* CreateContext(const DriverTable& driver, Context* shareLists) {
    if (!DriverCanEmulate(driver)) return nullptr;
    auto* context = new Context;
    context->driver = driver;
    if (shareLists) {
        context->lists = shareLists->lists;
        context->textures.space = shareLists->textures.space;
    }
    context->drawn.serial = LastDrawnSerial.load();
    Context* const previous = E;
    E = context;
    ReadDriverState();
    E = previous;
    return context;
}

void MakeCurrent(Context* context) {
    E = context;
}

Context* CurrentContext() {
    return E;
}

void DestroyContext(Context* context, bool glCurrent) {
    if (!context) return;
    if (glCurrent) {
        context->programs.Unbind();
        context->programs.Clear();
    }
    unsigned serial = LastDrawnSerial.load();
    while (serial < context->drawn.serial &&
           !LastDrawnSerial.compare_exchange_weak(serial, context->drawn.serial)) {
    }
    if (E == context) E = nullptr;
    delete context;
}

bool Start(const DriverTable& driver) {
    Context* context = CreateContext(driver, nullptr);
    if (!context) return false;
    if (E) {
        context->drawn.serial = std::max(context->drawn.serial, E->drawn.serial);
        DestroyContext(E, true);
    }
    MakeCurrent(context);
    return true;
}

void Stop() {
    DestroyContext(E, true);
}

bool Running() {
    return E != nullptr;
}

void SetPrecision(Precision precision) {
    if (!E || E->env.precision == precision) return;
    E->env.precision = precision;
    E->keyDirty = true;
    ++E->envSerial;
}

GLenum SetTextureShader(int unit, GLenum pname, const GLfloat* params) {
    if (!E || E->insideBeginEnd) return GL_INVALID_OPERATION;
    if (pname == GL_TEXTURE_SHADER_NV) {
        E->shaders.enabled = params[0] != 0;
    } else if (const GLenum error =
                   SetShaderParameter(E->shaders, unit, E->env.textureUnits, pname, params, true)) {
        return error; // and nothing changed
    }
    E->keyDirty = true;
    ++E->stateSerial;
    ++E->constantsSerial;
    return GL_NO_ERROR;
}

std::vector<const char*> OfferedExtensions(const Context* context) {
    const bool shaders = context && !context->driverShaders;
    return {std::begin(kExtensionNames) + (shaders ? 0 : kTextureShaderExtensions),
            std::end(kExtensionNames)};
}

void* GetEntryPoint(const char* name) {
    if (!name) return nullptr;
    for (const NamedEntry& e : EntryPoints)
        if (std::strcmp(e.name, name) == 0) return e.address;
    return nullptr;
}

// Between Begin and End the wrappers hand every call to the driver as it is: the driver refuses
// it (GL_INVALID_OPERATION) and nothing is tracked.

void APIENTRY Enable(GLenum cap) {
    EnableCall(cap, true);
}

void APIENTRY Disable(GLenum cap) {
    EnableCall(cap, false);
}

GLboolean APIENTRY IsEnabled(GLenum cap) {
    if (OwnCap(cap) && !E->insideBeginEnd) return *OwnCapFlag(cap) ? GL_TRUE : GL_FALSE;
    return E->driver.IsEnabled(cap);
}

void APIENTRY GetIntegerv(GLenum pname, GLint* params) {
    GLfloat v[4];
    int count;
    if (E->insideBeginEnd || !OwnState(pname, v, count)) {
        E->driver.GetIntegerv(pname, params);
        return;
    }
    const bool color = pname == GL_CONSTANT_COLOR0_NV || pname == GL_CONSTANT_COLOR1_NV;
    const bool real = TransferIndex(pname) >= 0; // a scale or bias: to the nearest
    for (int i = 0; i < count; ++i)
        params[i] = color  ? ColorToInt(v[i])
                    : real ? static_cast<GLint>(std::lround(v[i]))
                           : static_cast<GLint>(v[i]);
}

void APIENTRY GetFloatv(GLenum pname, GLfloat* params) {
    GLfloat v[4];
    int count;
    if (E->insideBeginEnd || !OwnState(pname, v, count)) {
        E->driver.GetFloatv(pname, params);
        return;
    }
    std::copy(v, v + count, params);
}

void APIENTRY GetBooleanv(GLenum pname, GLboolean* params) {
    GLfloat v[4];
    int count;
    if (E->insideBeginEnd || !OwnState(pname, v, count)) {
        E->driver.GetBooleanv(pname, params);
        return;
    }
    for (int i = 0; i < count; ++i)
        params[i] = v[i] != 0.0f ? GL_TRUE : GL_FALSE;
}

GLenum APIENTRY GetError() {
    if (E->pendingError != GL_NO_ERROR && !E->insideBeginEnd) {
        const GLenum error = E->pendingError;
        E->pendingError = GL_NO_ERROR;
        return error;
    }
    return E->driver.GetError();
}

void APIENTRY Begin(GLenum mode) {
    // Compiled, the program is chosen where the list is executed: between its driver parts.
    if (E->compiling && !E->insideBeginEnd)
        BetweenParts([mode] { BeginEffect(mode); });
    else
        BeginEffect(mode);
    E->driver.Begin(mode);
}

void APIENTRY End() {
    Listed([] { E->insideBeginEnd = false; });
    E->driver.End();
}

// ---- the texture environment: GL_TEXTURE_SHADER_NV's target is the emulation's, every other
// the driver's

namespace {

// glTexEnv on the texture shaders with the values as floats (`count` of them, at most four).
void SetShaderCall(GLenum pname, std::array<GLfloat, 4> v, bool vector) {
    Listed([=] {
        if (RefusedInsideBeginEnd()) return;
        const TextureShaderState before = E->shaders;
        const GLenum error = SetShaderParameter(E->shaders, E->activeUnit, E->env.textureUnits,
                                                pname, v.data(), vector);
        Record(error);
        if (!(E->shaders == before)) {
            E->keyDirty = true;
            ++E->stateSerial;
            ++E->constantsSerial;
        }
    });
}

// glTexEnv on GL_TEXTURE_ENV after the driver took it: the emulation keeps what the driver
// accepted, for the programs that feed the environment from the stages. It matters to the
// program only while the texture shaders are on and the combiners off.
void TexEnvEffect(GLenum pname, std::array<GLfloat, 4> v, bool vector) {
    // The ES layer's environment takes GL_MODULATE alone and refuses the rest.
    if (E->es && !(pname == GL_TEXTURE_ENV_MODE && v[0] == static_cast<GLfloat>(GL_MODULATE)))
        return;
    Listed([=] {
        if (E->insideBeginEnd || E->activeUnit < 0) return;
        const TexEnvUnit before = E->texEnv.unit[E->activeUnit];
        if (!SetTexEnvParameter(E->texEnv, E->activeUnit, E->env.textureUnits, pname, v.data(),
                                vector))
            return;
        if (E->texEnv.unit[E->activeUnit] == before) return;
        if (pname == GL_TEXTURE_ENV_COLOR)
            ++E->constantsSerial;
        else if (E->shaders.enabled && !E->combinersEnabled)
            E->keyDirty = true;
    });
}

// The values of a glTexEnv call as floats: one for the scalar forms, as many as the pname takes
// for the vector ones.
template <typename T>
std::array<GLfloat, 4> TexEnvFloats(GLenum pname, const T* params, bool vector) {
    std::array<GLfloat, 4> v{};
    if (!params) return v;
    const int count = vector ? std::min(TexEnvParameterCount(pname), 4) : 1;
    for (int i = 0; i < count; ++i) {
        // An integer colour maps its range onto -1 ... 1, as GL's integer colours do.
        if constexpr (std::is_integral_v<T>)
            v[i] = pname == GL_TEXTURE_ENV_COLOR ? static_cast<GLfloat>(params[i] / 2147483647.0)
                                                 : static_cast<GLfloat>(params[i]);
        else
            v[i] = static_cast<GLfloat>(params[i]);
    }
    return v;
}

template <typename T> std::array<GLfloat, 4> AsFloats(const T* params, GLenum pname) {
    std::array<GLfloat, 4> v{};
    const int count = std::max(ShaderParameterCount(pname), 1);
    if (params)
        for (int i = 0; i < std::min(count, 4); ++i)
            v[i] = static_cast<GLfloat>(params[i]);
    return v;
}

// glGetTexEnv on the texture shaders: enumerants exactly, other values as GL turns a float
// into an integer, to the nearest.
template <typename T> void GetShaderCall(GLenum pname, T* params) {
    if (RefusedInsideBeginEnd()) return;
    GLfloat v[4];
    int count = 0;
    if (E->activeUnit < 0) return Record(GL_INVALID_OPERATION);
    RefreshShaderTextures();
    const unsigned consistent =
        ConsistentStages(E->shaders, E->env.textureUnits, E->shaderTextures);
    if (!GetShaderParameter(E->shaders, E->activeUnit, consistent, pname, v, count))
        return Record(GL_INVALID_ENUM);
    for (int i = 0; i < count; ++i) {
        if constexpr (std::is_integral_v<T>)
            params[i] = ShaderParameterIsEnum(pname) ? static_cast<T>(static_cast<GLenum>(v[i]))
                                                     : static_cast<T>(std::lround(v[i]));
        else
            params[i] = v[i];
    }
}

} // namespace

void APIENTRY TexEnvi(GLenum target, GLenum pname, GLint param) {
    if (target != GL_TEXTURE_SHADER_NV || E->driverShaders) {
        if (!E->driver.TexEnvi) return;
        E->driver.TexEnvi(target, pname, param);
        if (target == GL_TEXTURE_ENV && !E->insideBeginEnd)
            TexEnvEffect(pname, TexEnvFloats(pname, &param, false), false);
        return;
    }
    SetShaderCall(pname, AsFloats(&param, GL_SHADER_OPERATION_NV), false);
}
void APIENTRY TexEnvf(GLenum target, GLenum pname, GLfloat param) {
    if (target != GL_TEXTURE_SHADER_NV || E->driverShaders) {
        if (!E->driver.TexEnvf) return;
        E->driver.TexEnvf(target, pname, param);
        if (target == GL_TEXTURE_ENV && !E->insideBeginEnd)
            TexEnvEffect(pname, TexEnvFloats(pname, &param, false), false);
        return;
    }
    SetShaderCall(pname, AsFloats(&param, GL_SHADER_OPERATION_NV), false);
}
void APIENTRY TexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
    if (target != GL_TEXTURE_SHADER_NV || E->driverShaders) {
        if (!E->driver.TexEnvfv) return;
        E->driver.TexEnvfv(target, pname, params);
        if (target == GL_TEXTURE_ENV && !E->insideBeginEnd)
            TexEnvEffect(pname, TexEnvFloats(pname, params, true), true);
        return;
    }
    SetShaderCall(pname, AsFloats(params, pname), true);
}
void APIENTRY TexEnviv(GLenum target, GLenum pname, const GLint* params) {
    if (target != GL_TEXTURE_SHADER_NV || E->driverShaders) {
        if (!E->driver.TexEnviv) return;
        E->driver.TexEnviv(target, pname, params);
        if (target == GL_TEXTURE_ENV && !E->insideBeginEnd)
            TexEnvEffect(pname, TexEnvFloats(pname, params, true), true);
        return;
    }
    SetShaderCall(pname, AsFloats(params, pname), true);
}
void APIENTRY GetTexEnvfv(GLenum target, GLenum pname, GLfloat* params) {
    if (target != GL_TEXTURE_SHADER_NV || E->driverShaders) {
        if (E->driver.GetTexEnvfv) E->driver.GetTexEnvfv(target, pname, params);
        return;
    }
    GetShaderCall(pname, params);
}
void APIENTRY GetTexEnviv(GLenum target, GLenum pname, GLint* params) {
    if (target != GL_TEXTURE_SHADER_NV || E->driverShaders) {
        if (E->driver.GetTexEnviv) E->driver.GetTexEnviv(target, pname, params);
        return;
    }
    GetShaderCall(pname, params);
}

void APIENTRY ActiveTextureARB(GLenum unit) {
    ActiveTextureCall(unit);
}

void APIENTRY ActiveTexture(GLenum unit) {
    ActiveTextureCall(unit);
}

void APIENTRY DrawArrays(GLenum mode, GLint first, GLsizei count) {
    Draw(&DriverTable::DrawArrays, mode, first, count);
}
void APIENTRY DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    Draw(&DriverTable::DrawElements, mode, count, type, indices);
}
void APIENTRY DrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                const GLvoid* indices) {
    Draw(&DriverTable::DrawRangeElements, mode, start, end, count, type, indices);
}
void APIENTRY MultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count,
                              GLsizei drawcount) {
    Draw(&DriverTable::MultiDrawArrays, mode, first, count, drawcount);
}
void APIENTRY MultiDrawElements(GLenum mode, const GLsizei* count, GLenum type,
                                const GLvoid* const* indices, GLsizei drawcount) {
    Draw(&DriverTable::MultiDrawElements, mode, count, type, indices, drawcount);
}
void APIENTRY EvalMesh1(GLenum mode, GLint i1, GLint i2) {
    Draw(&DriverTable::EvalMesh1, mode, i1, i2);
}
void APIENTRY EvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
    Draw(&DriverTable::EvalMesh2, mode, i1, i2, j1, j2);
}
void APIENTRY DrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
    Draw(&DriverTable::DrawArraysInstanced, mode, first, count, instances);
}
void APIENTRY DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices,
                                    GLsizei instances) {
    Draw(&DriverTable::DrawElementsInstanced, mode, count, type, indices, instances);
}
void APIENTRY DrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices,
                                     GLint baseVertex) {
    Draw(&DriverTable::DrawElementsBaseVertex, mode, count, type, indices, baseVertex);
}
void APIENTRY DrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count,
                                          GLenum type, const GLvoid* indices, GLint baseVertex) {
    Draw(&DriverTable::DrawRangeElementsBaseVertex, mode, start, end, count, type, indices,
         baseVertex);
}
void APIENTRY DrawElementsInstancedBaseVertex(GLenum mode, GLsizei count, GLenum type,
                                              const GLvoid* indices, GLsizei instances,
                                              GLint baseVertex) {
    Draw(&DriverTable::DrawElementsInstancedBaseVertex, mode, count, type, indices, instances,
         baseVertex);
}
void APIENTRY MultiDrawElementsBaseVertex(GLenum mode, const GLsizei* count, GLenum type,
                                          const GLvoid* const* indices, GLsizei drawcount,
                                          const GLint* baseVertex) {
    Draw(&DriverTable::MultiDrawElementsBaseVertex, mode, count, type, indices, drawcount,
         baseVertex);
}
void APIENTRY DrawArraysInstancedBaseInstance(GLenum mode, GLint first, GLsizei count,
                                              GLsizei instances, GLuint baseInstance) {
    Draw(&DriverTable::DrawArraysInstancedBaseInstance, mode, first, count, instances,
         baseInstance);
}
void APIENTRY DrawElementsInstancedBaseInstance(GLenum mode, GLsizei count, GLenum type,
                                                const GLvoid* indices, GLsizei instances,
                                                GLuint baseInstance) {
    Draw(&DriverTable::DrawElementsInstancedBaseInstance, mode, count, type, indices, instances,
         baseInstance);
}
void APIENTRY DrawElementsInstancedBaseVertexBaseInstance(GLenum mode, GLsizei count, GLenum type,
                                                          const GLvoid* indices, GLsizei instances,
                                                          GLint baseVertex, GLuint baseInstance) {
    Draw(&DriverTable::DrawElementsInstancedBaseVertexBaseInstance, mode, count, type, indices,
         instances, baseVertex, baseInstance);
}

void APIENTRY Rectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
    Draw(&DriverTable::Rectf, x1, y1, x2, y2);
}
void APIENTRY Rectd(GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2) {
    Draw(&DriverTable::Rectd, x1, y1, x2, y2);
}
void APIENTRY Recti(GLint x1, GLint y1, GLint x2, GLint y2) {
    Draw(&DriverTable::Recti, x1, y1, x2, y2);
}
void APIENTRY Rects(GLshort x1, GLshort y1, GLshort x2, GLshort y2) {
    Draw(&DriverTable::Rects, x1, y1, x2, y2);
}
void APIENTRY Rectfv(const GLfloat* v1, const GLfloat* v2) {
    Draw(&DriverTable::Rectfv, v1, v2);
}
void APIENTRY Rectdv(const GLdouble* v1, const GLdouble* v2) {
    Draw(&DriverTable::Rectdv, v1, v2);
}
void APIENTRY Rectiv(const GLint* v1, const GLint* v2) {
    Draw(&DriverTable::Rectiv, v1, v2);
}
void APIENTRY Rectsv(const GLshort* v1, const GLshort* v2) {
    Draw(&DriverTable::Rectsv, v1, v2);
}

void APIENTRY DrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type,
                         const GLvoid* pixels) {
    Draw(&DriverTable::DrawPixels, width, height, format, type, pixels);
}
void APIENTRY Bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                     GLfloat ymove, const GLubyte* bitmap) {
    Draw(&DriverTable::Bitmap, width, height, xorig, yorig, xmove, ymove, bitmap);
}
void APIENTRY CopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
    Draw(&DriverTable::CopyPixels, x, y, width, height, type);
}

void APIENTRY PushAttrib(GLbitfield mask) {
    if (!E->driver.PushAttrib) return;
    E->driver.PushAttrib(mask);
    if (E->insideBeginEnd) return; // refused
    Listed([mask] { PushEffect(mask); });
}

void APIENTRY PopAttrib() {
    if (!E->driver.PopAttrib) return;
    E->driver.PopAttrib();
    if (E->insideBeginEnd) return; // refused
    Listed([] { PopEffect(); });
}

void APIENTRY MatrixMode(GLenum mode) {
    E->driver.MatrixMode(mode);
    // Another mode the driver refuses leaves the one before (as does the driver).
    const bool known = mode == GL_MODELVIEW || mode == GL_PROJECTION || mode == kTextureMatrix ||
                       mode == kColorMatrix;
    if (E->insideBeginEnd || !known) return;
    Listed([mode] {
        if (!E->insideBeginEnd) E->textureMatrix = mode == kTextureMatrix;
    });
}

void APIENTRY TexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
    CoordinateCall(&DriverTable::TexCoord4f, 4, s, t, r, q);
}
void APIENTRY TexCoord4d(GLdouble s, GLdouble t, GLdouble r, GLdouble q) {
    CoordinateCall(&DriverTable::TexCoord4d, 4, s, t, r, q);
}
void APIENTRY TexCoord4i(GLint s, GLint t, GLint r, GLint q) {
    CoordinateCall(&DriverTable::TexCoord4i, 4, s, t, r, q);
}
void APIENTRY TexCoord4s(GLshort s, GLshort t, GLshort r, GLshort q) {
    CoordinateCall(&DriverTable::TexCoord4s, 4, s, t, r, q);
}
void APIENTRY TexCoord4fv(const GLfloat* v) {
    CoordinateCall(&DriverTable::TexCoord4fv, 4, v);
}
void APIENTRY TexCoord4dv(const GLdouble* v) {
    CoordinateCall(&DriverTable::TexCoord4dv, 4, v);
}
void APIENTRY TexCoord4iv(const GLint* v) {
    CoordinateCall(&DriverTable::TexCoord4iv, 4, v);
}
void APIENTRY TexCoord4sv(const GLshort* v) {
    CoordinateCall(&DriverTable::TexCoord4sv, 4, v);
}
void APIENTRY MultiTexCoord4f(GLenum unit, GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
    CoordinateCall(&DriverTable::MultiTexCoord4f, 4, unit, s, t, r, q);
}
void APIENTRY MultiTexCoord4d(GLenum unit, GLdouble s, GLdouble t, GLdouble r, GLdouble q) {
    CoordinateCall(&DriverTable::MultiTexCoord4d, 4, unit, s, t, r, q);
}
void APIENTRY MultiTexCoord4i(GLenum unit, GLint s, GLint t, GLint r, GLint q) {
    CoordinateCall(&DriverTable::MultiTexCoord4i, 4, unit, s, t, r, q);
}
void APIENTRY MultiTexCoord4s(GLenum unit, GLshort s, GLshort t, GLshort r, GLshort q) {
    CoordinateCall(&DriverTable::MultiTexCoord4s, 4, unit, s, t, r, q);
}
void APIENTRY MultiTexCoord4fv(GLenum unit, const GLfloat* v) {
    CoordinateCall(&DriverTable::MultiTexCoord4fv, 4, unit, v);
}
void APIENTRY MultiTexCoord4dv(GLenum unit, const GLdouble* v) {
    CoordinateCall(&DriverTable::MultiTexCoord4dv, 4, unit, v);
}
void APIENTRY MultiTexCoord4iv(GLenum unit, const GLint* v) {
    CoordinateCall(&DriverTable::MultiTexCoord4iv, 4, unit, v);
}
void APIENTRY MultiTexCoord4sv(GLenum unit, const GLshort* v) {
    CoordinateCall(&DriverTable::MultiTexCoord4sv, 4, unit, v);
}

// Arrays are client state: the pointer calls are never compiled into a list.
void APIENTRY TexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
    CoordinateCall(&DriverTable::TexCoordPointer, size, size, type, stride, pointer);
}
void APIENTRY TexCoordPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count,
                                 const GLvoid* pointer) {
    CoordinateCall(&DriverTable::TexCoordPointerEXT, size, size, type, stride, count, pointer);
}
void APIENTRY InterleavedArrays(GLenum format, GLsizei stride, const GLvoid* pointer) {
    // GL_T4F_V4F and GL_T4F_C4F_N3F_V4F
    const int size = format == 0x2A28 || format == 0x2A2D ? 4 : 2;
    CoordinateCall(&DriverTable::InterleavedArrays, size, format, stride, pointer);
}

void APIENTRY LoadMatrixf(const GLfloat* m) {
    MatrixCall(&DriverTable::LoadMatrixf, m, false);
}
void APIENTRY LoadMatrixd(const GLdouble* m) {
    MatrixCall(&DriverTable::LoadMatrixd, m, false);
}
void APIENTRY MultMatrixf(const GLfloat* m) {
    MatrixCall(&DriverTable::MultMatrixf, m, false);
}
void APIENTRY MultMatrixd(const GLdouble* m) {
    MatrixCall(&DriverTable::MultMatrixd, m, false);
}
void APIENTRY LoadTransposeMatrixf(const GLfloat* m) {
    MatrixCall(&DriverTable::LoadTransposeMatrixf, m, true);
}
void APIENTRY LoadTransposeMatrixd(const GLdouble* m) {
    MatrixCall(&DriverTable::LoadTransposeMatrixd, m, true);
}
void APIENTRY MultTransposeMatrixf(const GLfloat* m) {
    MatrixCall(&DriverTable::MultTransposeMatrixf, m, true);
}
void APIENTRY MultTransposeMatrixd(const GLdouble* m) {
    MatrixCall(&DriverTable::MultTransposeMatrixd, m, true);
}
void APIENTRY Frustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    if (!E->driver.Frustum) return;
    E->driver.Frustum(l, r, b, t, n, f);
    // Its last row is 0 0 -1 0; one the driver refuses changes nothing.
    const bool valid = n > 0 && f > 0 && l != r && b != t && n != f;
    const GLdouble m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
    if (valid && !E->insideBeginEnd) MatrixEffect(m, false);
}

unsigned ProgramsCompiled() {
    return ProgramsCompiled(E);
}

unsigned ProgramsCompiled(const Context* context) {
    return context ? context->programs.Compiled() : 0;
}

std::size_t ProgramsCached() {
    return E ? E->programs.Size() : 0;
}

// Without an emulation current, what a new one would start from.
const CombinerState& CurrentState() {
    static const CombinerState initial = InitialState();
    return E ? E->state : initial;
}
const TextureShaderState& CurrentTextureShaders() {
    static const TextureShaderState initial = InitialTextureShaderState();
    return E ? E->shaders : initial;
}
const TextureEnvironment& CurrentTextureEnvironment() {
    static const TextureEnvironment initial = InitialTextureEnvironment();
    return E ? E->texEnv : initial;
}
const Environment& CurrentEnvironment() {
    static const Environment initial = InitialEnvironment(1);
    return E ? E->env : initial;
}
const DrawnSetup& LastDrawn() {
    static const DrawnSetup none;
    return E ? E->drawn : none;
}

} // namespace combiners
