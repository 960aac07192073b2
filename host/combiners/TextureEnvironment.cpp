#include "host/combiners/TextureEnvironment.h"

#include <algorithm>

namespace combiners {

TextureEnvironment InitialTextureEnvironment() {
    TextureEnvironment env{};
    for (TexEnvUnit& u : env.unit) {
        u.mode = GL_MODULATE;
        std::fill(u.color, u.color + 4, 0.0f);
        for (int p = 0; p < 2; ++p) {
            u.combine[p] = GL_MODULATE;
            u.source[p][0] = GL_TEXTURE;
            u.source[p][1] = GL_PREVIOUS;
            u.source[p][2] = GL_CONSTANT;
            u.scale[p] = 1.0f;
        }
        u.operand[0][0] = u.operand[0][1] = GL_SRC_COLOR;
        u.operand[0][2] = GL_SRC_ALPHA;
        for (GLenum& o : u.operand[1])
            o = GL_SRC_ALPHA;
    }
    return env;
}

int TexEnvParameterCount(GLenum pname) {
    return pname == GL_TEXTURE_ENV_COLOR ? 4 : 1;
}

int CombineArguments(GLenum function) {
    switch (function) {
    case GL_REPLACE:
        return 1;
    case GL_INTERPOLATE:
        return 3;
    default:
        return 2;
    }
}

namespace {

GLenum AsEnum(GLfloat v) {
    if (!(v >= 0.0f && v < 4294967296.0f)) return ~0u;
    return static_cast<GLenum>(v);
}

bool IsMode(GLenum m) {
    return m == GL_MODULATE || m == GL_DECAL || m == GL_BLEND || m == GL_REPLACE || m == GL_ADD ||
           m == GL_COMBINE;
}

bool IsFunction(GLenum f, bool rgb) {
    switch (f) {
    case GL_REPLACE:
    case GL_MODULATE:
    case GL_ADD:
    case GL_ADD_SIGNED:
    case GL_INTERPOLATE:
    case GL_SUBTRACT:
        return true;
    case GL_DOT3_RGB:
    case GL_DOT3_RGBA:
        return rgb;
    default:
        return false;
    }
}

// GL_TEXTUREi of an existing unit (ARB_texture_env_crossbar, 1.4) beside the four of 1.3.
bool IsSource(GLenum s, int textureUnits) {
    const int unit = static_cast<int>(s) - static_cast<int>(GL_TEXTURE0_ARB);
    return s == GL_TEXTURE || s == GL_CONSTANT || s == GL_PRIMARY_COLOR || s == GL_PREVIOUS ||
           (unit >= 0 && unit < textureUnits);
}

bool IsOperand(GLenum o, bool rgb) {
    if (o == GL_SRC_ALPHA || o == GL_ONE_MINUS_SRC_ALPHA) return true;
    return rgb && (o == GL_SRC_COLOR || o == GL_ONE_MINUS_SRC_COLOR);
}

} // namespace

bool SetTexEnvParameter(TextureEnvironment& env, int unit, int textureUnits, GLenum pname,
                        const GLfloat* params, bool vector) {
    if (unit < 0 || unit >= kMaxTextureUnits) return false;
    TexEnvUnit& u = env.unit[unit];
    const GLenum e = AsEnum(params[0]);
    auto indexOf = [pname](GLenum first) {
        return static_cast<int>(pname) - static_cast<int>(first);
    };
    switch (pname) {
    case GL_TEXTURE_ENV_MODE:
        if (!IsMode(e)) return false;
        u.mode = e;
        return true;
    case GL_TEXTURE_ENV_COLOR:
        if (!vector) return false;
        for (int i = 0; i < 4; ++i)
            u.color[i] = std::clamp(params[i], 0.0f, 1.0f);
        return true;
    case GL_COMBINE_RGB:
    case GL_COMBINE_ALPHA: {
        const int p = pname == GL_COMBINE_RGB ? 0 : 1;
        if (!IsFunction(e, p == 0)) return false;
        u.combine[p] = e;
        return true;
    }
    case GL_RGB_SCALE:
    case GL_ALPHA_SCALE: {
        const GLfloat s = params[0];
        if (s != 1.0f && s != 2.0f && s != 4.0f) return false; // GL_INVALID_VALUE
        u.scale[pname == GL_RGB_SCALE ? 0 : 1] = s;
        return true;
    }
    default:
        break;
    }
    for (int p = 0; p < 2; ++p) {
        const int s = indexOf(p == 0 ? GL_SOURCE0_RGB : GL_SOURCE0_ALPHA);
        if (s >= 0 && s < 3) {
            if (!IsSource(e, textureUnits)) return false;
            u.source[p][s] = e;
            return true;
        }
        const int o = indexOf(p == 0 ? GL_OPERAND0_RGB : GL_OPERAND0_ALPHA);
        if (o >= 0 && o < 3) {
            if (!IsOperand(e, p == 0)) return false;
            u.operand[p][o] = e;
            return true;
        }
    }
    return false;
}

} // namespace combiners
