#include "host/combiners/Emulation.h"

#include "host/combiners/Program.h"
#include "host/combiners/State.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace combiners {

namespace {

struct CachedProgram {
    GLuint program; // 0 when it failed to build: the fragment then takes the fixed-function path
    GLint constantLocation[2];
    unsigned constantsSerial; // the constant colours last loaded into it
    bool readsFogMode;
};

DriverTable Driver{};
bool Started = false;

CombinerState State = InitialState();
Environment Env = InitialEnvironment(4);
bool CombinersEnabled = false;
GLenum PendingError = GL_NO_ERROR;
int ActiveUnit = 0; // -1 while a unit beyond the emulated ones is active

// The program for the state as of the last Begin stays valid until something it depends on
// changes; re-issuing the same values leaves it alone.
bool KeyDirty = true;
unsigned ConstantsSerial = 1;
std::unordered_map<ProgramKey, CachedProgram, KeyHasher> Cache;
CachedProgram* Current = nullptr;
GLuint BoundProgram = 0;
unsigned Compiled = 0;
bool FailureReported = false;

void Record(GLenum error) {
    if (error != GL_NO_ERROR && PendingError == GL_NO_ERROR) PendingError = error;
}

// Applies one setter to the part of the state it may touch (null when its arguments name no
// part): an error leaves everything as it was; a changed value marks the program stale.
template <typename T, typename F> void Change(T* part, F set) {
    const T before = part ? *part : T{};
    const GLenum error = set(State);
    if (error != GL_NO_ERROR) {
        Record(error);
        return;
    }
    if (part && !(*part == before)) KeyDirty = true;
}

Portion* PortionOf(GLenum stage, GLenum portion) {
    const int s = StageIndex(stage), p = PortionIndex(portion);
    if (s < 0 || p < 0) return nullptr;
    return p == 0 ? &State.stage[s].rgb : &State.stage[s].alpha;
}

template <typename F> void ChangeParameter(F set) {
    const CombinerState& st = State;
    GLfloat colors[2][4];
    std::memcpy(colors, st.constantColor, sizeof colors);
    const GLint stages = st.numGeneralCombiners;
    const bool clamp = st.colorSumClamp;
    const GLenum error = set(State);
    if (error != GL_NO_ERROR) {
        Record(error);
        return;
    }
    if (std::memcmp(colors, st.constantColor, sizeof colors) != 0) ++ConstantsSerial;
    if (stages != st.numGeneralCombiners || clamp != st.colorSumClamp) KeyDirty = true;
}

void Use(GLuint program) {
    Driver.UseProgram(program);
    BoundProgram = program;
}

void ReportFailure(const char* what, const std::string& log, const std::string& source) {
    if (FailureReported) return;
    FailureReported = true;
    std::fprintf(stderr,
                 "register combiners: the fragment program failed to %s; drawing without it\n"
                 "%s\n%s\n",
                 what, log.c_str(), source.c_str());
}

std::string ShaderLog(GLuint shader) {
    GLint length = 0;
    Driver.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    if (Driver.GetShaderInfoLog) Driver.GetShaderInfoLog(shader, length, nullptr, log.data());
    return log.c_str();
}

std::string ProgramLog(GLuint program) {
    GLint length = 0;
    Driver.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    if (Driver.GetProgramInfoLog) Driver.GetProgramInfoLog(program, length, nullptr, log.data());
    return log.c_str();
}

CachedProgram Build(const ProgramKey& key) {
    ++Compiled;
    CachedProgram entry{0, {-1, -1}, 0, key.fogMode != 0};
    const std::string source = GenerateFragmentProgram(
        key, Driver.glslEs ? ShadingLanguage::GlslEs300 : ShadingLanguage::Glsl110);
    const GLuint shader = Driver.CreateShader(GL_FRAGMENT_SHADER);
    const GLchar* text = source.c_str();
    Driver.ShaderSource(shader, 1, &text, nullptr);
    Driver.CompileShader(shader);
    GLint ok = 0;
    Driver.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        ReportFailure("compile", ShaderLog(shader), source);
        if (Driver.DeleteShader) Driver.DeleteShader(shader);
        return entry;
    }
    const GLuint program = Driver.CreateProgram();
    Driver.AttachShader(program, shader);
    Driver.LinkProgram(program);
    if (Driver.DeleteShader) Driver.DeleteShader(shader); // freed with the program
    Driver.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        ReportFailure("link", ProgramLog(program), source);
        if (Driver.DeleteProgram) Driver.DeleteProgram(program);
        return entry;
    }
    entry.program = program;
    Use(program);
    for (int unit = 0; unit < kMaxTextureUnits; ++unit)
        if (key.unitsSampled & (1u << unit))
            Driver.Uniform1i(Driver.GetUniformLocation(program, kSamplerUniform[unit]), unit);
    for (int c = 0; c < 2; ++c)
        entry.constantLocation[c] = Driver.GetUniformLocation(program, kConstantColorUniform[c]);
    return entry;
}

GLenum QueryFogMode() {
    GLint mode = static_cast<GLint>(GL_EXP);
    Driver.GetIntegerv(GL_FOG_MODE, &mode);
    return static_cast<GLenum>(mode);
}

// At Begin with the combiners enabled: the program for the current state, bound, with the
// current constants.
void SelectProgram() {
    if (!KeyDirty && Current && Current->readsFogMode && QueryFogMode() != Env.fogMode)
        KeyDirty = true;
    if (KeyDirty || !Current) {
        if (Env.fog) Env.fogMode = QueryFogMode();
        const ProgramKey key = MakeProgramKey(State, Env);
        auto it = Cache.find(key);
        if (it == Cache.end()) it = Cache.emplace(key, Build(key)).first;
        Current = &it->second;
        KeyDirty = false;
    }
    if (Current->program == 0) {
        if (BoundProgram != 0) Use(0);
        return;
    }
    if (BoundProgram != Current->program) Use(Current->program);
    if (Current->constantsSerial != ConstantsSerial) {
        for (int c = 0; c < 2; ++c)
            if (Current->constantLocation[c] >= 0)
                Driver.Uniform4fv(Current->constantLocation[c], 1, State.constantColor[c]);
        Current->constantsSerial = ConstantsSerial;
    }
}

// Tracks the fixed-function enables the combiners read; true when `cap` is one of them.
bool TrackEnable(GLenum cap, bool on) {
    bool* flag = nullptr;
    if (cap == GL_TEXTURE_2D && ActiveUnit >= 0) flag = &Env.texture2D[ActiveUnit];
    if (cap == GL_FOG) flag = &Env.fog;
    if (!flag) return false;
    if (*flag != on) KeyDirty = true;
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
        out[0] = CombinersEnabled ? 1.0f : 0.0f;
        return true;
    case GL_MAX_GENERAL_COMBINERS_NV:
        out[0] = static_cast<GLfloat>(kMaxGeneralCombiners);
        return true;
    case GL_NUM_GENERAL_COMBINERS_NV:
        out[0] = static_cast<GLfloat>(State.numGeneralCombiners);
        return true;
    case GL_COLOR_SUM_CLAMP_NV:
        out[0] = State.colorSumClamp ? 1.0f : 0.0f;
        return true;
    case GL_CONSTANT_COLOR0_NV:
    case GL_CONSTANT_COLOR1_NV:
        count = 4;
        std::memcpy(out, State.constantColor[pname == GL_CONSTANT_COLOR1_NV ? 1 : 0],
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
        return SetGeneralInput(s, Env.textureUnits, stage, portion, variable, input, mapping,
                               componentUsage);
    });
}

void APIENTRY CombinerOutputNV(GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput,
                               GLenum sumOutput, GLenum scale, GLenum bias, GLboolean abDotProduct,
                               GLboolean cdDotProduct, GLboolean muxSum) {
    Portion* p = PortionOf(stage, portion);
    Change(p ? &p->output : nullptr, [&](CombinerState& s) {
        return SetGeneralOutput(s, Env.textureUnits, stage, portion, abOutput, cdOutput, sumOutput,
                                scale, bias, abDotProduct, cdDotProduct, muxSum);
    });
}

void APIENTRY FinalCombinerInputNV(GLenum variable, GLenum input, GLenum mapping,
                                   GLenum componentUsage) {
    const int v = FinalVariableIndex(variable);
    Change(v >= 0 ? &State.final[v] : nullptr, [&](CombinerState& s) {
        return SetFinalInput(s, Env.textureUnits, variable, input, mapping, componentUsage);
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
    const Portion& port = p == 0 ? State.stage[s].rgb : State.stage[s].alpha;
    return InputParameter(port.variable[v], pname, value);
}

bool OutputParameter(GLenum stage, GLenum portion, GLenum pname, GLint& value) {
    const int s = StageIndex(stage), p = PortionIndex(portion);
    if (s < 0 || p < 0) return false;
    const OutputSetting& o = (p == 0 ? State.stage[s].rgb : State.stage[s].alpha).output;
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
    return v >= 0 && InputParameter(State.final[v], pname, value);
}

void APIENTRY GetCombinerInputParameterivNV(GLenum stage, GLenum portion, GLenum variable,
                                            GLenum pname, GLint* params) {
    GLint value;
    if (GeneralInputParameter(stage, portion, variable, pname, value))
        *params = value;
    else
        Record(GL_INVALID_ENUM);
}
void APIENTRY GetCombinerInputParameterfvNV(GLenum stage, GLenum portion, GLenum variable,
                                            GLenum pname, GLfloat* params) {
    GLint value;
    if (GeneralInputParameter(stage, portion, variable, pname, value))
        *params = static_cast<GLfloat>(value);
    else
        Record(GL_INVALID_ENUM);
}
void APIENTRY GetCombinerOutputParameterivNV(GLenum stage, GLenum portion, GLenum pname,
                                             GLint* params) {
    GLint value;
    if (OutputParameter(stage, portion, pname, value))
        *params = value;
    else
        Record(GL_INVALID_ENUM);
}
void APIENTRY GetCombinerOutputParameterfvNV(GLenum stage, GLenum portion, GLenum pname,
                                             GLfloat* params) {
    GLint value;
    if (OutputParameter(stage, portion, pname, value))
        *params = static_cast<GLfloat>(value);
    else
        Record(GL_INVALID_ENUM);
}
void APIENTRY GetFinalCombinerInputParameterivNV(GLenum variable, GLenum pname, GLint* params) {
    GLint value;
    if (FinalInputParameter(variable, pname, value))
        *params = value;
    else
        Record(GL_INVALID_ENUM);
}
void APIENTRY GetFinalCombinerInputParameterfvNV(GLenum variable, GLenum pname, GLfloat* params) {
    GLint value;
    if (FinalInputParameter(variable, pname, value))
        *params = static_cast<GLfloat>(value);
    else
        Record(GL_INVALID_ENUM);
}

struct NamedEntry {
    const char* name;
    void* address;
};

template <typename F> void* Address(F f) {
    return reinterpret_cast<void*>(f);
}

const NamedEntry EntryPoints[] = {
    {"glCombinerParameterfvNV", Address(&CombinerParameterfvNV)},
    {"glCombinerParameterfNV", Address(&CombinerParameterfNV)},
    {"glCombinerParameterivNV", Address(&CombinerParameterivNV)},
    {"glCombinerParameteriNV", Address(&CombinerParameteriNV)},
    {"glCombinerInputNV", Address(&CombinerInputNV)},
    {"glCombinerOutputNV", Address(&CombinerOutputNV)},
    {"glFinalCombinerInputNV", Address(&FinalCombinerInputNV)},
    {"glGetCombinerInputParameterfvNV", Address(&GetCombinerInputParameterfvNV)},
    {"glGetCombinerInputParameterivNV", Address(&GetCombinerInputParameterivNV)},
    {"glGetCombinerOutputParameterfvNV", Address(&GetCombinerOutputParameterfvNV)},
    {"glGetCombinerOutputParameterivNV", Address(&GetCombinerOutputParameterivNV)},
    {"glGetFinalCombinerInputParameterfvNV", Address(&GetFinalCombinerInputParameterfvNV)},
    {"glGetFinalCombinerInputParameterivNV", Address(&GetFinalCombinerInputParameterivNV)},
};

void ForgetPrograms() {
    if (Driver.DeleteProgram)
        for (auto& [key, entry] : Cache)
            if (entry.program) Driver.DeleteProgram(entry.program);
    Cache.clear();
    Current = nullptr;
    KeyDirty = true;
}

} // namespace

bool DriverCanEmulate(const DriverTable& d) {
    return d.Enable && d.Disable && d.IsEnabled && d.GetIntegerv && d.GetFloatv && d.GetBooleanv &&
           d.GetError && d.Begin && d.CreateShader && d.ShaderSource && d.CompileShader &&
           d.GetShaderiv && d.CreateProgram && d.AttachShader && d.LinkProgram && d.GetProgramiv &&
           d.UseProgram && d.GetUniformLocation && d.Uniform1i && d.Uniform4fv;
}

bool Start(const DriverTable& driver) {
    if (!DriverCanEmulate(driver)) return false;
    if (Started) Stop();
    Driver = driver;

    int units = 1;
    GLint active = static_cast<GLint>(GL_TEXTURE0_ARB);
    if (Driver.ActiveTexture) {
        GLint max = 0;
        Driver.GetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &max);
        units = max > 0 ? std::min<int>(max, kMaxTextureUnits) : 4;
        Driver.GetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    }
    State = InitialState();
    Env = InitialEnvironment(units);
    for (int unit = 0; unit < units; ++unit) {
        if (Driver.ActiveTexture) Driver.ActiveTexture(GL_TEXTURE0_ARB + unit);
        Env.texture2D[unit] = Driver.IsEnabled(GL_TEXTURE_2D) != GL_FALSE;
    }
    if (Driver.ActiveTexture) Driver.ActiveTexture(static_cast<GLenum>(active));
    const int activeUnit = active - static_cast<GLint>(GL_TEXTURE0_ARB);
    ActiveUnit = activeUnit >= 0 && activeUnit < units ? activeUnit : -1;
    Env.fog = Driver.IsEnabled(GL_FOG) != GL_FALSE;

    CombinersEnabled = false;
    PendingError = GL_NO_ERROR;
    Cache.clear();
    Current = nullptr;
    KeyDirty = true;
    ConstantsSerial = 1;
    BoundProgram = 0;
    Compiled = 0;
    FailureReported = false;
    Started = true;
    return true;
}

void Stop() {
    if (!Started) return;
    if (BoundProgram != 0) Use(0);
    ForgetPrograms();
    Started = false;
}

bool Running() {
    return Started;
}

void* GetEntryPoint(const char* name) {
    if (!name) return nullptr;
    for (const NamedEntry& e : EntryPoints)
        if (std::strcmp(e.name, name) == 0) return e.address;
    return nullptr;
}

void APIENTRY Enable(GLenum cap) {
    if (cap == GL_REGISTER_COMBINERS_NV) {
        CombinersEnabled = true;
        return;
    }
    TrackEnable(cap, true);
    Driver.Enable(cap);
}

void APIENTRY Disable(GLenum cap) {
    if (cap == GL_REGISTER_COMBINERS_NV) {
        CombinersEnabled = false;
        if (BoundProgram != 0) Use(0);
        return;
    }
    TrackEnable(cap, false);
    Driver.Disable(cap);
}

GLboolean APIENTRY IsEnabled(GLenum cap) {
    if (cap == GL_REGISTER_COMBINERS_NV) return CombinersEnabled ? GL_TRUE : GL_FALSE;
    return Driver.IsEnabled(cap);
}

void APIENTRY GetIntegerv(GLenum pname, GLint* params) {
    GLfloat v[4];
    int count;
    if (!OwnState(pname, v, count)) {
        Driver.GetIntegerv(pname, params);
        return;
    }
    for (int i = 0; i < count; ++i)
        params[i] = count == 4 ? ColorToInt(v[i]) : static_cast<GLint>(v[i]);
}

void APIENTRY GetFloatv(GLenum pname, GLfloat* params) {
    GLfloat v[4];
    int count;
    if (!OwnState(pname, v, count)) {
        Driver.GetFloatv(pname, params);
        return;
    }
    std::copy(v, v + count, params);
}

void APIENTRY GetBooleanv(GLenum pname, GLboolean* params) {
    GLfloat v[4];
    int count;
    if (!OwnState(pname, v, count)) {
        Driver.GetBooleanv(pname, params);
        return;
    }
    for (int i = 0; i < count; ++i)
        params[i] = v[i] != 0.0f ? GL_TRUE : GL_FALSE;
}

GLenum APIENTRY GetError() {
    if (PendingError != GL_NO_ERROR) {
        const GLenum error = PendingError;
        PendingError = GL_NO_ERROR;
        return error;
    }
    return Driver.GetError();
}

void APIENTRY Begin(GLenum mode) {
    if (CombinersEnabled)
        SelectProgram();
    else if (BoundProgram != 0)
        Use(0);
    Driver.Begin(mode);
}

void APIENTRY ActiveTexture(GLenum unit) {
    if (!Driver.ActiveTexture) return;
    Driver.ActiveTexture(unit);
    const int index = static_cast<int>(unit) - static_cast<int>(GL_TEXTURE0_ARB);
    ActiveUnit = index >= 0 && index < Env.textureUnits ? index : -1;
}

unsigned ProgramsCompiled() {
    return Compiled;
}

const CombinerState& CurrentState() {
    return State;
}
const Environment& CurrentEnvironment() {
    return Env;
}

} // namespace combiners
