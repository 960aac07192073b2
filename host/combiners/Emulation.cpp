#include "host/combiners/Emulation.h"

#include "host/combiners/ProgramCache.h"
#include "host/combiners/State.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace combiners {

namespace {

// Everything the emulation holds between calls; Start begins from a fresh one.
struct Emulation {
    DriverTable driver{};
    bool started = false;

    CombinerState state = InitialState();
    Environment env = InitialEnvironment(4);
    bool combinersEnabled = false;
    GLenum pendingError = GL_NO_ERROR;
    int activeUnit = 0;          // -1 while a unit beyond the emulated ones is active
    bool insideBeginEnd = false; // between a Begin the driver took and its End

    // The program for the state as of the last Begin stays valid until something it depends
    // on changes; re-issuing the same values leaves it alone.
    bool keyDirty = true;
    unsigned constantsSerial = 1;
    ProgramCache programs;

    // Counts changes of the combiner state, so a draw can tell cheaply whether the setup it
    // shows is still the one it copied.
    unsigned stateSerial = 1;
    unsigned drawnStateSerial = 0;
    DrawnSetup drawn;
};

Emulation E;

void Record(GLenum error) {
    if (error != GL_NO_ERROR && E.pendingError == GL_NO_ERROR) E.pendingError = error;
}

// Between Begin and End every combiner call is GL_INVALID_OPERATION and changes nothing.
bool RefusedInsideBeginEnd() {
    if (E.insideBeginEnd) Record(GL_INVALID_OPERATION);
    return E.insideBeginEnd;
}

// Applies one setter to the part of the state it may touch (null when its arguments name no
// part): an error leaves everything as it was; a changed value marks the program stale.
template <typename T, typename F> void Change(T* part, F set) {
    if (RefusedInsideBeginEnd()) return;
    const T before = part ? *part : T{};
    const GLenum error = set(E.state);
    if (error != GL_NO_ERROR) {
        Record(error);
        return;
    }
    if (part && !(*part == before)) {
        E.keyDirty = true;
        ++E.stateSerial;
    }
}

Portion* PortionOf(GLenum stage, GLenum portion) {
    const int s = StageIndex(stage), p = PortionIndex(portion);
    if (s < 0 || p < 0) return nullptr;
    return p == 0 ? &E.state.stage[s].rgb : &E.state.stage[s].alpha;
}

template <typename F> void ChangeParameter(F set) {
    if (RefusedInsideBeginEnd()) return;
    const CombinerState& st = E.state;
    GLfloat colors[2][4];
    std::memcpy(colors, st.constantColor, sizeof colors);
    const GLint stages = st.numGeneralCombiners;
    const bool clamp = st.colorSumClamp;
    const GLenum error = set(E.state);
    if (error != GL_NO_ERROR) {
        Record(error);
        return;
    }
    const bool colorsChanged = std::memcmp(colors, st.constantColor, sizeof colors) != 0;
    if (colorsChanged) ++E.constantsSerial;
    if (stages != st.numGeneralCombiners || clamp != st.colorSumClamp) E.keyDirty = true;
    if (colorsChanged || stages != st.numGeneralCombiners || clamp != st.colorSumClamp)
        ++E.stateSerial;
}

GLenum QueryFogMode() {
    GLint mode = static_cast<GLint>(GL_EXP);
    E.driver.GetIntegerv(GL_FOG_MODE, &mode);
    return static_cast<GLenum>(mode);
}

// At Begin with the combiners enabled: the program for the current state, bound, with the
// current constants.
void SelectProgram() {
    // glFog goes to the driver untracked: a program that reads the fog mode asks for it.
    const CachedProgram* current = E.programs.Current();
    if (!E.keyDirty && current && current->readsFogMode && QueryFogMode() != E.env.fogMode)
        E.keyDirty = true;
    if (E.keyDirty || !current) {
        if (E.env.fog) E.env.fogMode = QueryFogMode();
        E.programs.Select(MakeProgramKey(E.state, E.env));
        E.keyDirty = false;
    }
    E.programs.Bind(E.state.constantColor, E.constantsSerial);
}

// At Begin: the setup drawn with, copied when it is not the one copied last.
void NoteDrawn() {
    const bool on = E.combinersEnabled;
    const CachedProgram* program = on ? E.programs.Current() : nullptr;
    DrawnSetup& d = E.drawn;
    if (d.combiners == on && d.program == program && E.drawnStateSerial == E.stateSerial &&
        d.env == E.env)
        return;
    d.combiners = on;
    d.state = E.state;
    d.env = E.env;
    d.program = program;
    const ProgramKey* key = on ? E.programs.CurrentKey() : nullptr;
    d.key = key ? *key : ProgramKey{};
    d.fromCache = on && E.programs.FoundLast();
    E.drawnStateSerial = E.stateSerial;
    ++d.serial;
}

// Tracks the fixed-function enables the combiners read; true when `cap` is one of them.
bool TrackEnable(GLenum cap, bool on) {
    bool* flag = nullptr;
    if (cap == GL_TEXTURE_2D && E.activeUnit >= 0) flag = &E.env.texture2D[E.activeUnit];
    if (cap == GL_FOG) flag = &E.env.fog;
    if (!flag) return false;
    if (*flag != on) E.keyDirty = true;
    *flag = on;
    return true;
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
        out[0] = E.combinersEnabled ? 1.0f : 0.0f;
        return true;
    case GL_MAX_GENERAL_COMBINERS_NV:
        out[0] = static_cast<GLfloat>(kMaxGeneralCombiners);
        return true;
    case GL_NUM_GENERAL_COMBINERS_NV:
        out[0] = static_cast<GLfloat>(E.state.numGeneralCombiners);
        return true;
    case GL_COLOR_SUM_CLAMP_NV:
        out[0] = E.state.colorSumClamp ? 1.0f : 0.0f;
        return true;
    case GL_CONSTANT_COLOR0_NV:
    case GL_CONSTANT_COLOR1_NV:
        count = 4;
        std::memcpy(out, E.state.constantColor[pname == GL_CONSTANT_COLOR1_NV ? 1 : 0],
                    4 * sizeof(GLfloat));
        return true;
    default:
        return false;
    }
}

// ---- the extension's entry points

void APIENTRY CombinerParameterfvNV(GLenum pname, const GLfloat* params) {
    ChangeParameter([&](CombinerState& s) { return SetParameterf(s, pname, params, true); });
}
void APIENTRY CombinerParameterfNV(GLenum pname, GLfloat param) {
    ChangeParameter([&](CombinerState& s) { return SetParameterf(s, pname, &param, false); });
}
void APIENTRY CombinerParameterivNV(GLenum pname, const GLint* params) {
    ChangeParameter([&](CombinerState& s) { return SetParameteri(s, pname, params, true); });
}
void APIENTRY CombinerParameteriNV(GLenum pname, GLint param) {
    ChangeParameter([&](CombinerState& s) { return SetParameteri(s, pname, &param, false); });
}

void APIENTRY CombinerInputNV(GLenum stage, GLenum portion, GLenum variable, GLenum input,
                              GLenum mapping, GLenum componentUsage) {
    Portion* p = PortionOf(stage, portion);
    const int v = GeneralVariableIndex(variable);
    Change(p && v >= 0 ? &p->variable[v] : nullptr, [&](CombinerState& s) {
        return SetGeneralInput(s, E.env.textureUnits, stage, portion, variable, input, mapping,
                               componentUsage);
    });
}

void APIENTRY CombinerOutputNV(GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput,
                               GLenum sumOutput, GLenum scale, GLenum bias, GLboolean abDotProduct,
                               GLboolean cdDotProduct, GLboolean muxSum) {
    Portion* p = PortionOf(stage, portion);
    Change(p ? &p->output : nullptr, [&](CombinerState& s) {
        return SetGeneralOutput(s, E.env.textureUnits, stage, portion, abOutput, cdOutput,
                                sumOutput, scale, bias, abDotProduct, cdDotProduct, muxSum);
    });
}

void APIENTRY FinalCombinerInputNV(GLenum variable, GLenum input, GLenum mapping,
                                   GLenum componentUsage) {
    const int v = FinalVariableIndex(variable);
    Change(v >= 0 ? &E.state.final[v] : nullptr, [&](CombinerState& s) {
        return SetFinalInput(s, E.env.textureUnits, variable, input, mapping, componentUsage);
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
    const Portion& port = p == 0 ? E.state.stage[s].rgb : E.state.stage[s].alpha;
    return InputParameter(port.variable[v], pname, value);
}

bool OutputParameter(GLenum stage, GLenum portion, GLenum pname, GLint& value) {
    const int s = StageIndex(stage), p = PortionIndex(portion);
    if (s < 0 || p < 0) return false;
    const OutputSetting& o = (p == 0 ? E.state.stage[s].rgb : E.state.stage[s].alpha).output;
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
    return v >= 0 && InputParameter(E.state.final[v], pname, value);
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

struct NamedEntry {
    const char* name;
    void* address;
};

// Every name of the extension, each answered by the function of that name above, which must
// have the extension's signature.
const NamedEntry EntryPoints[] = {
#define BD_ENTRY(prefix, ret, name, params, requirement)                                           \
    {#prefix #name,                                                                                \
     reinterpret_cast<void*>(static_cast<decltype(glapi::RegisterCombiners::name)>(&name))},
    BD_NV_REGISTER_COMBINERS_FUNCTIONS(BD_ENTRY)
#undef BD_ENTRY
};

} // namespace

bool DriverCanEmulate(const DriverTable& d) {
    bool ok = true;
#define BD_NEEDS(prefix, name) ok = ok && d.name;
#define BD_NEEDS_GLSL(prefix, ret, name, params, requirement) BD_NEEDS(prefix, name)
    BD_COMBINERS_WRAPPED_FUNCTIONS(BD_NEEDS)
    BD_GLSL_FUNCTIONS(BD_NEEDS_GLSL)
#undef BD_NEEDS_GLSL
#undef BD_NEEDS
    return ok;
}

bool Start(const DriverTable& driver) {
    if (!DriverCanEmulate(driver)) return false;
    if (E.started) Stop();
    const unsigned drawnSerial = E.drawn.serial; // counts on over every start
    E = Emulation{};
    E.drawn.serial = drawnSerial;
    E.driver = driver;
    // An OpenGL ES context ("OpenGL ES 3.2 Mesa ...") runs the ES layer's programs.
    const GLubyte* version = E.driver.GetString ? E.driver.GetString(GL_VERSION) : nullptr;
    const bool es =
        version && std::strncmp(reinterpret_cast<const char*>(version), "OpenGL ES", 9) == 0;
    E.programs.Start(E.driver, es ? ShadingLanguage::GlslEs300 : ShadingLanguage::Glsl110);

    int units = 1;
    GLint active = static_cast<GLint>(GL_TEXTURE0_ARB);
    if (E.driver.ActiveTextureARB) {
        GLint max = 0;
        E.driver.GetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &max);
        units = max > 0 ? std::min<int>(max, kMaxTextureUnits) : 4;
        E.driver.GetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    }
    E.env = InitialEnvironment(units);
    for (int unit = 0; unit < units; ++unit) {
        if (E.driver.ActiveTextureARB) E.driver.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        E.env.texture2D[unit] = E.driver.IsEnabled(GL_TEXTURE_2D) != GL_FALSE;
    }
    if (E.driver.ActiveTextureARB) E.driver.ActiveTextureARB(static_cast<GLenum>(active));
    const int activeUnit = active - static_cast<GLint>(GL_TEXTURE0_ARB);
    E.activeUnit = activeUnit >= 0 && activeUnit < units ? activeUnit : -1;
    E.env.fog = E.driver.IsEnabled(GL_FOG) != GL_FALSE;
    E.started = true;
    return true;
}

void Stop() {
    if (!E.started) return;
    E.programs.Unbind();
    E.programs.Clear();
    E.drawn.program = nullptr;
    E.keyDirty = true;
    E.started = false;
}

bool Running() {
    return E.started;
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
    if (E.insideBeginEnd) return E.driver.Enable(cap);
    if (cap == GL_REGISTER_COMBINERS_NV) {
        E.combinersEnabled = true;
        return;
    }
    TrackEnable(cap, true);
    E.driver.Enable(cap);
}

void APIENTRY Disable(GLenum cap) {
    if (E.insideBeginEnd) return E.driver.Disable(cap);
    if (cap == GL_REGISTER_COMBINERS_NV) {
        E.combinersEnabled = false;
        E.programs.Unbind();
        return;
    }
    TrackEnable(cap, false);
    E.driver.Disable(cap);
}

GLboolean APIENTRY IsEnabled(GLenum cap) {
    if (cap == GL_REGISTER_COMBINERS_NV && !E.insideBeginEnd)
        return E.combinersEnabled ? GL_TRUE : GL_FALSE;
    return E.driver.IsEnabled(cap);
}

void APIENTRY GetIntegerv(GLenum pname, GLint* params) {
    GLfloat v[4];
    int count;
    if (E.insideBeginEnd || !OwnState(pname, v, count)) {
        E.driver.GetIntegerv(pname, params);
        return;
    }
    for (int i = 0; i < count; ++i)
        params[i] = count == 4 ? ColorToInt(v[i]) : static_cast<GLint>(v[i]);
}

void APIENTRY GetFloatv(GLenum pname, GLfloat* params) {
    GLfloat v[4];
    int count;
    if (E.insideBeginEnd || !OwnState(pname, v, count)) {
        E.driver.GetFloatv(pname, params);
        return;
    }
    std::copy(v, v + count, params);
}

void APIENTRY GetBooleanv(GLenum pname, GLboolean* params) {
    GLfloat v[4];
    int count;
    if (E.insideBeginEnd || !OwnState(pname, v, count)) {
        E.driver.GetBooleanv(pname, params);
        return;
    }
    for (int i = 0; i < count; ++i)
        params[i] = v[i] != 0.0f ? GL_TRUE : GL_FALSE;
}

GLenum APIENTRY GetError() {
    if (E.pendingError != GL_NO_ERROR && !E.insideBeginEnd) {
        const GLenum error = E.pendingError;
        E.pendingError = GL_NO_ERROR;
        return error;
    }
    return E.driver.GetError();
}

void APIENTRY Begin(GLenum mode) {
    if (E.insideBeginEnd) return E.driver.Begin(mode);
    if (E.combinersEnabled)
        SelectProgram();
    else
        E.programs.Unbind();
    NoteDrawn();
    E.driver.Begin(mode);
    E.insideBeginEnd = mode <= GL_POLYGON; // any other mode is refused (GL_INVALID_ENUM)
}

void APIENTRY End() {
    E.insideBeginEnd = false;
    E.driver.End();
}

void APIENTRY ActiveTextureARB(GLenum unit) {
    if (!E.driver.ActiveTextureARB) return;
    E.driver.ActiveTextureARB(unit);
    if (E.insideBeginEnd) return;
    const int index = static_cast<int>(unit) - static_cast<int>(GL_TEXTURE0_ARB);
    E.activeUnit = index >= 0 && index < E.env.textureUnits ? index : -1;
}

unsigned ProgramsCompiled() {
    return E.programs.Compiled();
}

std::size_t ProgramsCached() {
    return E.programs.Size();
}

const CombinerState& CurrentState() {
    return E.state;
}
const Environment& CurrentEnvironment() {
    return E.env;
}
const DrawnSetup& LastDrawn() {
    return E.drawn;
}

} // namespace combiners
