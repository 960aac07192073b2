// Queries: glGet answers from the layer's record what GL 1.1 keeps and ES does not, and hands
// the rest to ES; glGetError reports the layer's first error before ES's.
#include "host/gles/State.h"

#include <algorithm>

namespace gles::gl {

namespace {

// Tells GetIntegerv how to turn a stored float into an integer. Color components are scaled to the
// full integer range, while Plain and Boolean values are both rounded, so a flag comes out as 0 or
// 1.
enum class Kind { Plain, Color, Boolean };

// The layer's own values for `pname`; false for what ES answers.
bool OwnValues(GLenum pname, GLfloat* out, int& count, Kind& kind) {
    const Immediate& im = S.immediate;
    const Fixed& f = S.fixed;
    const int unit = S.textures.activeUnit;
    // One plain number is the default answer; the cases that return vectors or colours override
    // these before returning true.
    count = 1;
    kind = Kind::Plain;
    switch (pname) {
    case kMatrixMode:
        out[0] = static_cast<GLfloat>(S.matrices.mode == 0 ? kModelView : kProjection);
        return true;
    case kModelViewMatrix:
    case kProjectionMatrix: {
        const Matrix& m = S.matrices.matrix[pname == kModelViewMatrix ? 0 : 1];
        // Sixteen floats is the longest answer given here, and it sets the size of the v[16]
        // buffer each caller passes in. A longer answer would need those buffers enlarged.
        std::copy(m.m, m.m + 16, out);
        count = 16;
        return true;
    }
    case kShadeModel:
        out[0] = static_cast<GLfloat>(f.flat ? kFlat : kSmooth);
        return true;
    case kCurrentColor:
    case kCurrentSecondaryColor: {
        const GLfloat* color = pname == kCurrentColor ? im.color : im.secondary;
        std::copy(color, color + 4, out);
        count = 4;
        kind = Kind::Color;
        return true;
    }
    case kCurrentTextureCoords:
        // The record is read for three coordinates per unit, so the fourth, q, is answered as 1.
        std::copy(im.texCoord[unit], im.texCoord[unit] + 3, out);
        out[3] = 1;
        count = 4;
        return true;
    case GL_TEXTURE_CUBE_MAP:
    case GL_TEXTURE_3D:
    case kTextureRectangle:
    case GL_TEXTURE_2D:
    case kTexture1D:
        out[0] = S.textures.enabled[unit][TargetOf(pname)];
        kind = Kind::Boolean;
        return true;
    // GL's bindings; ES's 2D one holds whichever of three the last draw read.
    case GL_TEXTURE_BINDING_CUBE_MAP:
    case GL_TEXTURE_BINDING_3D:
    case kTextureBindingRectangle:
    case GL_TEXTURE_BINDING_2D:
    case kTextureBinding1D: {
        // TargetOf is given texture targets elsewhere in this switch, so the binding enum is first
        // mapped to its target. The result then indexes the active unit's row of bound names.
        const GLenum target = pname == GL_TEXTURE_BINDING_CUBE_MAP ? GL_TEXTURE_CUBE_MAP
                              : pname == GL_TEXTURE_BINDING_3D     ? GL_TEXTURE_3D
                              : pname == kTextureBindingRectangle  ? kTextureRectangle
                              : pname == GL_TEXTURE_BINDING_2D     ? GL_TEXTURE_2D
                                                                   : kTexture1D;
        out[0] = static_cast<GLfloat>(S.textures.bound[unit][TargetOf(target)]);
        return true;
    }
    case kListIndex:
        out[0] = static_cast<GLfloat>(S.lists.compiling);
        return true;
    case kListMode:
        // The mode is reported only while a list is being compiled; otherwise the answer is 0,
        // whatever S.lists.mode still holds.
        out[0] = static_cast<GLfloat>(S.lists.compiling ? S.lists.mode : 0);
        return true;
    case kListBase:
        out[0] = static_cast<GLfloat>(S.lists.base);
        return true;
    case kMaxListNesting:
        out[0] = kListNesting;
        return true;
    case kFog:
        out[0] = f.fog;
        kind = Kind::Boolean;
        return true;
    case kColorSum:
        out[0] = f.colorSum;
        kind = Kind::Boolean;
        return true;
    case kFogMode:
        out[0] = static_cast<GLfloat>(f.fogMode);
        return true;
    case kFogDensity:
        out[0] = f.fogDensity;
        return true;
    case kFogStart:
        out[0] = f.fogStart;
        return true;
    case kFogEnd:
        out[0] = f.fogEnd;
        return true;
    case kFogColor:
        std::copy(f.fogColor, f.fogColor + 4, out);
        count = 4;
        kind = Kind::Color;
        return true;
    case kPerspectiveCorrectionHint:
    case kPointSmoothHint:
    case kLineSmoothHint:
    case kPolygonSmoothHint:
    case kFogHint:
        // The array is indexed by distance from the first hint, so this relies on the five enums
        // being consecutive and on hints keeping their order: kFogHint reads entry 4.
        out[0] = static_cast<GLfloat>(f.hints[pname - kPerspectiveCorrectionHint]);
        return true;
    case kMaxTextureUnits:
        out[0] = kTextureUnits;
        return true;
    case GL_CURRENT_PROGRAM:
        // The caller's name for its program, not ES's object, which may differ.
        out[0] = static_cast<GLfloat>(S.programs.used);
        return true;
    case GL_VIEWPORT: {
        // In the window's coordinates, which ES's buffer may have more pixels for.
        GLint v[4];
        // With no window viewport to give, the question falls through to ES, and count and v go
        // unused.
        if (!WindowViewport(v)) return false;
        std::copy(v, v + 4, out);
        count = 4;
        return true;
    }
    default:
        SyncActiveUnit(); // ES answers, the active unit's bindings among them
        return false;
    }
}

} // namespace

void GL_APIENTRY GetFloatv(GLenum pname, GLfloat* params) {
    if (Refused()) return;
    GLfloat v[16];
    int count;
    Kind kind;
    if (!OwnValues(pname, v, count, kind)) return glGetFloatv(pname, params);
    std::copy(v, v + count, params);
}

void GL_APIENTRY GetIntegerv(GLenum pname, GLint* params) {
    if (Refused()) return;
    GLfloat v[16];
    int count;
    Kind kind;
    if (!OwnValues(pname, v, count, kind)) return glGetIntegerv(pname, params);
    // A colour of 1.0 gives 2147483647 and 0.5 gives 1073741823. The product is taken in double
    // because a float would round 2147483647 up to 2147483648, which GLint cannot hold. Other
    // values round to the nearest integer with halves away from zero: 2.5 gives 3 and -2.5 gives
    // -3.
    for (int i = 0; i < count; ++i)
        params[i] = kind == Kind::Color
                        ? static_cast<GLint>(static_cast<double>(v[i]) * 2147483647.0)
                        : static_cast<GLint>(v[i] < 0 ? v[i] - 0.5f : v[i] + 0.5f);
}

void GL_APIENTRY GetBooleanv(GLenum pname, GLboolean* params) {
    if (Refused()) return;
    GLfloat v[16];
    int count;
    Kind kind;
    if (!OwnValues(pname, v, count, kind)) return glGetBooleanv(pname, params);
    // Anything but exact zero counts as true, so a fog density of 0.25 answers GL_TRUE.
    for (int i = 0; i < count; ++i)
        params[i] = v[i] != 0.0f ? GL_TRUE : GL_FALSE;
}

GLenum GL_APIENTRY GetError() {
    if (!S.current) return GL_NO_ERROR;
    // Between begin and end the call is itself an error: it is recorded, and the pending error is
    // left for a later call to collect.
    if (S.immediate.inside) {
        Record(GL_INVALID_OPERATION);
        return GL_NO_ERROR;
    }
    const GLenum own = S.error;
    // Reading clears the layer's error. When there was one, glGetError is not called, so an error
    // pending in ES stays there for the next call; a caller looping until GL_NO_ERROR collects
    // both.
    S.error = GL_NO_ERROR;
    return own != GL_NO_ERROR ? own : glGetError();
}

const GLubyte* GL_APIENTRY GetString(GLenum name) {
    if (Refused()) return nullptr;
    return glGetString(name);
}

} // namespace gles::gl
