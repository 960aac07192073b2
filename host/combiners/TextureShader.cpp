#include "host/combiners/TextureShader.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace combiners {

TextureShaderState InitialTextureShaderState() {
    TextureShaderState s{};
    s.enabled = false;
    for (ShaderUnit& u : s.unit) {
        u.operation = GL_NONE;
        std::fill(std::begin(u.cullModes), std::end(u.cullModes), GL_GEQUAL);
        std::fill(std::begin(u.offsetMatrix), std::end(u.offsetMatrix), 0.0f);
        u.offsetScale = 1.0f;
        u.offsetBias = 0.0f;
        u.previousInput = GL_TEXTURE0_ARB;
        u.dotProductMapping = GL_UNSIGNED_IDENTITY_NV;
        u.constEye[0] = 0.0f;
        u.constEye[1] = 0.0f;
        u.constEye[2] = -1.0f;
    }
    return s;
}

const UnitTexture& ShaderTextures::Of(int u, GLenum target) const {
    std::size_t i = 0;
    while (i + 1 < std::size(kShaderTargets) && kShaderTargets[i] != target)
        ++i;
    return unit[u][i];
}

int ShaderParameterCount(GLenum pname) {
    switch (pname) {
    case GL_SHADER_OPERATION_NV:
    case GL_OFFSET_TEXTURE_SCALE_NV:
    case GL_OFFSET_TEXTURE_BIAS_NV:
    case GL_PREVIOUS_TEXTURE_INPUT_NV:
    case GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV:
        return 1;
    case GL_CONST_EYE_NV:
        return 3;
    case GL_CULL_MODES_NV:
    case GL_OFFSET_TEXTURE_MATRIX_NV:
        return 4;
    default:
        return 0;
    }
}

bool ShaderParameterIsEnum(GLenum pname) {
    return pname == GL_SHADER_OPERATION_NV || pname == GL_CULL_MODES_NV ||
           pname == GL_PREVIOUS_TEXTURE_INPUT_NV || pname == GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV;
}

namespace {

// A float parameter naming an enumerant, truncated as GL's float forms take one; a value no
// enumerant has stays one no check accepts.
GLenum AsEnum(GLfloat v) {
    if (!(v >= 0.0f && v < 4294967296.0f)) return ~0u;
    return static_cast<GLenum>(v);
}

} // namespace

GLenum SetShaderParameter(TextureShaderState& state, int unit, int textureUnits, GLenum pname,
                          const GLfloat* params, bool vector) {
    const int count = ShaderParameterCount(pname);
    if (count == 0 || (count > 1 && !vector)) return GL_INVALID_ENUM;
    if (unit < 0 || unit >= textureUnits) return GL_INVALID_OPERATION;
    ShaderUnit& u = state.unit[unit];
    switch (pname) {
    case GL_SHADER_OPERATION_NV: {
        const GLenum op = AsEnum(params[0]);
        if (!FindShaderOperation(op)) return GL_INVALID_ENUM;
        u.operation = op;
        return GL_NO_ERROR;
    }
    case GL_CULL_MODES_NV: {
        GLenum modes[4];
        for (int i = 0; i < 4; ++i) {
            modes[i] = AsEnum(params[i]);
            if (modes[i] != GL_LESS && modes[i] != GL_GEQUAL) return GL_INVALID_ENUM;
        }
        std::copy(modes, modes + 4, u.cullModes);
        return GL_NO_ERROR;
    }
    case GL_OFFSET_TEXTURE_MATRIX_NV:
        std::copy(params, params + 4, u.offsetMatrix);
        return GL_NO_ERROR;
    case GL_OFFSET_TEXTURE_SCALE_NV:
        u.offsetScale = params[0];
        return GL_NO_ERROR;
    case GL_OFFSET_TEXTURE_BIAS_NV:
        u.offsetBias = params[0];
        return GL_NO_ERROR;
    case GL_PREVIOUS_TEXTURE_INPUT_NV: {
        const GLenum input = AsEnum(params[0]);
        const int i = static_cast<int>(input) - static_cast<int>(GL_TEXTURE0_ARB);
        if (i < 0 || i >= kMaxTextureUnits) return GL_INVALID_ENUM;
        // Only an earlier unit: unit 0 has none to name.
        if (i >= unit) return GL_INVALID_OPERATION;
        u.previousInput = input;
        return GL_NO_ERROR;
    }
    case GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV: {
        const GLenum mapping = AsEnum(params[0]);
        if (mapping != GL_UNSIGNED_IDENTITY_NV && mapping != GL_EXPAND_NORMAL_NV &&
            mapping != GL_FORCE_BLUE_TO_ONE_NV)
            return GL_INVALID_ENUM;
        u.dotProductMapping = mapping;
        return GL_NO_ERROR;
    }
    case GL_CONST_EYE_NV:
        std::copy(params, params + 3, u.constEye);
        return GL_NO_ERROR;
    default:
        return GL_INVALID_ENUM;
    }
}

namespace {

int PreviousUnit(const ShaderUnit& u) {
    return static_cast<int>(u.previousInput) - static_cast<int>(GL_TEXTURE0_ARB);
}

// Every rule on its own, the earlier stages' consistency already known (bit j of `before`).
bool StageConsistent(const TextureShaderState& state, int i, int units,
                     const ShaderTextures& textures, unsigned before) {
    const ShaderUnit& u = state.unit[i];
    const ShaderOperationWord& w = ShaderOperationOf(u.operation);
    auto runs = [&](int j, GLenum op) {
        return j >= 0 && j < units && state.unit[j].operation == op &&
               (j >= i || (before & (1u << j)));
    };
    if (w.target) {
        const UnitTexture& t = textures.Of(i, w.target);
        if (!t.complete || !(t.kind & w.targetKinds)) return false;
    }
    if (w.previousKinds) {
        const int p = PreviousUnit(u);
        if (p < 0 || p >= i || !(before & (1u << p))) return false;
        if (!(ResultKind(state, p, textures) & w.previousKinds)) return false;
    }
    switch (w.chain) {
    case ShaderChain::Alone:
        return true;
    case ShaderChain::AfterDot:
        return runs(i - 1, GL_DOT_PRODUCT_NV);
    case ShaderChain::AfterTwoDots:
        return runs(i - 2, GL_DOT_PRODUCT_NV) && runs(i - 1, GL_DOT_PRODUCT_NV);
    case ShaderChain::Diffuse: {
        // The stage after it finishes the chain; it is judged by its own rules in its turn.
        const int next = i + 1;
        const bool reflects =
            next < units && (state.unit[next].operation == GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV ||
                             state.unit[next].operation == GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV);
        return runs(i - 1, GL_DOT_PRODUCT_NV) && reflects;
    }
    case ShaderChain::Reflect:
        return runs(i - 2, GL_DOT_PRODUCT_NV) &&
               (runs(i - 1, GL_DOT_PRODUCT_NV) || runs(i - 1, GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV));
    }
    return false;
}

} // namespace

bool OffsetsCoordinates(GLenum op) {
    switch (op) {
    case GL_OFFSET_TEXTURE_2D_NV:
    case GL_OFFSET_TEXTURE_2D_SCALE_NV:
    case GL_OFFSET_TEXTURE_RECTANGLE_NV:
    case GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV:
    case GL_OFFSET_HILO_TEXTURE_2D_NV:
    case GL_OFFSET_HILO_TEXTURE_RECTANGLE_NV:
        return true;
    default:
        return OffsetsProjectively(op);
    }
}

bool ScalesByMagnitude(GLenum op) {
    return op == GL_OFFSET_TEXTURE_2D_SCALE_NV || op == GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV ||
           op == GL_OFFSET_PROJECTIVE_TEXTURE_2D_SCALE_NV ||
           op == GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_SCALE_NV;
}

bool OffsetsProjectively(GLenum op) {
    return op == GL_OFFSET_PROJECTIVE_TEXTURE_2D_NV ||
           op == GL_OFFSET_PROJECTIVE_TEXTURE_2D_SCALE_NV ||
           op == GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_NV ||
           op == GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_SCALE_NV ||
           op == GL_OFFSET_HILO_PROJECTIVE_TEXTURE_2D_NV ||
           op == GL_OFFSET_HILO_PROJECTIVE_TEXTURE_RECTANGLE_NV;
}

bool DependsOnRgb(GLenum op) {
    return op == GL_DEPENDENT_RGB_TEXTURE_3D_NV || op == GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV;
}

unsigned ResultKind(const TextureShaderState& state, int unit, const ShaderTextures& textures) {
    const ShaderOperationWord& w = ShaderOperationOf(state.unit[unit].operation);
    if (w.value == GL_PASS_THROUGH_NV || w.value == GL_DOT_PRODUCT_PASS_THROUGH_NV)
        return kUnsignedRgba;
    if (!w.target) return 0; // none, cull fragment, dot product, the depth replaces
    return textures.Of(unit, w.target).kind;
}

unsigned ConsistentStages(const TextureShaderState& state, int textureUnits,
                          const ShaderTextures& textures) {
    const int units = std::min(textureUnits, kMaxTextureUnits);
    unsigned consistent = 0;
    for (int i = 0; i < units; ++i)
        if (StageConsistent(state, i, units, textures, consistent)) consistent |= 1u << i;
    // A diffuse cube map is consistent only with the reflection after it, and that one only with
    // it: a stage the later one's failure leaves without its partner falls back.
    for (int i = 0; i + 1 < units; ++i)
        if (state.unit[i].operation == GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV &&
            !(consistent & (1u << (i + 1))))
            consistent &= ~(1u << i);
    return consistent;
}

bool GetShaderParameter(const TextureShaderState& state, int unit, unsigned consistent,
                        GLenum pname, GLfloat out[4], int& count) {
    const ShaderUnit& u = state.unit[unit];
    count = pname == GL_SHADER_CONSISTENT_NV ? 1 : ShaderParameterCount(pname);
    switch (pname) {
    case GL_SHADER_CONSISTENT_NV:
        out[0] = (consistent & (1u << unit)) ? 1.0f : 0.0f;
        return true;
    case GL_SHADER_OPERATION_NV:
        out[0] = static_cast<GLfloat>(u.operation);
        return true;
    case GL_CULL_MODES_NV:
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<GLfloat>(u.cullModes[i]);
        return true;
    case GL_OFFSET_TEXTURE_MATRIX_NV:
        std::copy(u.offsetMatrix, u.offsetMatrix + 4, out);
        return true;
    case GL_OFFSET_TEXTURE_SCALE_NV:
        out[0] = u.offsetScale;
        return true;
    case GL_OFFSET_TEXTURE_BIAS_NV:
        out[0] = u.offsetBias;
        return true;
    case GL_PREVIOUS_TEXTURE_INPUT_NV:
        out[0] = static_cast<GLfloat>(u.previousInput);
        return true;
    case GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV:
        out[0] = static_cast<GLfloat>(u.dotProductMapping);
        return true;
    case GL_CONST_EYE_NV:
        std::copy(u.constEye, u.constEye + 3, out);
        return true;
    default:
        return false;
    }
}

} // namespace combiners
