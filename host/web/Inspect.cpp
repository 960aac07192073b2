// The panel's two questions, answered in JSON. The setup: the combiner state the last draw was
// made with (every stage, used or not), what of it the program's key keeps, which outputs are
// read afterwards, the setup as an !!RC1.0 script, and the program drawn with. The trace: the
// inputs of one pixel found from the recorded draw (the point of its triangles under the
// pixel's centre, the textures sampled there as ES samples them) and every value the CPU model
// computes from them, beside the pixel read back from the frame.
#include "host/web/Inspect.h"

#include "host/combiners/Emulation.h"
#include "host/combiners/ProgramCache.h"
#include "host/combiners/Reference.h"
#include "host/combiners/Script.h"
#include "host/combiners/Vocabulary.h"
#include "host/gles/Inspection.h"

#include <GLES3/gl3.h>
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

// clang-format off
EM_JS(void, PanelNotify, (const char* what), {
    if (Module.panel) Module.panel.notify(UTF8ToString(what));
});
// clang-format on

namespace {

using combiners::Rgba;

// ---- JSON, written in order

class Json {
  public:
    Json& Open(char bracket) {
        Separate();
        text += bracket;
        fresh = true;
        return *this;
    }
    Json& Close(char bracket) {
        text += bracket;
        fresh = false;
        return *this;
    }
    Json& Key(const char* name) {
        Separate();
        Quote(name);
        text += ':';
        fresh = true;
        return *this;
    }
    Json& Number(double x) {
        Separate();
        if (!std::isfinite(x)) {
            text += "null";
            return *this;
        }
        char s[32];
        std::snprintf(s, sizeof s, "%.7g", x);
        text += s;
        return *this;
    }
    Json& Bool(bool b) {
        Separate();
        text += b ? "true" : "false";
        return *this;
    }
    Json& String(const std::string& s) {
        Separate();
        Quote(s);
        return *this;
    }
    template <typename It> Json& Numbers(It begin, It end) {
        Open('[');
        for (It i = begin; i != end; ++i)
            Number(*i);
        return Close(']');
    }
    template <typename C> Json& Numbers(const C& c) { return Numbers(std::begin(c), std::end(c)); }

    std::string text;

  private:
    void Separate() {
        if (!fresh && !text.empty()) text += ',';
        fresh = false;
    }
    void Quote(const std::string& s) {
        text += '"';
        for (const char c : s) {
            if (c == '"' || c == '\\') {
                text += '\\';
                text += c;
            } else if (c == '\n') {
                text += "\\n";
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char e[8];
                std::snprintf(e, sizeof e, "\\u%04x", static_cast<unsigned>(c));
                text += e;
            } else {
                text += c;
            }
        }
        text += '"';
    }
    bool fresh = true;
};

// ---- The setup

void Input(Json& j, const combiners::InputSetting& in, bool used) {
    j.Open('{').Key("input").Number(in.input).Key("mapping").Number(in.mapping);
    j.Key("usage").Number(in.usage).Key("used").Bool(used).Close('}');
}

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
                                                    {"biasHalf", GL_BIAS_BY_NEGATIVE_ONE_HALF_NV}};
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
    j.Close(']').Key("fog").Bool(d.env.fog);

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
    bool asked = false;
    int x = 0, y = 0; // window pixel, from the bottom left
} Asked;

std::string LastTrace = "{}";

using Vec4 = std::array<double, 4>;

Vec4 Transform(const float m[16], const float p[3]) {
    Vec4 c;
    for (int r = 0; r < 4; ++r)
        c[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    return c;
}

// The weights of a triangle's corners at the point it shows at (xn, yn) in normalised device
// coordinates: the point's clip coordinates are their weighted sum, so attributes interpolate
// with the same weights, in perspective. False where the triangle does not cover the point or
// the point lies outside the near and far planes.
bool Cover(const Vec4 (&c)[3], double xn, double yn, double (&w)[3]) {
    // sum w_i (x_i - xn w_i) = 0, sum w_i (y_i - yn w_i) = 0, sum w_i = 1
    double a[3][3];
    for (int i = 0; i < 3; ++i) {
        a[0][i] = c[i][0] - xn * c[i][3];
        a[1][i] = c[i][1] - yn * c[i][3];
        a[2][i] = 1.0;
    }
    auto det = [](const double(&m)[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    if (std::fabs(d) < 1e-30) return false;
    for (int i = 0; i < 3; ++i) {
        double m[3][3];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                m[r][k] = k == i ? (r == 2 ? 1.0 : 0.0) : a[r][k];
        w[i] = det(m) / d;
        if (w[i] < -1e-7) return false;
    }
    double z = 0, cw = 0;
    for (int i = 0; i < 3; ++i) {
        z += w[i] * c[i][2];
        cw += w[i] * c[i][3];
    }
    return cw > 0 && z >= -cw && z <= cw;
}

int Wrap(int i, int size, int mode) {
    switch (mode) {
    case GL_CLAMP_TO_EDGE:
        return std::clamp(i, 0, size - 1);
    case GL_MIRRORED_REPEAT: {
        const int period = ((i % (2 * size)) + 2 * size) % (2 * size);
        return period < size ? period : 2 * size - 1 - period;
    }
    default: // GL_REPEAT
        return ((i % size) + size) % size;
    }
}

// The texel at (s, t) as ES filters it: GL_NEAREST or GL_LINEAR on level 0.
Rgba Sample(const gles::TextureLevel& level, double s, double t, bool linear) {
    auto texel = [&](int i, int j) {
        const std::size_t at =
            (static_cast<std::size_t>(Wrap(j, level.height, level.wrapT)) * level.width +
             Wrap(i, level.width, level.wrapS)) *
            4;
        Rgba c;
        for (int k = 0; k < 4; ++k)
            c[k] = level.rgba[at + k] / 255.0f;
        return c;
    };
    const double u = s * level.width, v = t * level.height;
    if (!linear) return texel(static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)));
    const double fu = std::floor(u - 0.5), fv = std::floor(v - 0.5);
    const double a = u - 0.5 - fu, b = v - 0.5 - fv;
    const int i = static_cast<int>(fu), j = static_cast<int>(fv);
    const Rgba t00 = texel(i, j), t10 = texel(i + 1, j), t01 = texel(i, j + 1),
               t11 = texel(i + 1, j + 1);
    Rgba c;
    for (int k = 0; k < 4; ++k)
        c[k] = static_cast<float>((1 - a) * (1 - b) * t00[k] + a * (1 - b) * t10[k] +
                                  (1 - a) * b * t01[k] + a * b * t11[k]);
    return c;
}

void Registers(Json& j, const combiners::RegisterSet& r, int units) {
    const GLenum named[] = {
        GL_PRIMARY_COLOR_NV,   GL_SECONDARY_COLOR_NV, GL_SPARE0_NV, GL_SPARE1_NV,
        GL_CONSTANT_COLOR0_NV, GL_CONSTANT_COLOR1_NV, GL_FOG,       GL_ZERO};
    j.Open('[');
    auto one = [&](GLenum reg) { j.Open('[').Number(reg).Numbers(r[reg]).Close(']'); };
    for (GLenum reg : named)
        one(reg);
    for (int u = 0; u < units; ++u)
        one(GL_TEXTURE0_ARB + u);
    j.Close(']');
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
    const int* vp = draw->viewport;
    const double xn = 2.0 * (x + 0.5 - vp[0]) / vp[2] - 1.0;
    const double yn = 2.0 * (y + 0.5 - vp[1]) / vp[3] - 1.0;
    const std::array<unsigned, 3>* hit = nullptr;
    double w[3] = {};
    for (const auto& tri : draw->triangles) {
        Vec4 c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = Transform(draw->modelViewProjection, draw->vertices[tri[i]].position);
        if (Cover(c, xn, yn, w)) {
            hit = &tri;
            break;
        }
    }
    j.Key("inside").Bool(hit != nullptr).Key("combiners").Bool(d.combiners);
    j.Key("precision").String(combiners::PrecisionName(d.env.precision));
    if (!hit || !d.combiners) return j.Close('}').text;

    // The corners' attributes as the vertex shader hands them on (colours clamped), weighted.
    RegisterInputs in{};
    auto blend = [&](auto member, int n, bool clamp, float* out) {
        for (int k = 0; k < n; ++k) {
            double v = 0;
            for (int i = 0; i < 3; ++i) {
                const float c = member(draw->vertices[(*hit)[i]])[k];
                v += w[i] * (clamp ? std::clamp(c, 0.0f, 1.0f) : c);
            }
            out[k] = static_cast<float>(v);
        }
    };
    if (draw->flat) {
        const gles::DrawnVertex& last = draw->vertices[(*hit)[2]];
        for (int k = 0; k < 4; ++k) {
            in.primary[k] = std::clamp(last.color[k], 0.0f, 1.0f);
            in.secondary[k] = std::clamp(last.secondary[k], 0.0f, 1.0f);
        }
    } else {
        blend([](const gles::DrawnVertex& v) { return v.color; }, 4, true, in.primary.data());
        blend([](const gles::DrawnVertex& v) { return v.secondary; }, 4, true, in.secondary.data());
    }
    std::string note;
    j.Key("texCoord").Open('[');
    for (int u = 0; u < gles::kTextureUnits && u < d.env.textureUnits; ++u) {
        float st[2];
        blend([u](const gles::DrawnVertex& v) { return v.texCoord[u]; }, 2, false, st);
        j.Numbers(st);
        in.texel[u] = {0, 0, 0, 1};
        if (!d.env.texture2D[u]) continue;
        gles::TextureLevel level;
        if (!gles::ReadTextureLevel(draw->unit[u].texture, level)) {
            note += "Texture unit " + std::to_string(u) + " has no level 0 to read. ";
            continue;
        }
        const bool linear = level.magFilter == GL_LINEAR;
        if (level.minFilter != level.magFilter)
            note += "Texture unit " + std::to_string(u) +
                    " minifies with another filter; the trace magnifies. ";
        in.texel[u] = Sample(level, st[0], st[1], linear);
    }
    j.Close(']');
    if (d.key.fogMode != 0) note += "The fog factor is taken as 1. ";
    in.fogColor = {0, 0, 0, 0};
    in.fogFactor = 1.0f;

    ReferenceTrace t;
    const ReferenceResult result = EvaluateReference(d.state, d.env, in, &t);
    const int units = d.env.textureUnits;
    j.Key("color").Numbers(result.color).Key("note").String(note);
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

unsigned NotifiedSerial = 0, NotifiedShared = 0;
std::string LastSetup;

} // namespace

namespace inspect {

void Presenting() {
    // A new setup, or corners that now share their colour or no longer do (the light).
    const unsigned serial = combiners::LastDrawn().serial, shared = gles::SharedAttributes();
    if (serial != NotifiedSerial || shared != NotifiedShared) {
        NotifiedSerial = serial;
        NotifiedShared = shared;
        PanelNotify("setup");
    }
    if (Asked.asked && gles::RecordedDrawn()) {
        Asked.asked = false;
        LastTrace = TraceJson(Asked.x, Asked.y);
        PanelNotify("trace");
    }
}

} // namespace inspect

// The setup the last draw was made with (its "serial" tells one from the next).
extern "C" EMSCRIPTEN_KEEPALIVE const char* InspectSetup() {
    LastSetup = SetupJson();
    return LastSetup.c_str();
}

// Traces the pixel (x, y) of the window, from its bottom left, in the next frame.
extern "C" EMSCRIPTEN_KEEPALIVE void InspectPixel(int x, int y) {
    Asked = {true, x, y};
    gles::RecordNextDraw();
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* InspectTrace() {
    return LastTrace.c_str();
}

// The combiners' arithmetic from the next frame on: 1 the hardware's steps, 0 floating point.
// The setup shown and any pixel traced after follow it.
extern "C" EMSCRIPTEN_KEEPALIVE void InspectSetPrecision(int hardware) {
    combiners::SetPrecision(hardware ? combiners::Precision::Hardware
                                     : combiners::Precision::Float);
}
