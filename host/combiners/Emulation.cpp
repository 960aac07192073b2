#include "host/combiners/Emulation.h"

#include "host/combiners/ProgramCache.h"
#include "host/combiners/State.h"

#include <algorithm>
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
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace combiners {

namespace {

// ---- Display lists

// A list holding calls of the emulation's is the driver's list of the same name cut into parts:
// where a call of ours must happen between the driver's calls (before a Begin: the program for
// the state at that moment; a list called inside), the driver's part ends and another, of a
// name of our own, begins. Executing the list runs the parts in order with our calls between.
struct ListItem {
    GLuint part; // a list of the driver's, or 0 for a call of ours
    std::function<void()> call;
};

struct DisplayList {
    std::vector<ListItem> items;
    std::vector<GLuint> parts; // the driver lists of our own names it holds
};

struct Compilation {
    GLuint name;
    GLenum mode; // GL_COMPILE or GL_COMPILE_AND_EXECUTE
    DisplayList list;
};

// The parts' names start a quarter of the way up the name space, far above the names programs
// number their lists by hand; each is checked unused before it is taken.
constexpr GLuint kFirstPartName = 0x40000000u;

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

    // What the context offers: the texture targets whose enables it has, and the modes
    // glBegin takes (bit m for mode m).
    std::vector<GLenum> targets;
    unsigned primitiveModes = 0;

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

    std::unordered_map<GLuint, DisplayList> lists; // those holding calls of ours
    std::set<GLuint> partNames;                    // the names of their parts of our own
    GLuint nextPartName = kFirstPartName;
    std::optional<Compilation> compiling;
    GLint maxListNesting = 64;
    int listDepth = 0; // lists being executed, one inside the other
    GLuint listBase = 0;
};

Emulation E;

void Record(GLenum error) {
    if (error != GL_NO_ERROR && E.pendingError == GL_NO_ERROR) E.pendingError = error;
}

// A call the display lists take: while one is compiled the call joins it (and runs as well when
// the list is compiled and executed); otherwise it runs.
void Listed(const std::function<void()>& call) {
    if (E.compiling) {
        E.compiling->list.items.push_back({0, call});
        if (E.compiling->mode == GL_COMPILE) return;
    }
    call();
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

// Applies a setter of parameters or constants: constants go to the programs as uniforms, the
// rest of what it may change into the key.
template <typename F> void ChangeParameter(F set) {
    if (RefusedInsideBeginEnd()) return;
    const CombinerState& st = E.state;
    GLfloat colors[2][4], stageColors[kMaxGeneralCombiners][2][4];
    std::memcpy(colors, st.constantColor, sizeof colors);
    std::memcpy(stageColors, st.stageConstantColor, sizeof stageColors);
    const GLint stages = st.numGeneralCombiners;
    const bool clamp = st.colorSumClamp;
    const GLenum error = set(E.state);
    if (error != GL_NO_ERROR) {
        Record(error);
        return;
    }
    const bool colorsChanged =
        std::memcmp(colors, st.constantColor, sizeof colors) != 0 ||
        std::memcmp(stageColors, st.stageConstantColor, sizeof stageColors) != 0;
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
    E.programs.Bind(E.state, E.constantsSerial);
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

bool Offered(GLenum target) {
    return std::find(E.targets.begin(), E.targets.end(), target) != E.targets.end();
}

// The enable of `cap` the emulation keeps for the fixed-function state the combiners read (a
// texture target on the active unit, fog); null for any other cap.
bool* TrackedEnable(GLenum cap) {
    if (cap == GL_FOG) return &E.env.fog;
    if (E.activeUnit < 0 || !Offered(cap)) return nullptr;
    return TargetEnable(E.env, cap, E.activeUnit);
}

bool OwnCap(GLenum cap) {
    return cap == GL_REGISTER_COMBINERS_NV || cap == GL_PER_STAGE_CONSTANTS_NV;
}

// What glEnable and glDisable do on the emulation's side: its own caps, and the enables it
// tracks (the driver has taken those itself). Between Begin and End (a list executed there)
// the driver refuses the others; the emulation refuses its own.
void SetCap(GLenum cap, bool on) {
    if (E.insideBeginEnd) {
        if (OwnCap(cap)) Record(GL_INVALID_OPERATION);
        return;
    }
    if (cap == GL_REGISTER_COMBINERS_NV) {
        E.combinersEnabled = on;
        if (!on) E.programs.Unbind();
        return;
    }
    bool* flag = cap == GL_PER_STAGE_CONSTANTS_NV ? &E.state.perStageConstants : TrackedEnable(cap);
    if (!flag) return;
    if (flag == &E.state.perStageConstants && *flag != on) ++E.stateSerial;
    if (*flag != on) E.keyDirty = true;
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
        out[0] = E.combinersEnabled ? 1.0f : 0.0f;
        return true;
    case GL_PER_STAGE_CONSTANTS_NV:
        out[0] = E.state.perStageConstants ? 1.0f : 0.0f;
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
    // While a list is compiled the driver's list is a part of ours, under a name of our own.
    case GL_LIST_INDEX:
    case GL_LIST_MODE:
        if (!E.compiling) return false;
        out[0] =
            static_cast<GLfloat>(pname == GL_LIST_INDEX ? E.compiling->name : E.compiling->mode);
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
            return SetGeneralInput(s, E.env.textureUnits, stage, portion, variable, input, mapping,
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
            return SetGeneralOutput(s, E.env.textureUnits, stage, portion, abOutput, cdOutput,
                                    sumOutput, scale, bias, abDotProduct, cdDotProduct, muxSum);
        });
    });
}

void APIENTRY FinalCombinerInputNV(GLenum variable, GLenum input, GLenum mapping,
                                   GLenum componentUsage) {
    Listed([=] {
        const int v = FinalVariableIndex(variable);
        Change(v >= 0 ? &E.state.final[v] : nullptr, [&](CombinerState& s) {
            return SetFinalInput(s, E.env.textureUnits, variable, input, mapping, componentUsage);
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

void APIENTRY GetCombinerStageParameterfvNV(GLenum stage, GLenum pname, GLfloat* params) {
    if (RefusedInsideBeginEnd()) return;
    const int s = StageIndex(stage);
    if (s < 0 || (pname != GL_CONSTANT_COLOR0_NV && pname != GL_CONSTANT_COLOR1_NV))
        return Record(GL_INVALID_ENUM);
    const GLfloat* c = E.state.stageConstantColor[s][pname == GL_CONSTANT_COLOR1_NV ? 1 : 0];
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

int ContextVersion(const char* version) {
    int major = 0, minor = 0;
    if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2) return 0;
    return major * 10 + minor;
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
    const char* ext = E.driver.GetString
                          ? reinterpret_cast<const char*>(E.driver.GetString(GL_EXTENSIONS))
                          : nullptr;
    auto has = [&](int since, std::initializer_list<const char*> extensions) {
        if (es || (since && gl >= since)) return true;
        for (const char* name : extensions)
            if (HasExtension(ext, name)) return true;
        return false;
    };
    E.targets = {GL_TEXTURE_2D, GL_TEXTURE_1D};
    if (has(12, {"GL_EXT_texture3D"})) E.targets.push_back(GL_TEXTURE_3D);
    if (has(13, {"GL_ARB_texture_cube_map", "GL_EXT_texture_cube_map"}))
        E.targets.push_back(GL_TEXTURE_CUBE_MAP);
    if (has(31,
            {"GL_ARB_texture_rectangle", "GL_NV_texture_rectangle", "GL_EXT_texture_rectangle"}))
        E.targets.push_back(GL_TEXTURE_RECTANGLE);
    E.primitiveModes = (1u << (GL_POLYGON + 1)) - 1;
    // A context that has glBegin from 3.2 on is a compatibility one, and takes the adjacency
    // modes. (GL_PATCHES starts a primitive only with a tessellation program in use, which
    // the emulation's fragment programs never are.)
    const bool adjacency = !es && (gl >= 32 || HasExtension(ext, "GL_ARB_geometry_shader4") ||
                                   HasExtension(ext, "GL_EXT_geometry_shader4"));
    if (adjacency)
        for (GLenum mode = GL_LINES_ADJACENCY; mode <= GL_TRIANGLE_STRIP_ADJACENCY; ++mode)
            E.primitiveModes |= 1u << mode;
}

bool StartsPrimitive(GLenum mode) {
    return mode < 32 && (E.primitiveModes & (1u << mode));
}

decltype(DriverTable::ActiveTexture) ActiveTextureOf(const DriverTable& d) {
    return d.ActiveTextureARB ? d.ActiveTextureARB : d.ActiveTexture;
}

// ---- executing and compiling lists

void ExecuteList(GLuint list);

// The list being compiled ends its driver part, takes `call` (which runs now too when the list
// is also executed, while the driver compiles nothing), and opens its next driver part: so
// `call` happens between the driver's calls before it and after it, at every execution.
void BetweenParts(std::function<void()> call) {
    Compilation& c = *E.compiling;
    E.driver.EndList();
    c.list.items.push_back({0, call});
    if (c.mode == GL_COMPILE_AND_EXECUTE) call();
    GLuint part = E.nextPartName;
    while (E.driver.IsList(part) || part == c.name)
        ++part;
    E.nextPartName = part + 1;
    E.partNames.insert(part);
    c.list.parts.push_back(part);
    c.list.items.push_back({part, {}});
    E.driver.NewList(part, c.mode);
}

void DeleteParts(const DisplayList& list) {
    for (GLuint part : list.parts) {
        E.driver.DeleteLists(part, 1);
        E.partNames.erase(part);
    }
}

void ForgetList(GLuint list) {
    auto it = E.lists.find(list);
    if (it == E.lists.end()) return;
    DeleteParts(it->second);
    E.lists.erase(it);
}

void ExecuteList(GLuint list) {
    if (E.listDepth >= E.maxListNesting) return; // GL ignores a call nested deeper
    auto it = E.lists.find(list);
    if (it == E.lists.end()) {
        // the driver's alone (a part of ours is no list of the program's)
        if (!E.partNames.count(list)) E.driver.CallList(list);
        return;
    }
    ++E.listDepth;
    for (const ListItem& item : it->second.items) {
        if (item.part)
            E.driver.CallList(item.part);
        else
            item.call();
    }
    --E.listDepth;
}

// The names glCallLists gives, as offsets from the list base; false for a bad type.
bool ListNames(GLsizei n, GLenum type, const GLvoid* lists, std::vector<GLuint>& names) {
    const auto* bytes = static_cast<const unsigned char*>(lists);
    auto read = [&](GLsizei i) -> GLuint {
        switch (type) {
        case GL_BYTE:
            return static_cast<GLuint>(static_cast<const GLbyte*>(lists)[i]);
        case GL_UNSIGNED_BYTE:
            return bytes[i];
        case GL_SHORT:
            return static_cast<GLuint>(static_cast<const GLshort*>(lists)[i]);
        case GL_UNSIGNED_SHORT:
            return static_cast<const GLushort*>(lists)[i];
        case GL_INT:
            return static_cast<GLuint>(static_cast<const GLint*>(lists)[i]);
        case GL_UNSIGNED_INT:
            return static_cast<const GLuint*>(lists)[i];
        case GL_FLOAT:
            return static_cast<GLuint>(static_cast<const GLfloat*>(lists)[i]);
        case GL_2_BYTES:
            return bytes[2 * i] << 8 | bytes[2 * i + 1];
        case GL_3_BYTES:
            return bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2];
        default: // GL_4_BYTES
            return static_cast<GLuint>(bytes[4 * i]) << 24 | bytes[4 * i + 1] << 16 |
                   bytes[4 * i + 2] << 8 | bytes[4 * i + 3];
        }
    };
    if (type < GL_BYTE || type > GL_4_BYTES) return false;
    if (lists)
        for (GLsizei i = 0; i < n; ++i)
            names.push_back(read(i));
    return true;
}

// A call that executes lists: between two driver parts while a list is compiled; at once
// otherwise. Only between a Begin and its End while a list is compiled and executed can the
// driver's part not end there (the driver refuses glEndList inside): the driver then takes
// the call as it is, and runs the first driver part of what it names.
void ExecutingCall(std::function<void()> call, const std::function<void()>& driverCall) {
    if (!E.compiling) return call();
    if (!E.insideBeginEnd) return BetweenParts(std::move(call));
    driverCall();
}

void BeginEffect(GLenum mode) {
    if (E.insideBeginEnd) return; // the driver refuses the second Begin
    if (E.combinersEnabled)
        SelectProgram();
    else
        E.programs.Unbind();
    NoteDrawn();
    E.insideBeginEnd = StartsPrimitive(mode); // any other mode is refused
}

void ActiveUnitEffect(GLenum unit) {
    if (E.insideBeginEnd) return;
    const int index = static_cast<int>(unit) - static_cast<int>(GL_TEXTURE0_ARB);
    E.activeUnit = index >= 0 && index < E.env.textureUnits ? index : -1;
}

void ActiveTextureCall(GLenum unit) {
    const auto driverCall = ActiveTextureOf(E.driver);
    if (!driverCall) return;
    driverCall(unit);
    Listed([unit] { ActiveUnitEffect(unit); });
}

// The emulation's side of an enable: its own caps never reach the driver.
void EnableCall(GLenum cap, bool on) {
    const auto driverCall = on ? E.driver.Enable : E.driver.Disable;
    if (E.insideBeginEnd) return driverCall(cap);
    if (!OwnCap(cap)) driverCall(cap);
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

bool Start(const DriverTable& driver) {
    if (!DriverCanEmulate(driver)) return false;
    if (E.started) Stop();
    const unsigned drawnSerial = E.drawn.serial; // counts on over every start
    E = Emulation{};
    E.drawn.serial = drawnSerial;
    E.driver = driver;
    // An OpenGL ES context ("OpenGL ES 3.2 Mesa ...") runs the ES layer's programs.
    const char* version = E.driver.GetString
                              ? reinterpret_cast<const char*>(E.driver.GetString(GL_VERSION))
                              : nullptr;
    const bool es = version && std::strncmp(version, "OpenGL ES", 9) == 0;
    E.programs.Start(E.driver, es ? ShadingLanguage::GlslEs300 : ShadingLanguage::Glsl110);
    ReadContextOffer(es, version);

    int units = 1;
    GLint active = static_cast<GLint>(GL_TEXTURE0_ARB);
    const auto activeTexture = ActiveTextureOf(E.driver);
    if (activeTexture) {
        GLint max = 0;
        E.driver.GetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &max);
        units = max > 0 ? std::min<int>(max, kMaxTextureUnits) : 4;
        E.driver.GetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    }
    E.env = InitialEnvironment(units);
    E.env.precision = ParsePrecision(std::getenv("BD_COMBINERS_PRECISION"));
    for (int unit = 0; unit < units; ++unit) {
        if (activeTexture) activeTexture(GL_TEXTURE0_ARB + unit);
        for (GLenum target : E.targets)
            *TargetEnable(E.env, target, unit) = E.driver.IsEnabled(target) != GL_FALSE;
    }
    if (activeTexture) activeTexture(static_cast<GLenum>(active));
    const int activeUnit = active - static_cast<GLint>(GL_TEXTURE0_ARB);
    E.activeUnit = activeUnit >= 0 && activeUnit < units ? activeUnit : -1;
    E.env.fog = E.driver.IsEnabled(GL_FOG) != GL_FALSE;
    GLint nesting = 0;
    E.driver.GetIntegerv(GL_MAX_LIST_NESTING, &nesting);
    if (nesting > 0) E.maxListNesting = nesting;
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

void SetPrecision(Precision precision) {
    if (E.env.precision == precision) return;
    E.env.precision = precision;
    E.keyDirty = true;
}

// The cache keeps the address of E.driver, which stays the same whichever emulation is in E.
struct Suspended {
    Emulation emulation;
};

Suspended* Suspend() {
    if (!E.started) return nullptr;
    auto* suspended = new Suspended{std::move(E)};
    E = Emulation{};
    return suspended;
}

void Resume(Suspended* emulation) {
    if (!emulation) return;
    E = std::move(emulation->emulation);
    delete emulation;
}

void Discard(Suspended* emulation) {
    delete emulation;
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
    if (OwnCap(cap) && !E.insideBeginEnd) {
        const bool on =
            cap == GL_REGISTER_COMBINERS_NV ? E.combinersEnabled : E.state.perStageConstants;
        return on ? GL_TRUE : GL_FALSE;
    }
    return E.driver.IsEnabled(cap);
}

void APIENTRY GetIntegerv(GLenum pname, GLint* params) {
    GLfloat v[4];
    int count;
    if (E.insideBeginEnd || !OwnState(pname, v, count)) {
        E.driver.GetIntegerv(pname, params);
        return;
    }
    const bool color = pname == GL_CONSTANT_COLOR0_NV || pname == GL_CONSTANT_COLOR1_NV;
    for (int i = 0; i < count; ++i)
        params[i] = color ? ColorToInt(v[i]) : static_cast<GLint>(v[i]);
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
    // Compiled, the program is chosen where the list is executed: between its driver parts.
    if (E.compiling && !E.insideBeginEnd)
        BetweenParts([mode] { BeginEffect(mode); });
    else
        BeginEffect(mode);
    E.driver.Begin(mode);
}

void APIENTRY End() {
    Listed([] { E.insideBeginEnd = false; });
    E.driver.End();
}

void APIENTRY NewList(GLuint list, GLenum mode) {
    E.driver.NewList(list, mode);
    // What the driver refuses starts nothing.
    const bool modeOk = mode == GL_COMPILE || mode == GL_COMPILE_AND_EXECUTE;
    if (E.insideBeginEnd || E.compiling || list == 0 || !modeOk) return;
    E.compiling = Compilation{list, mode, {{{list, {}}}, {}}};
}

void APIENTRY EndList() {
    E.driver.EndList();
    if (!E.compiling || E.insideBeginEnd) return; // the driver refuses it
    Compilation c = std::move(*E.compiling);
    E.compiling.reset();
    ForgetList(c.name); // the list it replaces
    // A list with no call of ours is the driver's alone.
    if (c.list.items.size() > 1) E.lists.emplace(c.name, std::move(c.list));
}

void APIENTRY CallList(GLuint list) {
    ExecutingCall([list] { ExecuteList(list); }, [list] { E.driver.CallList(list); });
}

void APIENTRY CallLists(GLsizei n, GLenum type, const GLvoid* lists) {
    std::vector<GLuint> names;
    const bool typeOk = ListNames(n, type, lists, names);
    auto call = [n, typeOk, names = std::move(names)] {
        if (n < 0) return Record(GL_INVALID_VALUE);
        if (!typeOk) return Record(GL_INVALID_ENUM);
        for (GLuint offset : names)
            ExecuteList(E.listBase + offset);
    };
    ExecutingCall(call, [n, type, lists] { E.driver.CallLists(n, type, lists); });
}

void APIENTRY ListBase(GLuint base) {
    E.driver.ListBase(base);
    if (E.insideBeginEnd) return; // refused
    Listed([base] {
        if (!E.insideBeginEnd) E.listBase = base;
    });
}

void APIENTRY DeleteLists(GLuint list, GLsizei range) {
    if (E.insideBeginEnd || range < 0) return E.driver.DeleteLists(list, range); // refused
    const std::uint64_t end = std::uint64_t{list} + static_cast<std::uint64_t>(range);
    for (auto it = E.lists.begin(); it != E.lists.end();) {
        if (it->first >= list && it->first < end) {
            DeleteParts(it->second);
            it = E.lists.erase(it);
        } else {
            ++it;
        }
    }
    // The driver's lists of the range, but for parts of lists still ours.
    std::uint64_t from = list;
    for (auto part = E.partNames.lower_bound(list); part != E.partNames.end() && *part < end;
         ++part) {
        if (*part > from) E.driver.DeleteLists(static_cast<GLuint>(from), GLsizei(*part - from));
        from = *part + std::uint64_t{1};
    }
    if (end > from) E.driver.DeleteLists(static_cast<GLuint>(from), GLsizei(end - from));
}

GLboolean APIENTRY IsList(GLuint list) {
    if (!E.insideBeginEnd && E.partNames.count(list)) return GL_FALSE;
    return E.driver.IsList(list);
}

void APIENTRY ActiveTextureARB(GLenum unit) {
    ActiveTextureCall(unit);
}

void APIENTRY ActiveTexture(GLenum unit) {
    ActiveTextureCall(unit);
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
