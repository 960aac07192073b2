/*
 * Computes one fragment's colour through the general combiner stages and then the final combiner.
 * A single register set carries the values: each stage reads from a copy taken on entry and writes
 * its results to the shared set, which the next stage receives. The final combiner needs its
 * product and colour sum worked out before variables A to D can read them. An optional trace
 * records the intermediate values without affecting the result.
 */
#include "host/combiners/Reference.h"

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

float Map(GLenum mapping, float e) {
    switch (mapping) {
    case GL_UNSIGNED_IDENTITY_NV:
        return std::max(0.0f, e);
    case GL_UNSIGNED_INVERT_NV:
        // The upper clamp matters for a colour sum above 1: 1.25 maps to 0 here, where a plain 1 -
        // e would give -0.25.
        return 1.0f - std::clamp(e, 0.0f, 1.0f);
    case GL_EXPAND_NORMAL_NV:
        return 2.0f * std::max(0.0f, e) - 1.0f;
    case GL_EXPAND_NEGATE_NV:
        return -2.0f * std::max(0.0f, e) + 1.0f;
    case GL_HALF_BIAS_NORMAL_NV:
        return std::max(0.0f, e) - 0.5f;
    case GL_HALF_BIAS_NEGATE_NV:
        return -std::max(0.0f, e) + 0.5f;
    case GL_SIGNED_IDENTITY_NV:
        return e;
    default: // GL_SIGNED_NEGATE_NV
        return -e;
    }
}

using Vec3 = Rgb;

// An RGB variable: the register's rgb, or its alpha in all three.
Vec3 RgbVariable(const Rgba& reg, const InputSetting& in) {
    Vec3 v;
    for (int i = 0; i < 3; ++i)
        v[i] = Map(in.mapping, in.usage == GL_ALPHA ? reg[3] : reg[i]);
    return v;
}

// An alpha variable: the register's alpha, or its blue.
float AlphaVariable(const Rgba& reg, const InputSetting& in) {
    return Map(in.mapping, in.usage == GL_BLUE ? reg[2] : reg[3]);
}

float Output(float value, const OutputSetting& o) {
    // Bias comes before scale: 0.75 with bias -0.5 and scale 2 gives 0.5, while scaling first
    // would give 1. The clamp comes last, so an intermediate value may leave the range.
    return std::clamp((value + BiasValue(o.bias)) * ScaleFactor(o.scale), -1.0f, 1.0f);
}

} // namespace

ReferenceResult EvaluateReference(const CombinerState& state, const Environment& env,
                                  const RegisterInputs& inputs, ReferenceTrace* trace) {
    ReferenceResult result{{}, 1e9f};
    RegisterSet regs;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            regs.constant[c][i] = state.constantColor[c][i];
    regs.fog = {inputs.fogColor[0], inputs.fogColor[1], inputs.fogColor[2],
                env.fog ? inputs.fogFactor : 1.0f};
    regs.primary = inputs.primary;
    regs.secondary = inputs.secondary;
    for (int unit = 0; unit < kMaxTextureUnits; ++unit)
        regs.texture[unit] =
            UnitTarget(env, unit) != 0 ? inputs.texel[unit] : Rgba{0.0f, 0.0f, 0.0f, 1.0f};
    // Set after the texture registers because it takes its alpha from the first of them.
    regs.spare0 = {0.0f, 0.0f, 0.0f, regs.texture[0][3]};
    regs.spare1 = {0.0f, 0.0f, 0.0f, 0.0f};
    if (trace) trace->received = regs;

    for (int s = 0; s < state.numGeneralCombiners; ++s) {
        const GeneralStage& stage = state.stage[s];
        RegisterSet in = regs; // every read of a stage sees the registers as it received them
        // Only the stage's copy gets these constants; regs keeps the global ones, which the final
        // combiner reads.
        if (state.perStageConstants)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4; ++i)
                    in.constant[c][i] = state.stageConstantColor[s][c][i];
        // One decision serves both portions. It uses the alpha the stage received, so a write to
        // spare0 in this stage cannot change it, and a value exactly at the threshold picks CD.
        const bool muxPicksCD = in.spare0[3] >= kMuxThreshold;

        // RGB portion
        const Portion& p = stage.rgb;
        Vec3 var[4];
        for (int v = 0; v < 4; ++v)
            var[v] = RgbVariable(in[p.variable[v].input], p.variable[v]);
        Vec3 ab, cd, sum;
        const float abDot = var[0][0] * var[1][0] + var[0][1] * var[1][1] + var[0][2] * var[1][2];
        const float cdDot = var[2][0] * var[3][0] + var[2][1] * var[3][1] + var[2][2] * var[3][2];
        for (int i = 0; i < 3; ++i) {
            ab[i] = p.output.abDotProduct ? abDot : var[0][i] * var[1][i];
            cd[i] = p.output.cdDotProduct ? cdDot : var[2][i] * var[3][i];
            // The mux chooses between raw products; bias, scale and clamp follow when the result
            // is written.
            sum[i] = p.output.muxSum ? (muxPicksCD ? cd[i] : ab[i]) : ab[i] + cd[i];
        }
        // Alpha portion
        const Portion& q = stage.alpha;
        float a[4];
        for (int v = 0; v < 4; ++v)
            a[v] = AlphaVariable(in[q.variable[v].input], q.variable[v]);
        const float abA = a[0] * a[1];
        const float cdA = a[2] * a[3];
        const float sumA = q.output.muxSum ? (muxPicksCD ? cdA : abA) : abA + cdA;

        // A mux whose sum is discarded cannot change the colour, so it is left out. Kept muxes 0.3
        // and 0.02 away from the threshold leave a margin of 0.02.
        if ((p.output.muxSum && p.output.sumOutput != GL_DISCARD_NV) ||
            (q.output.muxSum && q.output.sumOutput != GL_DISCARD_NV))
            result.muxMargin = std::min(result.muxMargin, std::fabs(in.spare0[3] - kMuxThreshold));

        // Each portion writes only its own components, so one register can take rgb from one and
        // alpha from the other. If two outputs of a portion name the same register, the later
        // write wins, in the order AB, CD, sum.
        auto writeRgb = [&](GLenum reg, const Vec3& value) {
            if (reg == GL_DISCARD_NV) return;
            for (int i = 0; i < 3; ++i)
                regs[reg][i] = Output(value[i], p.output);
        };
        auto writeAlpha = [&](GLenum reg, float value) {
            if (reg != GL_DISCARD_NV) regs[reg][3] = Output(value, q.output);
        };
        writeRgb(p.output.abOutput, ab);
        writeRgb(p.output.cdOutput, cd);
        writeRgb(p.output.sumOutput, sum);
        writeAlpha(q.output.abOutput, abA);
        writeAlpha(q.output.cdOutput, cdA);
        writeAlpha(q.output.sumOutput, sumA);

        // The trace holds all three results of each portion, including those whose output is
        // discarded.
        if (trace) {
            ReferenceTrace::Stage& t = trace->stage[s];
            const Vec3* results[3] = {&ab, &cd, &sum};
            const float alphaResults[3] = {abA, cdA, sumA};
            for (int v = 0; v < 4; ++v) {
                t.rgbVariable[v] = var[v];
                t.alphaVariable[v] = a[v];
            }
            for (int o = 0; o < 3; ++o) {
                for (int i = 0; i < 3; ++i)
                    t.rgbOutput[o][i] = Output((*results[o])[i], p.output);
                t.alphaOutput[o] = Output(alphaResults[o], q.output);
            }
            t.passed = regs;
        }
    }

    // Final combiner: E and F feed the product pseudo-register, which A to D may read.
    auto finalRgb = [&](const InputSetting& in, const Rgba& eTimesF, const Rgba& sum) {
        // The pseudo-registers are picked out first because indexing regs with their names would
        // run into the texture case.
        const Rgba& reg = in.input == GL_E_TIMES_F_NV                     ? eTimesF
                          : in.input == GL_SPARE0_PLUS_SECONDARY_COLOR_NV ? sum
                                                                          : regs[in.input];
        return RgbVariable(reg, in);
    };
    const Rgba none{};
    // E and F are evaluated before the product and the sum exist, so either pseudo-register would
    // read as zeros here.
    const Vec3 e = finalRgb(state.final[kFinalE], none, none);
    const Vec3 f = finalRgb(state.final[kFinalF], none, none);
    const Rgba eTimesF{e[0] * f[0], e[1] * f[1], e[2] * f[2], 0.0f};
    Rgba sum{};
    for (int i = 0; i < 3; ++i) {
        // Negative components count as 0 before the addition. With spare0 at 0.75 and secondary at
        // 0.5 the sum is 1.25, or 1 with the clamp on; -0.5 and 0.5 give 0.5.
        sum[i] = std::max(0.0f, regs.spare0[i]) + std::max(0.0f, regs.secondary[i]);
        if (state.colorSumClamp) sum[i] = std::min(sum[i], 1.0f);
    }
    const Vec3 A = finalRgb(state.final[kFinalA], eTimesF, sum);
    const Vec3 B = finalRgb(state.final[kFinalB], eTimesF, sum);
    const Vec3 C = finalRgb(state.final[kFinalC], eTimesF, sum);
    const Vec3 D = finalRgb(state.final[kFinalD], eTimesF, sum);
    // Only the upper end is limited. With A, C and D at 0.5 and B at 1, the terms 0.5, 0.25 and
    // 0.5 add up to 1.25, which is stored as 1.
    for (int i = 0; i < 3; ++i)
        result.color[i] = std::min(A[i] * B[i] + (1.0f - A[i]) * C[i] + D[i], 1.0f);
    // G indexes the registers directly, so it must name a real register, not the product or the
    // colour sum.
    result.color[3] = AlphaVariable(regs[state.final[kFinalG].input], state.final[kFinalG]);
    if (trace) {
        // kFinalG doubles as the count of the variables before G, so this list must follow the
        // enum's order.
        const Vec3 variables[kFinalG] = {A, B, C, D, e, f};
        std::copy(variables, variables + kFinalG, trace->finalVariable);
        trace->finalG = result.color[3];
        trace->eTimesF = {eTimesF[0], eTimesF[1], eTimesF[2]};
        trace->colorSum = {sum[0], sum[1], sum[2]};
    }
    return result;
}

} // namespace combiners
