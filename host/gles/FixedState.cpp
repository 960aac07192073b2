// The fixed state: capabilities (the layer's own and those ES has), fog, hints, shading and the
// depth function. The layer's own state is read by the fixed-function program (Programs.cpp)
// and by glGet (Queries.cpp); what ES keeps is kept here too, to send again to a new context.
#include "host/gles/State.h"

#include <algorithm>
#include <array>
#include <vector>

namespace gles::gl {

namespace {

bool* OwnCap(GLenum cap) {
    if (const int target = TargetOf(cap); target >= 0)
        return &S.textures.enabled[S.textures.activeUnit][target];
    if (cap == kFog) return &S.fixed.fog;
    if (cap == kColorSum) return &S.fixed.colorSum;
    return nullptr;
}

bool EsCap(GLenum cap) {
    switch (cap) {
    case GL_DEPTH_TEST:
    case GL_CULL_FACE:
    case GL_BLEND:
    case GL_DITHER:
    case GL_SCISSOR_TEST:
    case GL_STENCIL_TEST:
    case GL_POLYGON_OFFSET_FILL:
        return true;
    default:
        return false;
    }
}

void SetCap(GLenum cap, bool on) {
    if (Refused()) return;
    if (bool* flag = OwnCap(cap)) {
        if (*flag != on) {
            ++S.fixed.serial;
            if (cap == kFog) ++S.fixed.fogSerial;
        }
        *flag = on;
        return;
    }
    if (!EsCap(cap)) return Record(GL_INVALID_ENUM);
    std::vector<GLenum>& caps = S.fixed.esCapsOn;
    const auto it = std::find(caps.begin(), caps.end(), cap);
    if (on && it == caps.end()) caps.push_back(cap);
    if (!on && it != caps.end()) caps.erase(it);
    if (!S.lost) on ? glEnable(cap) : glDisable(cap);
}

void SetFog(GLenum pname, const GLfloat* params, bool vector) {
    if (Refused()) return;
    Fixed& f = S.fixed;
    switch (pname) {
    case kFogMode: {
        const GLenum mode = static_cast<GLenum>(params[0]);
        if (mode != GL_LINEAR && mode != kExp && mode != kExp2) return Record(GL_INVALID_ENUM);
        f.fogMode = mode;
        ++f.serial;
        return;
    }
    case kFogDensity:
        if (params[0] < 0) return Record(GL_INVALID_VALUE);
        f.fogDensity = params[0];
        break;
    case kFogStart:
        f.fogStart = params[0];
        break;
    case kFogEnd:
        f.fogEnd = params[0];
        break;
    case kFogIndex: // colour-index mode only
        return;
    case kFogColor:
        if (!vector) return Record(GL_INVALID_ENUM);
        for (int i = 0; i < 4; ++i)
            f.fogColor[i] = std::clamp(params[i], 0.0f, 1.0f);
        break;
    default:
        return Record(GL_INVALID_ENUM);
    }
    ++f.fogSerial;
}

} // namespace

void SendFixedState() {
    // A new context starts with dither on and the rest off.
    const std::vector<GLenum>& caps = S.fixed.esCapsOn;
    if (std::find(caps.begin(), caps.end(), GL_DITHER) == caps.end()) glDisable(GL_DITHER);
    for (GLenum cap : caps)
        if (cap != GL_DITHER) glEnable(cap);
    if (S.fixed.depthFunc != S.es.depthFunc) glDepthFunc(S.fixed.depthFunc);
    S.es.depthFunc = S.fixed.depthFunc;
}

void GL_APIENTRY Enable(GLenum cap) {
    SetCap(cap, true);
}
void GL_APIENTRY Disable(GLenum cap) {
    SetCap(cap, false);
}

GLboolean GL_APIENTRY IsEnabled(GLenum cap) {
    if (Refused()) return GL_FALSE;
    if (bool* flag = OwnCap(cap)) return *flag ? GL_TRUE : GL_FALSE;
    if (!EsCap(cap)) {
        Record(GL_INVALID_ENUM);
        return GL_FALSE;
    }
    const std::vector<GLenum>& caps = S.fixed.esCapsOn;
    return std::find(caps.begin(), caps.end(), cap) != caps.end() ? GL_TRUE : GL_FALSE;
}

void GL_APIENTRY Fogi(GLenum pname, GLint param) {
    const GLfloat value = static_cast<GLfloat>(param);
    SetFog(pname, &value, false);
}
void GL_APIENTRY Fogf(GLenum pname, GLfloat param) {
    SetFog(pname, &param, false);
}
void GL_APIENTRY Fogfv(GLenum pname, const GLfloat* params) {
    if (Compiling() && params) {
        std::array<GLfloat, 4> copy{};
        std::copy(params, params + (pname == kFogColor ? 4 : 1), copy.begin());
        if (Compiled([=] { Fogfv(pname, copy.data()); })) return;
    }
    SetFog(pname, params, true);
}

void GL_APIENTRY Hint(GLenum target, GLenum mode) {
    if (Refused()) return;
    if (mode != GL_FASTEST && mode != GL_NICEST && mode != GL_DONT_CARE)
        return Record(GL_INVALID_ENUM);
    if (target < kPerspectiveCorrectionHint || target > kFogHint) return Record(GL_INVALID_ENUM);
    // Kept for glGet only: perspective-correct interpolation is all ES does, and nothing here
    // smooths points, lines or polygons or computes fog other than per fragment.
    S.fixed.hints[target - kPerspectiveCorrectionHint] = mode;
}

void GL_APIENTRY ShadeModel(GLenum mode) {
    if (Refused()) return;
    if (mode != kFlat && mode != kSmooth) return Record(GL_INVALID_ENUM);
    S.fixed.flat = mode == kFlat;
}

void GL_APIENTRY DepthFunc(GLenum func) {
    if (Refused()) return;
    if (func < GL_NEVER || func > GL_ALWAYS) return Record(GL_INVALID_ENUM);
    S.fixed.depthFunc = func;
    if (func == S.es.depthFunc || S.lost) return;
    glDepthFunc(func);
    S.es.depthFunc = func;
}

} // namespace gles::gl
