// Textures: the units, names and bindings, GL_MODULATE as the one environment, 2D images (ES
// converts nothing, so RGB and RGBA are matched here), pixel storage, gluBuild2DMipmaps (its
// image work is Mipmaps.cpp's), and a texture's first level read back (Inspection.h).
// glEnable(GL_TEXTURE_2D) is the fixed state's call; the units' enables are kept here.
#include "host/gles/Mipmaps.h"
#include "host/gles/State.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gles::gl {

namespace {

bool PowerOfTwo(GLsizei n) {
    return n > 0 && (n & (n - 1)) == 0;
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

TextureInfo& BoundInfo() {
    return S.textures.info[S.es.boundTexture[S.textures.activeUnit]];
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

void GL_APIENTRY ActiveTextureARB(GLenum unit) {
    if (Refused()) return;
    const int index = static_cast<int>(unit) - static_cast<int>(GL_TEXTURE0);
    if (index < 0 || index >= kTextureUnits) return Record(GL_INVALID_ENUM);
    S.textures.activeUnit = index;
}

void GL_APIENTRY GenTextures(GLsizei n, GLuint* textures) {
    if (!Refused()) glGenTextures(n, textures);
}
void GL_APIENTRY DeleteTextures(GLsizei n, const GLuint* textures) {
    if (Refused()) return;
    glDeleteTextures(n, textures);
    // A deleted texture's units fall back to texture 0, as in GL.
    for (GLsizei i = 0; i < n; ++i) {
        if (textures[i] == 0) continue;
        for (GLuint& bound : S.es.boundTexture)
            if (bound == textures[i]) bound = 0;
        S.textures.info.erase(textures[i]);
    }
}

void GL_APIENTRY BindTexture(GLenum target, GLuint texture) {
    if (Refused()) return;
    if (target != GL_TEXTURE_2D) return Record(GL_INVALID_ENUM); // no 1D textures here
    GLuint& bound = S.es.boundTexture[S.textures.activeUnit];
    if (bound == texture) return;
    SyncActiveUnit();
    glBindTexture(target, texture);
    bound = texture;
}

void GL_APIENTRY TexEnvi(GLenum target, GLenum pname, GLint param) {
    if (Refused()) return;
    if (target != kTextureEnv || pname != kTextureEnvMode) return Record(GL_INVALID_ENUM);
    // GL_MODULATE only: the mode every texture of the program uses.
    if (static_cast<GLenum>(param) != kModulate) Record(GL_INVALID_ENUM);
}

void GL_APIENTRY TexParameteri(GLenum target, GLenum pname, GLint param) {
    if (Refused()) return;
    if (target != GL_TEXTURE_2D) return Record(GL_INVALID_ENUM);
    switch (pname) {
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T: {
        SyncActiveUnit();
        glTexParameteri(target, pname, param); // ES checks the values as GL 1.1 does
        TextureInfo& info = BoundInfo();
        (pname == GL_TEXTURE_MIN_FILTER   ? info.minFilter
         : pname == GL_TEXTURE_MAG_FILTER ? info.magFilter
         : pname == GL_TEXTURE_WRAP_S     ? info.wrapS
                                          : info.wrapT) = param;
        return;
    }
    default:
        Record(GL_INVALID_ENUM);
    }
}

void GL_APIENTRY TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLsizei height, GLint border, GLenum format, GLenum type,
                            const void* pixels) {
    if (Refused()) return;
    if (target != GL_TEXTURE_2D) return Record(GL_INVALID_ENUM);
    const int stored = InternalComponents(internalFormat), given = FormatComponents(format);
    if (!stored || !given || type != GL_UNSIGNED_BYTE) return Record(GL_INVALID_ENUM);
    // GL 1.1 sizes are powers of two; a border (1) is not offered.
    if (level < 0 || border != 0 || width < 0 || height < 0 || (width && !PowerOfTwo(width)) ||
        (height && !PowerOfTwo(height)))
        return Record(GL_INVALID_VALUE);
    SyncActiveUnit();
    if (level == 0) {
        TextureInfo& info = BoundInfo();
        info.width = width;
        info.height = height;
    }
    const GLenum esInternal = stored == 3 ? GL_RGB8 : GL_RGBA8;
    const GLenum esFormat = stored == 3 ? GL_RGB : GL_RGBA;
    if (stored == given || !pixels) {
        glTexImage2D(target, level, static_cast<GLint>(esInternal), width, height, 0, esFormat,
                     GL_UNSIGNED_BYTE, pixels);
        return;
    }
    // ES converts nothing: drop or add the alpha here (once, while loading).
    const int rowBytes = RowBytes(width, given, S.textures.unpackAlignment);
    std::vector<GLubyte> converted(static_cast<std::size_t>(width) * height * stored);
    const auto* in = static_cast<const GLubyte*>(pixels);
    for (GLsizei y = 0; y < height; ++y)
        for (GLsizei x = 0; x < width; ++x) {
            const GLubyte* p = in + y * rowBytes + x * given;
            GLubyte* q = converted.data() + (static_cast<std::size_t>(y) * width + x) * stored;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            if (stored == 4) q[3] = 255;
        }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(target, level, static_cast<GLint>(esInternal), width, height, 0, esFormat,
                 GL_UNSIGNED_BYTE, converted.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, S.textures.unpackAlignment);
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
