#include "host/combiners/TextureShaderModel.h"

#include <algorithm>
#include <cmath>

namespace combiners {

namespace {

float Clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

// The previous texture input's result as the vector a dot product reads.
Vec3 DotVector(const ShaderUnit& u, unsigned kind, const Rgba& prev) {
    switch (kind) {
    case kUnsignedRgba:
        if (u.dotProductMapping == GL_EXPAND_NORMAL_NV)
            return {2 * prev[0] - 1, 2 * prev[1] - 1, 2 * prev[2] - 1};
        if (u.dotProductMapping == GL_FORCE_BLUE_TO_ONE_NV) return {prev[0], prev[1], 1.0f};
        return {prev[0], prev[1], prev[2]};
    case kUnsignedHilo:
        return {prev[0], prev[1], 1.0f};
    case kSignedHilo:
        return {prev[0], prev[1],
                std::sqrt(std::max(0.0f, 1.0f - prev[0] * prev[0] - prev[1] * prev[1]))};
    default: // signed RGBA
        return {prev[0], prev[1], prev[2]};
    }
}

float Dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

ShaderResult EvaluateTextureShaders(const TextureShaderState& state, int textureUnits,
                                    const ShaderTextures& textures, const ShaderFragment& fragment,
                                    const ShaderSampler& sample) {
    const int units = std::min(textureUnits, kMaxTextureUnits);
    ShaderResult r{};
    r.depth = fragment.depth;
    r.consistent = ConsistentStages(state, units, textures);
    Rgba(&fetched)[kMaxTextureUnits] = r.handedOn;
    float(&dot)[kMaxTextureUnits] = r.dot;
    for (int i = 0; i < units; ++i) {
        Rgba& out = r.texel[i];
        out = {0, 0, 0, 0};
        if (!(r.consistent & (1u << i))) continue; // as GL_NONE
        const ShaderUnit& u = state.unit[i];
        const ShaderOperationWord& w = ShaderOperationOf(u.operation);
        const Rgba& c = fragment.coord[i];
        const int p = static_cast<int>(u.previousInput - GL_TEXTURE0_ARB);
        const Rgba prev = w.previousKinds ? fetched[p] : Rgba{};
        if (w.dotProduct)
            dot[i] = Dot({c[0], c[1], c[2]}, DotVector(u, ResultKind(state, p, textures), prev));
        Vec3 at{};
        switch (u.operation) {
        case GL_NONE:
        case GL_DOT_PRODUCT_NV:
            continue;
        case GL_PASS_THROUGH_NV:
            out = {Clamp01(c[0]), Clamp01(c[1]), Clamp01(c[2]), Clamp01(c[3])};
            fetched[i] = out;
            continue;
        case GL_CULL_FRAGMENT_NV:
            for (int k = 0; k < 4; ++k)
                if ((u.cullModes[k] == GL_GEQUAL) != (c[k] >= 0.0f)) r.culled = true;
            continue;
        case GL_DOT_PRODUCT_DEPTH_REPLACE_NV:
            // A depth outside 0 ... 1 is held to it, as any fragment's depth is.
            r.depth = Clamp01(dot[i] != 0.0f ? dot[i - 1] / dot[i] : 1.0f);
            continue;
        case GL_DOT_PRODUCT_AFFINE_DEPTH_REPLACE_NV:
            r.depth = Clamp01(dot[i]);
            continue;
        case GL_DOT_PRODUCT_PASS_THROUGH_NV: {
            const float d = Clamp01(dot[i]);
            out = {d, d, d, d};
            fetched[i] = out;
            continue;
        }
        case GL_TEXTURE_3D:
            at = {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
            break;
        case GL_OFFSET_PROJECTIVE_TEXTURE_2D_NV:
        case GL_OFFSET_PROJECTIVE_TEXTURE_2D_SCALE_NV:
        case GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_NV:
        case GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_SCALE_NV:
        case GL_OFFSET_HILO_PROJECTIVE_TEXTURE_2D_NV:
        case GL_OFFSET_HILO_PROJECTIVE_TEXTURE_RECTANGLE_NV: {
            // The offset coordinates, then divided by q.
            const float* a = u.offsetMatrix;
            at = {(c[0] + a[0] * prev[0] + a[2] * prev[1]) / c[3],
                  (c[1] + a[1] * prev[0] + a[3] * prev[1]) / c[3], 0};
            break;
        }
        case GL_DEPENDENT_HILO_TEXTURE_2D_NV:
            at = {prev[0], prev[1], 0};
            break;
        case GL_DEPENDENT_RGB_TEXTURE_3D_NV:
        case GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV:
            at = DotVector(u, ResultKind(state, p, textures), prev);
            break;
        case GL_DOT_PRODUCT_TEXTURE_1D_NV:
            at = {dot[i], 0, 0};
            break;
        case GL_DOT_PRODUCT_TEXTURE_3D_NV:
            at = {dot[i - 2], dot[i - 1], dot[i]};
            break;
        case GL_TEXTURE_1D:
            at = {c[0] / c[3], 0, 0};
            break;
        case GL_TEXTURE_2D:
        case GL_TEXTURE_RECTANGLE:
            at = {c[0] / c[3], c[1] / c[3], 0};
            break;
        case GL_TEXTURE_CUBE_MAP:
            at = {c[0], c[1], c[2]};
            break;
        case GL_OFFSET_TEXTURE_2D_NV:
        case GL_OFFSET_TEXTURE_2D_SCALE_NV:
        case GL_OFFSET_TEXTURE_RECTANGLE_NV:
        case GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV:
        case GL_OFFSET_HILO_TEXTURE_2D_NV:
        case GL_OFFSET_HILO_TEXTURE_RECTANGLE_NV: {
            const float* a = u.offsetMatrix;
            at = {c[0] + a[0] * prev[0] + a[2] * prev[1], c[1] + a[1] * prev[0] + a[3] * prev[1],
                  0};
            break;
        }
        case GL_DEPENDENT_AR_TEXTURE_2D_NV:
            at = {prev[3], prev[0], 0};
            break;
        case GL_DEPENDENT_GB_TEXTURE_2D_NV:
            at = {prev[1], prev[2], 0};
            break;
        case GL_DOT_PRODUCT_TEXTURE_2D_NV:
        case GL_DOT_PRODUCT_TEXTURE_RECTANGLE_NV:
            at = {dot[i - 1], dot[i], 0};
            break;
        case GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV:
            at = {dot[i - 2], dot[i - 1], dot[i]};
            break;
        case GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV:
            // Its normal needs the reflection's dot product after it: formed here from the same
            // inputs (that stage is consistent, or this one is not).
            {
                const ShaderUnit& n = state.unit[i + 1];
                const int np = static_cast<int>(n.previousInput - GL_TEXTURE0_ARB);
                const Rgba& nc = fragment.coord[i + 1];
                const float next =
                    Dot({nc[0], nc[1], nc[2]}, DotVector(n, ResultKind(state, np, textures), fetched[np]));
                at = {dot[i - 1], dot[i], next};
            }
            break;
        case GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV:
        case GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV: {
            const Vec3 n{dot[i - 2], dot[i - 1], dot[i]};
            const Vec3 e = u.operation == GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV
                               ? Vec3{fragment.coord[i - 2][3], fragment.coord[i - 1][3], c[3]}
                               : Vec3{u.constEye[0], u.constEye[1], u.constEye[2]};
            const float nn = Dot(n, n);
            const float k = nn != 0.0f ? 2.0f * Dot(n, e) / nn : 0.0f;
            at = {k * n[0] - e[0], k * n[1] - e[1], k * n[2] - e[2]};
            break;
        }
        default:
            continue;
        }
        const GLenum target = w.target;
        const Rgba texel = sample(i, target, at);
        fetched[i] = texel;
        const unsigned kind = textures.Of(i, target).kind;
        if (kind & (kHiloKinds | kDsdtKinds)) continue; // the combiners read (0, 0, 0, 0)
        out = texel;
        if (ScalesByMagnitude(u.operation)) {
            const float m = Clamp01(prev[2] * u.offsetScale + u.offsetBias);
            for (int k = 0; k < 3; ++k)
                out[k] *= m;
        }
    }
    return r;
}

} // namespace combiners
