#include "host/combiners/Emulation.h"

#include "host/combiners/Program.h"
#include "host/combiners/State.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    std::uint64_t lastUsed; // the selection that last chose it, for eviction
};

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
    std::unordered_map<ProgramKey, CachedProgram, KeyHasher> cache;
    CachedProgram* current = nullptr;
    std::uint64_t selections = 0;
    GLuint boundProgram = 0;
    unsigned compiled = 0;
    bool failureReported = false;
    ShadingLanguage language = ShadingLanguage::Glsl110; // GLSL ES 3.00 on an ES context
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
    if (part && !(*part == before)) E.keyDirty = true;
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
    if (std::memcmp(colors, st.constantColor, sizeof colors) != 0) ++E.constantsSerial;
    if (stages != st.numGeneralCombiners || clamp != st.colorSumClamp) E.keyDirty = true;
}

void Use(GLuint program) {
    E.driver.UseProgram(program);
    E.boundProgram = program;
}

void ReportFailure(const char* what, const std::string& log, const std::string& source) {
    if (E.failureReported) return;
    E.failureReported = true;
    std::fprintf(stderr,
                 "register combiners: the fragment program failed to %s; drawing without it\n"
                 "%s\n%s\n",
                 what, log.c_str(), source.c_str());
}

std::string ShaderLog(GLuint shader) {
    GLint length = 0;
    E.driver.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    E.driver.GetShaderInfoLog(shader, length, nullptr, log.data());
    return log.c_str();
}

std::string ProgramLog(GLuint program) {
    GLint length = 0;
    E.driver.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    E.driver.GetProgramInfoLog(program, length, nullptr, log.data());
    return log.c_str();
}

CachedProgram Build(const ProgramKey& key) {
    ++E.compiled;
    CachedProgram entry{0, {-1, -1}, 0, key.fogMode != 0, 0};
    const std::string source = GenerateFragmentProgram(key, E.language);
    const GLuint shader = E.driver.CreateShader(GL_FRAGMENT_SHADER);
    const GLchar* text = source.c_str();
    E.driver.ShaderSource(shader, 1, &text, nullptr);
    E.driver.CompileShader(shader);
    GLint ok = 0;
    E.driver.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        ReportFailure("compile", ShaderLog(shader), source);
        E.driver.DeleteShader(shader);
        return entry;
    }
    const GLuint program = E.driver.CreateProgram();
    E.driver.AttachShader(program, shader);
    E.driver.LinkProgram(program);
    E.driver.DeleteShader(shader); // freed with the program
    E.driver.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        ReportFailure("link", ProgramLog(program), source);
        E.driver.DeleteProgram(program);
        return entry;
    }
    entry.program = program;
    Use(program);
    for (int unit = 0; unit < kMaxTextureUnits; ++unit)
        if (key.unitsSampled & (1u << unit))
            E.driver.Uniform1i(E.driver.GetUniformLocation(program, kSamplerUniform[unit]), unit);
    for (int c = 0; c < 2; ++c)
        entry.constantLocation[c] = E.driver.GetUniformLocation(program, kConstantColorUniform[c]);
    return entry;
}

GLenum QueryFogMode() {
    GLint mode = static_cast<GLint>(GL_EXP);
    E.driver.GetIntegerv(GL_FOG_MODE, &mode);
    return static_cast<GLenum>(mode);
}

void Delete(const CachedProgram& entry) {
    if (entry.program == 0) return;
    if (E.boundProgram == entry.program) Use(0);
    E.driver.DeleteProgram(entry.program);
}

// Makes room for one more program. The current one was chosen last, so it is never the one.
void EvictLeastRecentlyUsed() {
    auto oldest =
        std::min_element(E.cache.begin(), E.cache.end(), [](const auto& a, const auto& b) {
            return a.second.lastUsed < b.second.lastUsed;
        });
    if (oldest == E.cache.end()) return;
    if (&oldest->second == E.current) E.current = nullptr;
    Delete(oldest->second);
    E.cache.erase(oldest);
}

// At Begin with the combiners enabled: the program for the current state, bound, with the
// current constants.
void SelectProgram() {
    if (!E.keyDirty && E.current && E.current->readsFogMode && QueryFogMode() != E.env.fogMode)
        E.keyDirty = true;
    if (E.keyDirty || !E.current) {
        if (E.env.fog) E.env.fogMode = QueryFogMode();
        const ProgramKey key = MakeProgramKey(E.state, E.env);
        auto it = E.cache.find(key);
        if (it == E.cache.end()) {
            if (E.cache.size() >= kProgramCacheCapacity) EvictLeastRecentlyUsed();
            it = E.cache.emplace(key, Build(key)).first;
        }
        E.current = &it->second;
        E.current->lastUsed = ++E.selections;
        E.keyDirty = false;
    }
    if (E.current->program == 0) {
        if (E.boundProgram != 0) Use(0);
        return;
    }
    if (E.boundProgram != E.current->program) Use(E.current->program);
    if (E.current->constantsSerial != E.constantsSerial) {
        for (int c = 0; c < 2; ++c)
            if (E.current->constantLocation[c] >= 0)
                E.driver.Uniform4fv(E.current->constantLocation[c], 1, E.state.constantColor[c]);
        E.current->constantsSerial = E.constantsSerial;
    }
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

void ForgetPrograms() {
    for (auto& [key, entry] : E.cache)
        Delete(entry);
    E.cache.clear();
    E.current = nullptr;
    E.keyDirty = true;
}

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
    E = Emulation{};
    E.driver = driver;
    // An OpenGL ES context ("OpenGL ES 3.2 Mesa ...") runs the ES layer's programs.
    const GLubyte* version = E.driver.GetString ? E.driver.GetString(GL_VERSION) : nullptr;
    if (version && std::strncmp(reinterpret_cast<const char*>(version), "OpenGL ES", 9) == 0)
        E.language = ShadingLanguage::GlslEs300;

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
    if (E.boundProgram != 0) Use(0);
    ForgetPrograms();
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
        if (E.boundProgram != 0) Use(0);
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
    else if (E.boundProgram != 0)
        Use(0);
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
    return E.compiled;
}

std::size_t ProgramsCached() {
    return E.cache.size();
}

const CombinerState& CurrentState() {
    return E.state;
}
const Environment& CurrentEnvironment() {
    return E.env;
}

} // namespace combiners
