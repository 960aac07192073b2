// The panel's two questions, answered in JSON. The setup: the combiner state the last draw was
// made with (every stage, used or not), what of it the program's key keeps, which outputs are
// read afterwards, each unit's texture shader stage, the setup as an !!RC1.0 script, and the
// program drawn with. The trace: the fragment the recorded draw made under the pixel's centre
// and the texels there (the ES layer's answers), every value the CPU models compute from them
// (the texture stages' and the combiners' trace), beside the pixel read back from the frame.
#include "host/web/Inspect.h"

#include "host/combiners/Emulation.h"
#include "host/combiners/ProgramCache.h"
#include "host/combiners/Script.h"
#include "host/combiners/Trace.h"
#include "host/combiners/Vocabulary.h"
#include "host/gles/Inspection.h"
#include "host/web/Json.h"

#include <GLES3/gl3.h>
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

// clang-format off
EM_JS(void, PanelNotify, (const char* what), {
    if (Module.panel) Module.panel.notify(UTF8ToString(what));
});
// clang-format on

namespace {

using web::Json;

// ---- The setup

void Input(Json& j, const combiners::InputSetting& in, bool used) {
    // The setting is written as the state holds it, whether used or not; `used` is the caller's
    // verdict, taken from the program's key.
    j.Open('{').Key("input").Number(in.input).Key("mapping").Number(in.mapping);
    j.Key("usage").Number(in.usage).Key("used").Bool(used).Close('}');
}

// Dumps the key's memory as 16-bit words in the machine's byte order, four hex digits each: words
// 1 and 32 give "0001 0020". The text follows the struct's layout, so reordering ProgramKey
// changes it.
std::string KeyWords(const combiners::ProgramKey& key) {
    const auto* words = reinterpret_cast<const uint16_t*>(&key);
    std::string s;
    for (std::size_t i = 0; i < sizeof key / 2; ++i) {
        char w[8];
        std::snprintf(w, sizeof w, "%s%04x", i ? " " : "", words[i]);
        s += w;
    }
    return s;
}

// The extension's words as the vocabulary has them (host/combiners/Vocabulary.h): the page
// names everything with these and keeps no GL value of its own. `roles` gives it the values it
// needs by what they are; `order` the registers in the order of the diagram's lanes and the
// trace's rows.
void Words(Json& j) {
    using namespace combiners;
    auto entry = [&j](GLenum value, const char* word, const char* gl) {
        j.Open('{').Key("value").Number(value).Key("word").String(word).Key("gl").String(gl);
    };
    j.Key("words").Open('{').Key("registers").Open('[');
    for (const RegisterWord& w : kRegisterWords) {
        entry(w.value, w.word, w.glName);
        j.Close('}');
    }
    j.Close(']').Key("mappings").Open('[');
    for (std::size_t i = 0; i < kMappingWordCount; ++i) {
        const MappingWord& w = kMappingWords[i];
        entry(w.value, w.word, w.glName);
        j.Close('}');
    }
    j.Close(']').Key("usages").Open('[');
    for (std::size_t i = 0; i < kUsageWordCount; ++i) {
        entry(kUsageWords[i].value, kUsageWords[i].word, kUsageWords[i].glName);
        j.Close('}');
    }
    j.Close(']').Key("scales").Open('[');
    for (std::size_t i = 0; i < kScaleWordCount; ++i) {
        const ScaleWord& w = kScaleWords[i];
        entry(w.value, w.word, w.glName);
        j.Key("factor").Number(w.factor).Close('}');
    }
    j.Close(']').Key("biases").Open('[');
    for (std::size_t i = 0; i < kBiasWordCount; ++i) {
        const BiasWord& w = kBiasWords[i];
        entry(w.value, w.word, w.glName);
        j.Key("add").Number(w.value01).Close('}');
    }
    j.Close(']').Key("operations").Open('[');
    for (std::size_t i = 0; i < kShaderOperationWordCount; ++i) {
        const ShaderOperationWord& w = kShaderOperationWords[i];
        entry(w.value, w.word, w.glName);
        j.Close('}');
    }
    j.Close(']').Key("cullModes").Open('[');
    for (std::size_t i = 0; i < kCullModeWordCount; ++i) {
        entry(kCullModeWords[i].value, kCullModeWords[i].word, kCullModeWords[i].glName);
        j.Close('}');
    }
    j.Close(']').Key("roles").Open('{');
    const std::pair<const char*, GLenum> roles[] = {{"zero", GL_ZERO},
                                                    {"discard", GL_DISCARD_NV},
                                                    {"eTimesF", GL_E_TIMES_F_NV},
                                                    {"colorSum", GL_SPARE0_PLUS_SECONDARY_COLOR_NV},
                                                    {"primary", GL_PRIMARY_COLOR_NV},
                                                    {"secondary", GL_SECONDARY_COLOR_NV},
                                                    {"spare0", GL_SPARE0_NV},
                                                    {"texture0", GL_TEXTURE0_ARB},
                                                    {"texture1", GL_TEXTURE0_ARB + 1},
                                                    {"rgb", GL_RGB},
                                                    {"alpha", GL_ALPHA},
                                                    {"blue", GL_BLUE},
                                                    {"biasHalf", GL_BIAS_BY_NEGATIVE_ONE_HALF_NV},
                                                    {"none", GL_NONE},
                                                    {"textureShader", GL_TEXTURE_SHADER_NV},
                                                    {"operation", GL_SHADER_OPERATION_NV},
                                                    {"previousInput", GL_PREVIOUS_TEXTURE_INPUT_NV},
                                                    {"texture2D", GL_TEXTURE_2D}};
    for (const auto& [role, value] : roles)
        j.Key(role).Number(value);
    j.Close('}').Key("order").Open('[');
    const GLenum order[] = {GL_TEXTURE0_ARB,
                            GL_TEXTURE0_ARB + 1,
                            GL_TEXTURE0_ARB + 2,
                            GL_TEXTURE0_ARB + 3,
                            GL_PRIMARY_COLOR_NV,
                            GL_SECONDARY_COLOR_NV,
                            GL_CONSTANT_COLOR0_NV,
                            GL_CONSTANT_COLOR1_NV,
                            GL_FOG,
                            GL_ZERO,
                            GL_SPARE0_NV,
                            GL_SPARE1_NV};
    for (GLenum reg : order)
        j.Number(reg);
    j.Close(']').Close('}');
}

// Each unit's texture shader stage, with the parameters its operation reads.
void Shaders(Json& j, const combiners::DrawnSetup& d) {
    using namespace combiners;
    const TextureShaderState& sh = d.shaders;
    const unsigned consistent = ConsistentStages(sh, d.env.textureUnits, d.shaderTextures);
    j.Key("shaders").Open('{').Key("enabled").Bool(sh.enabled).Key("units").Open('[');
    for (int u = 0; u < d.env.textureUnits; ++u) {
        const ShaderUnit& unit = sh.unit[u];
        const ShaderOperationWord& w = ShaderOperationOf(unit.operation);
        j.Open('{')
            .Key("register")
            .Number(GL_TEXTURE0_ARB + u)
            .Key("operation")
            .Number(unit.operation);
        j.Key("consistent").Bool((consistent >> u) & 1);
        if (w.previousKinds) j.Key("previous").Number(unit.previousInput);
        if (w.dotProduct) j.Key("mapping").Number(unit.dotProductMapping);
        // The offset operations read a DSDT texel; those that scale, one with a magnitude.
        if (w.previousKinds & kDsdtKinds) {
            j.Key("matrix").Numbers(unit.offsetMatrix);
            if (!(w.previousKinds & kDsdt))
                j.Key("scale").Number(unit.offsetScale).Key("bias").Number(unit.offsetBias);
        }
        if (unit.operation == GL_CULL_FRAGMENT_NV) j.Key("cull").Numbers(unit.cullModes);
        if (unit.operation == GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV)
            j.Key("eye").Numbers(unit.constEye);
        j.Close('}');
    }
    j.Close(']').Close('}');
}

std::string SetupJson() {
    using namespace combiners;
    const DrawnSetup& d = LastDrawn();
    Json j;
    j.Open('{').Key("serial").Number(d.serial).Key("combiners").Bool(d.combiners);
    j.Key("precision").String(PrecisionName(d.env.precision));
    Words(j);
    j.Key("sharedAttributes").Number(gles::SharedAttributes());
    if (d.serial == 0) return j.Close('}').text;
    const CombinerState& st = d.state;
    const ProgramKey& key = d.key;
    const ReadOutputs read = OutputsReadAfterwards(key);
    const CombinerState initial = InitialState();
    j.Key("maxStages").Number(kMaxGeneralCombiners).Key("numStages").Number(st.numGeneralCombiners);
    j.Key("colorSumClamp").Bool(st.colorSumClamp);
    j.Key("constants")
        .Open('[')
        .Numbers(st.constantColor[0])
        .Numbers(st.constantColor[1])
        .Close(']');
    j.Key("textureUnits").Number(d.env.textureUnits).Key("texture2D").Open('[');
    for (int u = 0; u < d.env.textureUnits; ++u)
        j.Bool(d.env.texture2D[u]);
    // The target each unit reads (0 for none), and the 2D enables among them.
    j.Close(']').Key("targets").Open('[');
    for (int u = 0; u < d.env.textureUnits; ++u)
        j.Number(UnitTarget(d.env, u));
    j.Close(']').Key("fog").Bool(d.env.fog);
    Shaders(j, d);

    j.Key("stages").Open('[');
    for (int s = 0; s < kMaxGeneralCombiners; ++s) {
        const bool active = s < st.numGeneralCombiners;
        j.Open('{').Key("active").Bool(active);
        j.Key("changed").Bool(!(st.stage[s] == initial.stage[s]));
        for (int p = 0; p < 2; ++p) {
            const Portion& portion = p == 0 ? st.stage[s].rgb : st.stage[s].alpha;
            const KeyPortion& kept = key.stage[s][p];
            const OutputSetting& o = portion.output;
            j.Key(p == 0 ? "rgb" : "alpha").Open('{');
            j.Key("computes").Bool(active && Active(kept));
            j.Key("inputs").Open('[');
            for (int v = 0; v < kGeneralVariables; ++v)
                Input(j, portion.variable[v], active && kept.variable[v].mapping != 0);
            j.Close(']').Key("outputs").Open('[');
            const GLenum outputs[3] = {o.abOutput, o.cdOutput, o.sumOutput};
            for (int out = 0; out < 3; ++out)
                j.Open('{')
                    .Key("register")
                    .Number(outputs[out])
                    .Key("read")
                    .Bool(active && read.read[s][p][out])
                    .Close('}');
            j.Close(']').Key("scale").Number(o.scale).Key("bias").Number(o.bias);
            j.Key("abDot")
                .Bool(o.abDotProduct)
                .Key("cdDot")
                .Bool(o.cdDotProduct)
                .Key("mux")
                .Bool(o.muxSum);
            j.Close('}');
        }
        j.Close('}');
    }
    j.Close(']').Key("final").Open('[');
    for (int v = 0; v < kFinalVariables; ++v)
        Input(j, st.final[v], key.final[v].mapping != 0);
    j.Close(']');

    j.Key("script").String(d.combiners ? SetupScript(key, st) : "");
    j.Key("program").Open('{');
    if (d.combiners && d.program) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "%08zx", HashKey(key));
        j.Key("source").String(d.program->source).Key("built").Bool(d.program->program != 0);
        j.Key("hash").String(hash).Key("key").String(KeyWords(key));
        j.Key("fromCache").Bool(d.fromCache);
    }
    j.Key("compiled").Number(ProgramsCompiled()).Key("cached").Number(ProgramsCached());
    j.Close('}');
    return j.Close('}').text;
}

// ---- The pixel

struct Pending {
    // One request at most is held: a second InspectPixel before the trace is made replaces the
    // first.
    bool asked = false;
    int x = 0, y = 0; // window pixel, from the bottom left
} Asked;

// Starts as an empty object so that InspectTrace returns valid JSON before any trace exists.
std::string LastTrace = "{}";

void Registers(Json& j, const combiners::RegisterSet& r, int units) {
    const GLenum named[] = {
        GL_PRIMARY_COLOR_NV,   GL_SECONDARY_COLOR_NV, GL_SPARE0_NV, GL_SPARE1_NV,
        GL_CONSTANT_COLOR0_NV, GL_CONSTANT_COLOR1_NV, GL_FOG,       GL_ZERO};
    j.Open('[');
    // Each register is written as a pair: its enum, then its components.
    auto one = [&](GLenum reg) { j.Open('[').Number(reg).Numbers(r[reg]).Close(']'); };
    for (GLenum reg : named)
        one(reg);
    for (int u = 0; u < units; ++u)
        one(GL_TEXTURE0_ARB + u);
    j.Close(']');
}

// Each unit's stage at the fragment: what it read and where (as many components as its target
// takes), what it hands on and its dot product where it has them, what its register holds.
void ShaderStages(Json& j, const combiners::ShaderTrace& st, int units, double depth) {
    using namespace combiners;
    j.Key("shaders").Open('{').Key("culled").Bool(st.culled);
    j.Key("depthIn").Number(depth).Key("depth").Number(st.depth);
    j.Key("depthReplaced").Bool(st.depthReplaced).Key("units").Open('[');
    for (int u = 0; u < units; ++u) {
        const ShaderStageTrace& s = st.unit[u];
        j.Open('{').Key("operation").Number(s.operation).Key("consistent").Bool(s.consistent);
        j.Key("coord").Numbers(s.coord);
        if (s.target) {
            const bool str = s.target == GL_TEXTURE_3D || s.target == GL_TEXTURE_CUBE_MAP;
            const int n = s.target == GL_TEXTURE_1D ? 1 : str ? 3 : 2;
            j.Key("lookup").Numbers(s.lookup.begin(), s.lookup.begin() + n);
            j.Key("read").Numbers(s.read);
        }
        if (s.handsOn) j.Key("handedOn").Numbers(s.handedOn);
        if (s.consistent && ShaderOperationOf(s.operation).dotProduct) j.Key("dot").Number(s.dot);
        j.Key("register").Numbers(s.reg).Close('}');
    }
    j.Close(']').Close('}');
}

std::string TraceJson(int x, int y) {
    using namespace combiners;
    Json j;
    j.Open('{').Key("x").Number(x).Key("y").Number(y);
    unsigned char pixel[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    j.Key("canvas").Numbers(pixel);

    const DrawnSetup& d = LastDrawn();
    const gles::RecordedDraw* draw = gles::RecordedDrawn();
    gles::DrawnFragment f;
    const bool inside = gles::FragmentAt(*draw, x + 0.5, y + 0.5, f);
    j.Key("inside").Bool(inside).Key("combiners").Bool(d.combiners);
    j.Key("precision").String(PrecisionName(d.env.precision));
    if (!inside || !d.combiners) return j.Close('}').text;

    TracedFragment fragment;
    fragment.primary = f.color;
    fragment.secondary = f.secondary;
    j.Key("texCoord").Open('[');
    for (int u = 0; u < std::min(d.env.textureUnits, gles::kTextureUnits); ++u) {
        std::copy(f.texCoord[u], f.texCoord[u] + 3, fragment.texCoord[u]);
        const GLenum target = UnitTarget(d.env, u);
        const bool str = target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP;
        j.Numbers(f.texCoord[u], f.texCoord[u] + (str ? 3 : 2));
    }
    j.Close(']');
    // The textures as the layer keeps them, sampled as ES samples them.
    const auto texels = [draw](int u, GLenum target, const float(&coord)[3], Rgba& texel,
                               std::string& note) {
        const std::string unit = "Texture unit " + std::to_string(u);
        gles::TextureLevel level;
        if (u >= gles::kTextureUnits || draw->unit[u].target != target ||
            !gles::ReadTextureLevel(draw->unit[u].texture, level, target)) {
            note += unit + " has no level 0 to read. ";
            return false;
        }
        if (level.minFilter != level.magFilter)
            note += unit + " minifies with another filter; the trace magnifies. ";
        texel = gles::SampleLevel(level, coord);
        return true;
    };
    // The ES layer passes (s, t, r): q is 1.
    fragment.depth = static_cast<float>(f.depth);
    const PixelTrace traced =
        TracePixel(d.state, d.env, d.shaders, d.shaderTextures, fragment, texels);
    const ReferenceTrace& t = traced.steps;
    const int units = d.env.textureUnits;
    j.Key("color").Numbers(traced.result.color).Key("note").String(traced.note);
    if (traced.shaders.on) ShaderStages(j, traced.shaders, units, f.depth);
    j.Key("received");
    Registers(j, t.received, units);
    j.Key("stages").Open('[');
    for (int s = 0; s < d.state.numGeneralCombiners; ++s) {
        const ReferenceTrace::Stage& st = t.stage[s];
        j.Open('{').Key("rgb").Open('{').Key("variables").Open('[');
        for (const Rgb& v : st.rgbVariable)
            j.Numbers(v);
        j.Close(']').Key("outputs").Open('[');
        for (const Rgb& v : st.rgbOutput)
            j.Numbers(v);
        j.Close(']').Close('}');
        j.Key("alpha").Open('{').Key("variables").Numbers(st.alphaVariable);
        j.Key("outputs").Numbers(st.alphaOutput).Close('}');
        j.Key("passed");
        Registers(j, st.passed, units);
        j.Close('}');
    }
    j.Close(']').Key("final").Open('{').Key("variables").Open('[');
    for (const Rgb& v : t.finalVariable)
        j.Numbers(v);
    j.Close(']').Key("g").Number(t.finalG).Key("eTimesF").Numbers(t.eTimesF);
    j.Key("colorSum").Numbers(t.colorSum).Close('}');
    return j.Close('}').text;
}

// Zero matches the serial at which SetupJson reports no draw, so the panel is not told of a setup
// until one of the two values moves.
unsigned NotifiedSerial = 0, NotifiedShared = 0;
std::string LastSetup;

} // namespace

namespace inspect {

// Must run while the finished frame can still be read back, since the trace reads its pixel from
// it.
void Presenting() {
    // A new setup, or corners that now share their colour or no longer do (the light).
    const unsigned serial = combiners::LastDrawn().serial, shared = gles::SharedAttributes();
    if (serial != NotifiedSerial || shared != NotifiedShared) {
        // Stored before the panel is called, so a handler that leads back here does not see the
        // same change again.
        NotifiedSerial = serial;
        NotifiedShared = shared;
        PanelNotify("setup");
    }
    if (Asked.asked && gles::RecordedDrawn()) {
        // A request waits until a draw has been recorded. It is cleared before the panel is
        // notified, so a handler that asks for another pixel at once does not have its request
        // wiped, and LastTrace is already set when the handler fetches it.
        Asked.asked = false;
        LastTrace = TraceJson(Asked.x, Asked.y);
        PanelNotify("trace");
    }
}

} // namespace inspect

// The setup the last draw was made with (its "serial" tells one from the next).
extern "C" EMSCRIPTEN_KEEPALIVE const char* InspectSetup() {
    // The text lives in a global because the caller gets a bare pointer, good until the next call
    // of this function.
    LastSetup = SetupJson();
    return LastSetup.c_str();
}

// Traces the pixel (x, y) of the window, from its bottom left, in the next frame.
extern "C" EMSCRIPTEN_KEEPALIVE void InspectPixel(int x, int y) {
    Asked = {true, x, y};
    // The trace needs the vertices and matrices of a draw, which are recorded only on request, so
    // the answer comes with a later "trace" notice and not from this call.
    gles::RecordNextDraw();
}

// Returns the latest finished trace, which is still the previous one while a request waits. The
// pointer holds until the next trace replaces the text.
extern "C" EMSCRIPTEN_KEEPALIVE const char* InspectTrace() {
    return LastTrace.c_str();
}

// One of unit `unit`'s texture shader parameters (GL's pname and values), or with pname
// GL_TEXTURE_SHADER_NV the stages' enable (a not 0), from the next frame on, as
// glTexEnvfv sets it: what the panel's controls set. Returns the GL error it refused with.
extern "C" EMSCRIPTEN_KEEPALIVE int InspectSetTextureShader(int unit, int pname, float a, float b,
                                                            float c, float d) {
    const GLfloat v[4] = {a, b, c, d};
    return static_cast<int>(combiners::SetTextureShader(unit, static_cast<GLenum>(pname), v));
}

// The combiners' arithmetic from the next frame on: 1 the hardware's steps, 0 floating point.
// The setup shown and any pixel traced after follow it.
extern "C" EMSCRIPTEN_KEEPALIVE void InspectSetPrecision(int hardware) {
    combiners::SetPrecision(hardware ? combiners::Precision::Hardware
                                     : combiners::Precision::Float);
}
