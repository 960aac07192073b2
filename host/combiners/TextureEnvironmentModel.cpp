// The texture environment on the CPU, from GL 1.3's tables of the texture functions, for the
// units fed by the texture shader stages (whose results are RGBA).
#include "host/combiners/TextureEnvironment.h"

#include <algorithm>

namespace combiners {

namespace {

float Clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

Rgba Clamped(const Rgba& c) {
    return {Clamp01(c[0]), Clamp01(c[1]), Clamp01(c[2]), Clamp01(c[3])};
}

// One argument of GL_COMBINE: its source, then its operand, for component k (3: alpha).
float Argument(const TexEnvUnit& u, int portion, int arg, int k, const Rgba& texture,
               const Rgba& previous, const TexEnvFragment& f, const Rgba* results) {
    const GLenum s = u.source[portion][arg];
    Rgba c;
    if (s == GL_TEXTURE)
        c = texture;
    else if (s == GL_CONSTANT)
        c = {u.color[0], u.color[1], u.color[2], u.color[3]};
    else if (s == GL_PRIMARY_COLOR)
        c = f.primary;
    else if (s == GL_PREVIOUS)
        c = previous;
    else
        c = results[s - GL_TEXTURE0_ARB];
    switch (u.operand[portion][arg]) {
    case GL_SRC_COLOR:
        return c[k];
    case GL_ONE_MINUS_SRC_COLOR:
        return 1.0f - c[k];
    case GL_SRC_ALPHA:
        return c[3];
    default: // GL_ONE_MINUS_SRC_ALPHA
        return 1.0f - c[3];
    }
}

float Combine(GLenum function, const float a[3]) {
    switch (function) {
    case GL_REPLACE:
        return a[0];
    case GL_MODULATE:
        return a[0] * a[1];
    case GL_ADD:
        return a[0] + a[1];
    case GL_ADD_SIGNED:
        return a[0] + a[1] - 0.5f;
    case GL_INTERPOLATE:
        return a[0] * a[2] + a[1] * (1.0f - a[2]);
    default: // GL_SUBTRACT
        return a[0] - a[1];
    }
}

Rgba CombineUnit(const TexEnvUnit& u, const Rgba& texture, const Rgba& previous,
                 const TexEnvFragment& f, const Rgba* results) {
    Rgba out{};
    const GLenum rgb = u.combine[0];
    if (rgb == GL_DOT3_RGB || rgb == GL_DOT3_RGBA) {
        float d = 0;
        for (int k = 0; k < 3; ++k)
            d += (Argument(u, 0, 0, k, texture, previous, f, results) - 0.5f) *
                 (Argument(u, 0, 1, k, texture, previous, f, results) - 0.5f);
        out[0] = out[1] = out[2] = Clamp01(4.0f * d * u.scale[0]);
        if (rgb == GL_DOT3_RGBA) {
            out[3] = out[0];
            return out;
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            float a[3];
            for (int i = 0; i < 3; ++i)
                a[i] = Argument(u, 0, i, k, texture, previous, f, results);
            out[k] = Clamp01(Combine(rgb, a) * u.scale[0]);
        }
    }
    float a[3];
    for (int i = 0; i < 3; ++i)
        a[i] = Argument(u, 1, i, 3, texture, previous, f, results);
    out[3] = Clamp01(Combine(u.combine[1], a) * u.scale[1]);
    return out;
}

} // namespace

Rgba EvaluateTextureEnvironment(const TextureEnvironment& env, const TexEnvFragment& f) {
    // The environment takes colours in 0 ... 1: a signed result enters it clamped.
    Rgba results[kMaxTextureUnits];
    for (int i = 0; i < kMaxTextureUnits; ++i)
        results[i] = Clamped(f.result[i]);
    Rgba c = f.primary;
    for (int i = 0; i < kMaxTextureUnits; ++i) {
        if (!(f.applied & (1u << i))) continue;
        const TexEnvUnit& u = env.unit[i];
        const Rgba& t = results[i];
        switch (u.mode) {
        case GL_REPLACE:
            c = t;
            break;
        case GL_MODULATE:
            c = {c[0] * t[0], c[1] * t[1], c[2] * t[2], c[3] * t[3]};
            break;
        case GL_DECAL:
            for (int k = 0; k < 3; ++k)
                c[k] = c[k] * (1.0f - t[3]) + t[k] * t[3];
            break;
        case GL_BLEND:
            for (int k = 0; k < 3; ++k)
                c[k] = c[k] * (1.0f - t[k]) + u.color[k] * t[k];
            c[3] *= t[3];
            break;
        case GL_ADD:
            for (int k = 0; k < 3; ++k)
                c[k] = Clamp01(c[k] + t[k]);
            c[3] *= t[3];
            break;
        default: // GL_COMBINE
            c = CombineUnit(u, t, c, f, results);
            break;
        }
    }
    if (f.colorSum)
        for (int k = 0; k < 3; ++k)
            c[k] = Clamp01(c[k] + f.secondary[k]);
    if (f.fog)
        for (int k = 0; k < 3; ++k)
            c[k] = f.fogFactor * c[k] + (1.0f - f.fogFactor) * f.fogColor[k];
    return c;
}

} // namespace combiners
