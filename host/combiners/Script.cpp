// The notation's words: a register is named as the notation names it (col0, tex1, spare0,
// const0, ...) with .a or .b where a variable takes a component other than its portion's own;
// a mapping is a function around it (expand(tex0), unsigned(spare0), -half_bias(col1)); a
// general stage's outputs are assignments in the order AB, CD, sum; the final combiner reads
// lerp(A, B, C) + D, or the shorter forms the notation gives the same meaning.
#include "host/combiners/Script.h"

#include "host/combiners/Vocabulary.h"

#include <cstdio>
#include <vector>

namespace combiners {

namespace {

// A word of the vocabulary with {} standing for `x`.
std::string Mapped(const char* word, const std::string& x) {
    std::string s = word;
    return s.replace(s.find("{}"), 2, x);
}

// ---- Which register components are read from here on

int Slot(GLenum reg) {
    return static_cast<int>(RegisterSlot(reg));
}

struct Read {
    bool rgb[kRegisterSlots] = {};
    bool alpha[kRegisterSlots] = {};

    // A variable of an RGB portion takes the rgb or (usage ALPHA) the alpha; one of an alpha
    // portion the alpha or (usage BLUE) the blue, which RGB portions write.
    void Variable(const KeyInput& in, bool rgbVariable) {
        if (in.input == GL_E_TIMES_F_NV) return; // E and F are read as themselves
        if (in.input == GL_SPARE0_PLUS_SECONDARY_COLOR_NV) {
            rgb[Slot(GL_SPARE0_NV)] = rgb[Slot(GL_SECONDARY_COLOR_NV)] = true;
            return;
        }
        const bool takesAlpha = rgbVariable ? in.usage == GL_ALPHA : in.usage != GL_BLUE;
        (takesAlpha ? alpha : rgb)[Slot(in.input)] = true;
    }
    bool* Component(bool rgbPortion) { return rgbPortion ? rgb : alpha; }
};

uint16_t Output(const KeyPortion& p, int o) {
    return o == 0 ? p.abOutput : o == 1 ? p.cdOutput : p.sumOutput;
}

// ---- Words

std::string RegisterName(GLenum reg) {
    return RegisterOf(reg).word;
}

// The register with the component the variable takes, where that is not its portion's own.
std::string Selected(const KeyInput& in, bool rgbVariable) {
    const std::string name = RegisterName(in.input);
    const GLenum own = rgbVariable ? GL_RGB : GL_ALPHA;
    return in.usage == own || IsPseudoRegister(in.input) ? name
                                                         : name + "." + UsageOf(in.usage).word;
}

bool Is(const KeyInput& in, GLenum reg, GLenum mapping) {
    return in.input == reg && in.mapping == mapping;
}

// 1, as unsigned_invert(zero): the notation's one-operand product multiplies by it.
bool IsOne(const KeyInput& in) {
    return Is(in, GL_ZERO, GL_UNSIGNED_INVERT_NV);
}

// A factor that is 0 whatever the fragment.
bool IsZero(const KeyInput& in) {
    return in.input == GL_ZERO &&
           (in.mapping == GL_UNSIGNED_IDENTITY_NV || in.mapping == GL_SIGNED_IDENTITY_NV ||
            in.mapping == GL_SIGNED_NEGATE_NV);
}

struct Writer {
    const ProgramKey& key;
    int stage = -1; // the general stage being written; -1 for the final combiner
    bool constantRead[2] = {};
    bool stageConstantRead[kMaxGeneralCombiners][2] = {}; // with per-stage constants

    std::string Name(const KeyInput& in, bool rgbVariable) {
        const int c = in.input == GL_CONSTANT_COLOR0_NV   ? 0
                      : in.input == GL_CONSTANT_COLOR1_NV ? 1
                                                          : -1;
        if (c >= 0)
            (key.perStageConstants && stage >= 0 ? stageConstantRead[stage] : constantRead)[c] =
                true;
        return Selected(in, rgbVariable);
    }

    std::string GeneralOperand(const KeyInput& in, bool rgb) {
        return Mapped(MappingOf(in.mapping).word, Name(in, rgb));
    }

    std::string Product(const KeyInput& x, const KeyInput& y, bool dot, bool rgb) {
        if (!dot && IsOne(y)) return GeneralOperand(x, rgb);
        if (!dot && IsOne(x)) return GeneralOperand(y, rgb);
        return GeneralOperand(x, rgb) + (dot ? " . " : " * ") + GeneralOperand(y, rgb);
    }

    // A portion's assignments, AB before CD before the sum, as the notation orders them.
    std::vector<std::string> Portion(const KeyPortion& p, const bool (&read)[3], bool rgb) {
        std::vector<std::string> out;
        auto assign = [](GLenum reg, const std::string& value) {
            return RegisterName(reg) + " = " + value + ";";
        };
        const KeyInput* v = p.variable;
        if (read[2]) {
            const bool abZero = IsZero(v[0]) || IsZero(v[1]), cdZero = IsZero(v[2]) || IsZero(v[3]);
            if (!p.muxSum && !read[0] && !read[1] && (abZero || cdZero)) {
                // A sum with a product that is always 0 is the other product.
                out.push_back(assign(p.sumOutput, cdZero
                                                      ? Product(v[0], v[1], p.abDotProduct, rgb)
                                                      : Product(v[2], v[3], p.cdDotProduct, rgb)));
            } else {
                out.push_back(assign(read[0] ? p.abOutput : GL_DISCARD_NV,
                                     Product(v[0], v[1], p.abDotProduct, rgb)));
                out.push_back(assign(read[1] ? p.cdOutput : GL_DISCARD_NV,
                                     Product(v[2], v[3], p.cdDotProduct, rgb)));
                out.push_back(RegisterName(p.sumOutput) + (p.muxSum ? " = mux();" : " = sum();"));
                if (p.abDotProduct || p.cdDotProduct)
                    out.back() += " // the notation sums products only, no dot products";
            }
        } else {
            if (read[0])
                out.push_back(assign(p.abOutput, Product(v[0], v[1], p.abDotProduct, rgb)));
            if (read[1])
                out.push_back(assign(p.cdOutput, Product(v[2], v[3], p.cdDotProduct, rgb)));
        }
        if (!out.empty()) {
            // The notation's scale-and-bias calls: one word each, or both joined.
            const std::string scale = ScaleOf(p.scale).word, bias = BiasOf(p.bias).word;
            const std::string call = scale.empty()  ? bias
                                     : bias.empty() ? scale
                                                    : bias + "_" + scale;
            if (!call.empty()) out.back() += " " + call + "();";
        }
        return out;
    }

    std::string FinalOperand(int v) {
        const KeyInput& in = key.final[v];
        // The final combiner's variables are unsigned already: only the inversion is written.
        const std::string reg = Name(in, v != kFinalG);
        return in.mapping == GL_UNSIGNED_INVERT_NV ? Mapped(MappingOf(in.mapping).word, reg) : reg;
    }

    // rgb = A * B + (1 - A) * C + D in the shortest form the notation reads the same.
    std::string FinalRgb() {
        const KeyInput* f = key.final;
        const auto zero = [](const KeyInput& in) {
            return Is(in, GL_ZERO, GL_UNSIGNED_IDENTITY_NV);
        };
        const bool noD = zero(f[kFinalD]);
        const std::string d = noD ? "" : " + " + FinalOperand(kFinalD);
        if (!zero(f[kFinalC]))
            return "lerp(" + FinalOperand(kFinalA) + ", " + FinalOperand(kFinalB) + ", " +
                   FinalOperand(kFinalC) + ")" + d;
        if (zero(f[kFinalA]) || zero(f[kFinalB])) return noD ? "zero" : FinalOperand(kFinalD);
        if (IsOne(f[kFinalA])) return FinalOperand(kFinalB) + d;
        if (IsOne(f[kFinalB])) return FinalOperand(kFinalA) + d;
        return FinalOperand(kFinalA) + " * " + FinalOperand(kFinalB) + d;
    }
};

std::string Number(float x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(x));
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

} // namespace

ReadOutputs OutputsReadAfterwards(const ProgramKey& key) {
    ReadOutputs result{};
    Read read;
    for (int v = 0; v < kFinalVariables; ++v)
        if (key.final[v].mapping != 0) read.Variable(key.final[v], v != kFinalG);
    for (int s = key.numStages - 1; s >= 0; --s) {
        const KeyPortion(&stage)[2] = key.stage[s];
        bool(&out)[2][3] = result.read[s];
        // The stage reads every register as it received it: its writes end what is read after
        // it before its own reads begin.
        for (int p = 0; p < 2; ++p)
            for (int o = 0; o < 3; ++o) {
                const uint16_t reg = Output(stage[p], o);
                out[p][o] = reg != GL_DISCARD_NV && read.Component(p == 0)[Slot(reg)];
            }
        for (int p = 0; p < 2; ++p)
            for (int o = 0; o < 3; ++o)
                if (const uint16_t reg = Output(stage[p], o); reg != GL_DISCARD_NV)
                    read.Component(p == 0)[Slot(reg)] = false;
        for (int p = 0; p < 2; ++p) {
            const bool ab = out[p][0] || out[p][2], cd = out[p][1] || out[p][2];
            for (int v = 0; v < kGeneralVariables; ++v)
                if (v < 2 ? ab : cd) read.Variable(stage[p].variable[v], p == 0);
            if (out[p][2] && stage[p].muxSum) read.alpha[Slot(GL_SPARE0_NV)] = true;
        }
    }
    return result;
}

namespace {

std::string ConstantLine(int c, const GLfloat (&rgba)[4]) {
    return "const" + std::to_string(c) + " = (" + Number(rgba[0]) + ", " + Number(rgba[1]) + ", " +
           Number(rgba[2]) + ", " + Number(rgba[3]) + ");";
}

} // namespace

std::string SetupScript(const ProgramKey& key, const CombinerState& state) {
    const ReadOutputs read = OutputsReadAfterwards(key);
    Writer w{key};
    std::vector<std::string> body;
    for (int s = 0; s < key.numStages; ++s) {
        const char* const names[2] = {"rgb", "alpha"};
        std::vector<std::pair<int, std::vector<std::string>>> portions;
        w.stage = s;
        for (int p = 0; p < 2; ++p)
            if (auto lines = w.Portion(key.stage[s][p], read.read[s][p], p == 0); !lines.empty())
                portions.emplace_back(p, std::move(lines));
        // A stage's own constants open its block.
        bool opened = false;
        for (int c = 0; c < 2; ++c)
            if (w.stageConstantRead[s][c]) {
                body.push_back((opened ? "  " : "{ ") +
                               ConstantLine(c, state.stageConstantColor[s][c]));
                opened = true;
            }
        for (std::size_t i = 0; i < portions.size(); ++i) {
            const std::string open =
                (i == 0 && !opened ? "{ " : "  ") + std::string(names[portions[i].first]) + " { ";
            const std::vector<std::string>& lines = portions[i].second;
            for (std::size_t l = 0; l < lines.size(); ++l) {
                std::string line = (l == 0 ? open : std::string(open.size(), ' ')) + lines[l];
                if (l + 1 == lines.size()) line += i + 1 == portions.size() ? " } }" : " }";
                body.push_back(line);
            }
        }
    }
    w.stage = -1;
    if (FinalReads(key, GL_E_TIMES_F_NV))
        body.push_back("final_product = " + w.FinalOperand(kFinalE) + " * " +
                       w.FinalOperand(kFinalF) + ";");
    if (key.colorSumClamp) body.push_back("clamp_color_sum();");
    body.push_back("out.rgb = " + w.FinalRgb() + ";");
    body.push_back("out.a = " + w.FinalOperand(kFinalG) + ";");

    std::string text = "!!RC1.0\n";
    for (int c = 0; c < 2; ++c)
        if (w.constantRead[c]) text += ConstantLine(c, state.constantColor[c]) + "\n";
    for (const std::string& line : body)
        text += line + "\n";
    return text;
}

} // namespace combiners
