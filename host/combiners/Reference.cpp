#include "host/combiners/Reference.h"

#include "host/combiners/Vocabulary.h"

#include <algorithm>
#include <cmath>

namespace combiners {

Rgba& RegisterSet::operator[](GLenum reg) {
    switch (reg) {
    case GL_CONSTANT_COLOR0_NV:
        return constant[0];
    case GL_CONSTANT_COLOR1_NV:
        return constant[1];
    case GL_FOG:
        return fog;
    case GL_PRIMARY_COLOR_NV:
        return primary;
    case GL_SECONDARY_COLOR_NV:
        return secondary;
    case GL_SPARE0_NV:
        return spare0;
    case GL_SPARE1_NV:
        return spare1;
    case GL_ZERO:
        return zero;
    default:
        // Any other name is taken as a texture register with no range check, so GL_DISCARD_NV and
        // the final combiner's pseudo-registers have to be handled before indexing.
        return texture[reg - GL_TEXTURE0_ARB];
    }
}

namespace {

// ---- The two arithmetics

// Every value is a float; in the hardware's arithmetic each is a whole number of steps n/255
// (docs/combiner-arithmetic.md says why each operation lands where it does).
struct Arithmetic {
    bool steps;

    static long Steps(float x) { return std::lround(static_cast<double>(x) * 255.0); }
    static float Value(double n) { return static_cast<float>(n / 255.0); }
    // The nearest step of n / 255 (no product of steps lies halfway between two).
    static float Rounded(double n) { return Value(std::floor(n / 255.0 + 0.5)); }

    // A value GL gives (a colour, a constant, a texel, the fog colour and factor): as it is, or
    // the byte it is held as.
    float Given(float x) const {
        return steps ? Value(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0)) : x;
    }
    float Map(GLenum mapping, float x) const {
        const MappingWord& m = MappingOf(mapping);
        if (!steps) {
            if (m.clampsBelow) x = std::max(x, 0.0f);
            if (m.clampsAbove) x = std::min(x, 1.0f);
            return m.factor * x + m.offset;
        }
        long n = Steps(x);
        if (m.clampsBelow) n = std::max(n, 0L);
        if (m.clampsAbove) n = std::min(n, 255L);
        long r = static_cast<long>(m.factor) * n + m.stepOffset;
        if (m.stepsHeld) r = std::clamp(r, -255L, 255L);
        return Value(static_cast<double>(r));
    }
    float Product(float a, float b) const {
        return steps ? Rounded(static_cast<double>(Steps(a) * Steps(b))) : a * b;
    }
    float Dot(const Rgb& a, const Rgb& b) const {
        if (!steps) return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        long sum = 0;
        for (int i = 0; i < 3; ++i)
            sum += Steps(a[i]) * Steps(b[i]);
        return Rounded(static_cast<double>(sum)); // one rounding: the products are not seen
    }
    // What an output writes: (value + bias) * scale, clamped to -1 ... 1.
    float Output(float value, const OutputSetting& o) const {
        if (!steps)
            return std::clamp((value + BiasOf(o.bias).value01) * ScaleOf(o.scale).factor, -1.0f,
                              1.0f);
        long n = Steps(value) + BiasOf(o.bias).steps;
        if (o.scale == GL_SCALE_BY_ONE_HALF_NV)
            n = static_cast<long>(std::floor((static_cast<double>(n) + 1.0) / 2.0));
        else
            n *= static_cast<long>(ScaleOf(o.scale).factor);
        return Value(static_cast<double>(std::clamp(n, -255L, 255L)));
    }
    bool MuxPicksCD(float spare0Alpha) const {
        return steps ? Steps(spare0Alpha) >= 128 : spare0Alpha >= kMuxThreshold;
    }
    // How far spare0's alpha was from flipping the mux.
    float MuxMargin(float spare0Alpha) const {
        return steps ? 1e9f : std::fabs(spare0Alpha - kMuxThreshold);
    }
    float ColorSum(float spare0, float secondary, bool clamp) const {
        const float sum = std::max(0.0f, spare0) + std::max(0.0f, secondary);
        return clamp ? std::min(sum, 1.0f) : sum; // sums of steps are steps
    }
    // A * B + (1 - A) * C + D, at most 1.
    float Final(float a, float b, float c, float d) const {
        if (!steps) return std::min(a * b + (1.0f - a) * c + d, 1.0f);
        const long na = Steps(a);
        const float lerp = Rounded(static_cast<double>(na * Steps(b) + (255 - na) * Steps(c)));
        return std::min(Value(static_cast<double>(Steps(lerp) + Steps(d))), 1.0f);
    }
};

// ---- The registers and variables

// An RGB variable: the register's rgb, or its alpha in all three.
Rgb RgbVariable(const Rgba& reg, const InputSetting& in, const Arithmetic& ar) {
    Rgb v;
    for (int i = 0; i < 3; ++i)
        v[i] = ar.Map(in.mapping, in.usage == GL_ALPHA ? reg[3] : reg[i]);
    return v;
}

// An alpha variable: the register's alpha, or its blue.
float AlphaVariable(const Rgba& reg, const InputSetting& in, const Arithmetic& ar) {
    return ar.Map(in.mapping, in.usage == GL_BLUE ? reg[2] : reg[3]);
}

// The registers as general combiner 0 receives them.
RegisterSet Received(const CombinerState& state, const Environment& env,
                     const RegisterInputs& inputs, const Arithmetic& ar) {
    auto given = [&ar](const Rgba& c) {
        return Rgba{ar.Given(c[0]), ar.Given(c[1]), ar.Given(c[2]), ar.Given(c[3])};
    };
    RegisterSet regs;
    for (int c = 0; c < 2; ++c)
        regs.constant[c] = given({state.constantColor[c][0], state.constantColor[c][1],
                                  state.constantColor[c][2], state.constantColor[c][3]});
    regs.fog = given({inputs.fogColor[0], inputs.fogColor[1], inputs.fogColor[2],
                      env.fog ? inputs.fogFactor : 1.0f});
    regs.primary = given(inputs.primary);
    regs.secondary = given(inputs.secondary);
    for (int unit = 0; unit < kMaxTextureUnits; ++unit)
        regs.texture[unit] =
            UnitTarget(env, unit) != 0 ? given(inputs.texel[unit]) : Rgba{0.0f, 0.0f, 0.0f, 1.0f};
    regs.spare0 = {0.0f, 0.0f, 0.0f, regs.texture[0][3]};
    regs.spare1 = {0.0f, 0.0f, 0.0f, 0.0f};
    return regs;
}

// ---- A general stage

// One portion's arithmetic before its outputs' bias, scale and clamp, lane by lane: three
// lanes for RGB, one (the first) for alpha.
struct PortionMath {
    Rgb variable[kGeneralVariables];
    Rgb result[3]; // AB, CD, and the sum or mux
};

PortionMath Compute(const Portion& p, const RegisterSet& in, bool rgb, bool muxPicksCD,
                    const Arithmetic& ar) {
    PortionMath m{};
    for (int v = 0; v < kGeneralVariables; ++v) {
        const InputSetting& var = p.variable[v];
        m.variable[v] = rgb ? RgbVariable(in[var.input], var, ar)
                            : Rgb{AlphaVariable(in[var.input], var, ar), 0.0f, 0.0f};
    }
    const int lanes = rgb ? 3 : 1;
    const bool dot[2] = {p.output.abDotProduct, p.output.cdDotProduct};
    for (int product = 0; product < 2; ++product) {
        const Rgb& x = m.variable[2 * product];
        const Rgb& y = m.variable[2 * product + 1];
        const float d = dot[product] ? ar.Dot(x, y) : 0.0f;
        for (int i = 0; i < lanes; ++i)
            m.result[product][i] = dot[product] ? d : ar.Product(x[i], y[i]);
    }
    for (int i = 0; i < lanes; ++i)
        m.result[2][i] = !p.output.muxSum ? m.result[0][i] + m.result[1][i]
                         : muxPicksCD     ? m.result[1][i]
                                          : m.result[0][i];
    return m;
}

// What each of a portion's outputs writes.
void Outputs(const Portion& p, const PortionMath& m, bool rgb, const Arithmetic& ar,
             Rgb (&written)[3]) {
    for (int o = 0; o < 3; ++o)
        for (int i = 0; i < (rgb ? 3 : 1); ++i)
            written[o][i] = ar.Output(m.result[o][i], p.output);
}

void Write(RegisterSet& regs, const Portion& p, const Rgb (&written)[3], bool rgb) {
    const GLenum outputs[3] = {p.output.abOutput, p.output.cdOutput, p.output.sumOutput};
    for (int o = 0; o < 3; ++o) {
        if (outputs[o] == GL_DISCARD_NV) continue;
        Rgba& reg = regs[outputs[o]];
        if (rgb)
            std::copy(written[o].begin(), written[o].end(), reg.begin());
        else
            reg[3] = written[o][0];
    }
}

bool Muxes(const Portion& p) {
    return p.output.muxSum && p.output.sumOutput != GL_DISCARD_NV;
}

// General stage s on `regs`: every read sees the registers as the stage received them.
void RunGeneralStage(const CombinerState& state, int s, const Arithmetic& ar, RegisterSet& regs,
                     float& muxMargin, ReferenceTrace::Stage* trace) {
    const combiners::GeneralStage& stage = state.stage[s];
    RegisterSet in = regs;
    if (state.perStageConstants)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4; ++i)
                in.constant[c][i] = ar.Given(state.stageConstantColor[s][c][i]);
    const bool muxPicksCD = ar.MuxPicksCD(in.spare0[3]);
    if (Muxes(stage.rgb) || Muxes(stage.alpha))
        muxMargin = std::min(muxMargin, ar.MuxMargin(in.spare0[3]));

    const PortionMath rgb = Compute(stage.rgb, in, true, muxPicksCD, ar);
    const PortionMath alpha = Compute(stage.alpha, in, false, muxPicksCD, ar);
    Rgb rgbOut[3], alphaOut[3];
    Outputs(stage.rgb, rgb, true, ar, rgbOut);
    Outputs(stage.alpha, alpha, false, ar, alphaOut);
    Write(regs, stage.rgb, rgbOut, true);
    Write(regs, stage.alpha, alphaOut, false);
    if (!trace) return;
    for (int v = 0; v < kGeneralVariables; ++v) {
        trace->rgbVariable[v] = rgb.variable[v];
        trace->alphaVariable[v] = alpha.variable[v][0];
    }
    for (int o = 0; o < 3; ++o) {
        trace->rgbOutput[o] = rgbOut[o];
        trace->alphaOutput[o] = alphaOut[o][0];
    }
    trace->passed = regs;
}

// ---- The final combiner

// E and F feed the product pseudo-register, which A to D may read, as they may the colour sum.
Rgba FinalCombiner(const CombinerState& state, const RegisterSet& regs, const Arithmetic& ar,
                   ReferenceTrace* trace) {
    Rgba eTimesF{}, sum{};
    auto variable = [&](int v) {
        const InputSetting& in = state.final[v];
        const Rgba& reg = in.input == GL_E_TIMES_F_NV                     ? eTimesF
                          : in.input == GL_SPARE0_PLUS_SECONDARY_COLOR_NV ? sum
                                                                          : regs[in.input];
        return RgbVariable(reg, in, ar);
    };
    const Rgb e = variable(kFinalE), f = variable(kFinalF);
    for (int i = 0; i < 3; ++i) {
        eTimesF[i] = ar.Product(e[i], f[i]);
        sum[i] = ar.ColorSum(regs.spare0[i], regs.secondary[i], state.colorSumClamp);
    }
    const Rgb a = variable(kFinalA), b = variable(kFinalB), c = variable(kFinalC),
              d = variable(kFinalD);
    Rgba color;
    for (int i = 0; i < 3; ++i)
        color[i] = ar.Final(a[i], b[i], c[i], d[i]);
    color[3] = AlphaVariable(regs[state.final[kFinalG].input], state.final[kFinalG], ar);
    if (trace) {
        const Rgb variables[kFinalG] = {a, b, c, d, e, f};
        std::copy(variables, variables + kFinalG, trace->finalVariable);
        trace->finalG = color[3];
        trace->eTimesF = {eTimesF[0], eTimesF[1], eTimesF[2]};
        trace->colorSum = {sum[0], sum[1], sum[2]};
    }
    return color;
}

} // namespace

ReferenceResult EvaluateReference(const CombinerState& state, const Environment& env,
                                  const RegisterInputs& inputs, ReferenceTrace* trace) {
    const Arithmetic ar{env.precision == Precision::Hardware};
    ReferenceResult result{{}, 1e9f};
    RegisterSet regs = Received(state, env, inputs, ar);
    if (trace) trace->received = regs;
    for (int s = 0; s < state.numGeneralCombiners; ++s)
        RunGeneralStage(state, s, ar, regs, result.muxMargin, trace ? &trace->stage[s] : nullptr);
    result.color = FinalCombiner(state, regs, ar, trace);
    return result;
}

} // namespace combiners
