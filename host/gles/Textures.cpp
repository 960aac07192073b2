// Textures: the units, names and bindings of GL's five targets (ES has cube maps, 3D and 2D
// textures; a 1D texture is a 2D one of one row and a rectangle one a 2D one of any size, which
// share ES's 2D binding, so the draw binds there the one the unit reads), GL_MODULATE as the
// one environment, images (ES converts nothing, so RGB and RGBA are matched here), pixel
// storage, gluBuild2DMipmaps (its image work is Mipmaps.cpp's), and a 2D texture's first level
// read back (Inspection.h). glEnable of a target is the fixed state's call; the units' enables
// are kept here.
#include "host/gles/Mipmaps.h"
#include "host/gles/State.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace gles::gl {

void GL_APIENTRY PixelStorei(GLenum pname, GLint param);

namespace {

bool PowerOfTwo(GLsizei n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// GL's sizes of its time: powers of two (or nothing), but for rectangles.
bool SizeOk(GLsizei n, bool anySize) {
    return n == 0 || (n > 0 && (anySize || PowerOfTwo(n)));
}

// Components of the texture GL 1.1 would make from `internalFormat`: RGB and RGBA only.
int InternalComponents(GLint internalFormat) {
    switch (internalFormat) {
    case 3:
    case GL_RGB:
    case GL_RGB8:
        return 3;
    case 4:
    case GL_RGBA:
    case GL_RGBA8:
        return 4;
    default:
        return 0;
    }
}

int FormatComponents(GLenum format) {
    return format == GL_RGB ? 3 : format == GL_RGBA ? 4 : 0;
}

int RowBytes(GLsizei width, int components, GLint alignment) {
    const int bytes = width * components;
    return (bytes + alignment - 1) / alignment * alignment;
}

GLenum EsTargetOf(int target) {
    return target == kCubeMap ? GL_TEXTURE_CUBE_MAP : target == k3D ? GL_TEXTURE_3D : GL_TEXTURE_2D;
}

GLuint& EsBinding(int unit, int target) {
    EsShadow& es = S.es;
    return target == kCubeMap ? es.boundCubeMap[unit]
           : target == k3D    ? es.boundTexture3D[unit]
                              : es.boundTexture[unit];
}

// ES's binding of the active unit for `target` made `texture`.
void BindEs(int target, GLuint texture) {
    GLuint& bound = EsBinding(S.textures.activeUnit, target);
    if (bound == texture) return;
    SyncActiveUnit();
    glBindTexture(EsTargetOf(target), texture);
    bound = texture;
}

// ES's active unit and its binding for `target` made GL's: what a texture call of that target
// works on.
void BindEsToGl(int target) {
    SyncActiveUnit();
    BindEs(target, S.textures.bound[S.textures.activeUnit][target]);
}

// What is known of the texture the active unit has bound for `target`.
TextureInfo& BoundInfo(int target) {
    return S.textures.info[S.textures.bound[S.textures.activeUnit][target]];
}

// One image of GL 1.1's RGB or RGBA into ES, from either format (ES converts nothing: the alpha
// is dropped or added here, once, while loading).
void Upload(GLenum esTarget, GLint level, int stored, int given, GLsizei width, GLsizei height,
            GLsizei depth, const void* pixels) {
    const GLenum esInternal = stored == 3 ? GL_RGB8 : GL_RGBA8;
    const GLenum esFormat = stored == 3 ? GL_RGB : GL_RGBA;
    auto image = [&](const void* data) {
        if (esTarget == GL_TEXTURE_3D)
            glTexImage3D(esTarget, level, static_cast<GLint>(esInternal), width, height, depth, 0,
                         esFormat, GL_UNSIGNED_BYTE, data);
        else
            glTexImage2D(esTarget, level, static_cast<GLint>(esInternal), width, height, 0,
                         esFormat, GL_UNSIGNED_BYTE, data);
    };
    if (stored == given || !pixels) return image(pixels);
    const int rowBytes = RowBytes(width, given, S.textures.unpackAlignment);
    const GLsizei rows = height * depth;
    std::vector<GLubyte> converted(static_cast<std::size_t>(width) * rows * stored);
    const auto* in = static_cast<const GLubyte*>(pixels);
    for (GLsizei y = 0; y < rows; ++y)
        for (GLsizei x = 0; x < width; ++x) {
            const GLubyte* p = in + y * rowBytes + x * given;
            GLubyte* q = converted.data() + (static_cast<std::size_t>(y) * width + x) * stored;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            if (stored == 4) q[3] = 255;
        }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    image(converted.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, S.textures.unpackAlignment);
}

// An image call of GL's, checked as GL 1.1 checks it (sizes any for rectangles, square for
// cube faces); into a display list being compiled with its pixels copied.
void TexImage(int target, GLenum esTarget, GLint level, GLint internalFormat, GLsizei width,
              GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
              const void* pixels) {
    const int stored = InternalComponents(internalFormat), given = FormatComponents(format);
    if (!stored || !given || type != GL_UNSIGNED_BYTE) return Record(GL_INVALID_ENUM);
    const bool rectangle = target == kRectangle;
    if (level < 0 || (rectangle && level != 0) || border != 0 || !SizeOk(width, rectangle) ||
        !SizeOk(height, rectangle) || !SizeOk(depth, false) ||
        (target == kCubeMap && width != height))
        return Record(GL_INVALID_VALUE);
    BindEsToGl(target);
    if (level == 0) {
        TextureInfo& info = BoundInfo(target);
        info.width = width;
        info.height = height;
    }
    Upload(esTarget, level, stored, given, width, height, depth, pixels);
}

// A copy of an image call's pixels as they are now, and the unpack alignment they were read
// with, for a display list: it unpacks them the same way when it runs.
template <typename F>
bool CompiledImage(GLsizei width, GLsizei height, GLsizei depth, GLenum format, const void* pixels,
                   F call) {
    if (!Compiling()) return false;
    std::shared_ptr<std::vector<GLubyte>> copy;
    if (pixels) {
        const auto* bytes = static_cast<const GLubyte*>(pixels);
        copy = std::make_shared<std::vector<GLubyte>>(
            bytes, bytes + ImageBytes(width, height, depth, format));
    }
    const GLint alignment = S.textures.unpackAlignment;
    return Compiled([=] {
        const GLint now = S.textures.unpackAlignment;
        PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        call(copy ? copy->data() : nullptr);
        PixelStorei(GL_UNPACK_ALIGNMENT, now);
    });
}

} // namespace

void SyncActiveUnit() {
    if (S.es.activeUnit == S.textures.activeUnit) return;
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + S.textures.activeUnit));
    S.es.activeUnit = S.textures.activeUnit;
}

void ReadTextureLimits() {
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &S.textures.maxSize);
}

int TargetOf(GLenum target) {
    switch (target) {
    case GL_TEXTURE_CUBE_MAP:
        return kCubeMap;
    case GL_TEXTURE_3D:
        return k3D;
    case kTextureRectangle:
        return kRectangle;
    case GL_TEXTURE_2D:
        return k2D;
    case kTexture1D:
        return k1D;
    default:
        return -1;
    }
}

int UnitTarget(int unit) {
    for (int target = 0; target < kTargets; ++target)
        if (S.textures.enabled[unit][target]) return target;
    return -1;
}

void SyncTextures() {
    // ES's 2D binding holds the unit's 1D or rectangle texture where that is what it reads,
    // its 2D texture otherwise (what a caller's sampler2D reads too).
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        const int target = UnitTarget(unit);
        const int shared = target == k1D || target == kRectangle ? target : k2D;
        const GLuint texture = S.textures.bound[unit][shared];
        if (S.es.boundTexture[unit] == texture) continue;
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        S.es.activeUnit = unit;
        glBindTexture(GL_TEXTURE_2D, texture);
        S.es.boundTexture[unit] = texture;
    }
}

std::size_t ImageBytes(GLsizei width, GLsizei height, GLsizei depth, GLenum format) {
    if (width <= 0 || height <= 0 || depth <= 0) return 0;
    return static_cast<std::size_t>(
               RowBytes(width, FormatComponents(format), S.textures.unpackAlignment)) *
           height * depth;
}

void GL_APIENTRY ActiveTextureARB(GLenum unit) {
    if (Refused()) return;
    const int index = static_cast<int>(unit) - static_cast<int>(GL_TEXTURE0);
    if (index < 0 || index >= kTextureUnits) return Record(GL_INVALID_ENUM);
    S.textures.activeUnit = index;
}
void GL_APIENTRY ActiveTexture(GLenum unit) {
    ActiveTextureARB(unit);
}

void GL_APIENTRY GenTextures(GLsizei n, GLuint* textures) {
    if (!Refused()) glGenTextures(n, textures);
}
void GL_APIENTRY DeleteTextures(GLsizei n, const GLuint* textures) {
    if (Refused()) return;
    glDeleteTextures(n, textures);
    // A deleted texture's units fall back to texture 0, as in GL.
    for (GLsizei i = 0; i < n; ++i) {
        const GLuint texture = textures[i];
        if (texture == 0) continue;
        S.textures.targetOf.erase(texture);
        S.textures.info.erase(texture);
        for (auto& unit : S.textures.bound)
            for (GLuint& bound : unit)
                if (bound == texture) bound = 0;
        for (int unit = 0; unit < kTextureUnits; ++unit)
            for (GLuint* bound :
                 {&S.es.boundTexture[unit], &S.es.boundTexture3D[unit], &S.es.boundCubeMap[unit]})
                if (*bound == texture) *bound = 0;
    }
}

void GL_APIENTRY BindTexture(GLenum target, GLuint texture) {
    if (Refused()) return;
    const int t = TargetOf(target);
    if (t < 0) return Record(GL_INVALID_ENUM);
    bool first = false;
    if (texture != 0) {
        const auto [known, added] = S.textures.targetOf.emplace(texture, t);
        if (known->second != t) return Record(GL_INVALID_OPERATION); // a name keeps its target
        first = added;
    }
    S.textures.bound[S.textures.activeUnit][t] = texture;
    BindEs(t, texture);
    if (first && t == kRectangle) {
        // A rectangle texture starts as GL makes it: no mipmaps, clamped at its edges.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
}

void GL_APIENTRY TexEnvi(GLenum target, GLenum pname, GLint param) {
    if (Refused()) return;
    if (target != kTextureEnv || pname != kTextureEnvMode) return Record(GL_INVALID_ENUM);
    // GL_MODULATE only: the mode every texture of the program uses.
    if (static_cast<GLenum>(param) != kModulate) Record(GL_INVALID_ENUM);
}

void GL_APIENTRY TexParameteri(GLenum target, GLenum pname, GLint param) {
    if (Refused()) return;
    const int t = TargetOf(target);
    if (t < 0) return Record(GL_INVALID_ENUM);
    switch (pname) {
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_WRAP_R:
        break;
    default:
        return Record(GL_INVALID_ENUM);
    }
    // A rectangle has no mipmaps and does not repeat.
    const GLenum value = static_cast<GLenum>(param);
    const bool mipmapped =
        pname == GL_TEXTURE_MIN_FILTER && value != GL_NEAREST && value != GL_LINEAR;
    const bool repeats = pname != GL_TEXTURE_MIN_FILTER && pname != GL_TEXTURE_MAG_FILTER &&
                         (value == GL_REPEAT || value == GL_MIRRORED_REPEAT);
    if (t == kRectangle && (mipmapped || repeats)) return Record(GL_INVALID_ENUM);
    BindEsToGl(t);
    glTexParameteri(EsTargetOf(t), pname, param); // ES checks the values as GL 1.1 does
    if (pname == GL_TEXTURE_WRAP_R) return;
    TextureInfo& info = BoundInfo(t);
    (pname == GL_TEXTURE_MIN_FILTER   ? info.minFilter
     : pname == GL_TEXTURE_MAG_FILTER ? info.magFilter
     : pname == GL_TEXTURE_WRAP_S     ? info.wrapS
                                      : info.wrapT) = param;
}

void GL_APIENTRY TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLsizei height, GLint border, GLenum format, GLenum type,
                            const void* pixels) {
    if (CompiledImage(width, height, 1, format, pixels, [=](const void* copy) {
            TexImage2D(target, level, internalFormat, width, height, border, format, type, copy);
        }))
        return;
    if (Refused()) return;
    const bool face =
        target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
    const int t = face ? kCubeMap : TargetOf(target);
    if (t != k2D && t != kRectangle && t != kCubeMap) return Record(GL_INVALID_ENUM);
    if (t == kCubeMap && !face) return Record(GL_INVALID_ENUM); // a face, not the cube
    TexImage(t, face ? target : GL_TEXTURE_2D, level, internalFormat, width, height, 1, border,
             format, type, pixels);
}

void GL_APIENTRY TexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLint border, GLenum format, GLenum type, const void* pixels) {
    if (CompiledImage(width, 1, 1, format, pixels, [=](const void* copy) {
            TexImage1D(target, level, internalFormat, width, border, format, type, copy);
        }))
        return;
    if (Refused()) return;
    if (target != kTexture1D) return Record(GL_INVALID_ENUM);
    TexImage(k1D, GL_TEXTURE_2D, level, internalFormat, width, 1, 1, border, format, type, pixels);
}

void GL_APIENTRY TexImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                            const void* pixels) {
    if (CompiledImage(width, height, depth, format, pixels, [=](const void* copy) {
            TexImage3D(target, level, internalFormat, width, height, depth, border, format, type,
                       copy);
        }))
        return;
    if (Refused()) return;
    if (target != GL_TEXTURE_3D) return Record(GL_INVALID_ENUM);
    TexImage(k3D, GL_TEXTURE_3D, level, internalFormat, width, height, depth, border, format, type,
             pixels);
}

void GL_APIENTRY PixelStorei(GLenum pname, GLint param) {
    if (Refused()) return;
    if (pname != GL_UNPACK_ALIGNMENT && pname != GL_PACK_ALIGNMENT)
        return Record(GL_INVALID_ENUM); // row lengths and skips are not offered
    if (param != 1 && param != 2 && param != 4 && param != 8) return Record(GL_INVALID_VALUE);
    if (pname == GL_UNPACK_ALIGNMENT) S.textures.unpackAlignment = param;
    glPixelStorei(pname, param);
}

} // namespace gles::gl

namespace gles {

bool ReadTextureLevel(unsigned texture, TextureLevel& out) {
    if (!S.current || S.immediate.inside) return false;
    const auto found = S.textures.info.find(texture);
    if (found == S.textures.info.end() || found->second.width == 0) return false;
    const TextureInfo& info = found->second;
    // Attached to a framebuffer of its own: ES 3.0 reads colour-renderable RGB8 and RGBA8 back
    // as RGBA. The bindings it changes are put back.
    GLint framebuffer = 0, packAlignment = 4;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    GLuint reader = 0;
    glGenFramebuffers(1, &reader);
    glBindFramebuffer(GL_FRAMEBUFFER, reader);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        out.width = info.width;
        out.height = info.height;
        out.rgba.resize(static_cast<std::size_t>(info.width) * info.height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, info.width, info.height, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
        out.minFilter = info.minFilter;
        out.magFilter = info.magFilter;
        out.wrapS = info.wrapS;
        out.wrapT = info.wrapT;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    glDeleteFramebuffers(1, &reader);
    return complete;
}

} // namespace gles

namespace gles::glu {

GLint GL_APIENTRY Build2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                                 GLenum format, GLenum type, const void* data) {
    if (!S.current) return 0;
    if (width < 1 || height < 1) return gl::kGluInvalidValue;
    const int given = gl::FormatComponents(format);
    if (!given || type != GL_UNSIGNED_BYTE || !gl::InternalComponents(internalFormat))
        return gl::kGluInvalidEnum;
    if (S.immediate.inside) {
        Record(GL_INVALID_OPERATION);
        return 0;
    }
    // Into a display list being compiled go its glTexImage2D calls, as GLU's would.
    const GLint alignment = S.textures.unpackAlignment;
    const std::vector<LevelImage> levels =
        BuildMipmapChain(static_cast<const std::uint8_t*>(data), width, height,
                         gl::RowBytes(width, given, alignment), given, S.textures.maxSize);
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (std::size_t i = 0; i < levels.size(); ++i)
        gl::TexImage2D(target, static_cast<GLint>(i), internalFormat, levels[i].width,
                       levels[i].height, 0, format, type, levels[i].pixels.data());
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return 0;
}

} // namespace gles::glu
