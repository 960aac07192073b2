// Textures: the units, names and bindings, GL_MODULATE as the one environment, 2D images (ES
// converts nothing, so RGB and RGBA are matched here), pixel storage, and gluBuild2DMipmaps
// (its image work is Mipmaps.cpp's). glEnable(GL_TEXTURE_2D) is the fixed state's call; the
// units' enables are kept here. The names are the layer's own, each with a record of what makes
// its texture again (its images, its parameters) should ES lose the context.
#include "host/gles/Mipmaps.h"
#include "host/gles/State.h"

#include <algorithm>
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

bool ValidParameter(GLenum pname, GLint param) {
    const auto value = static_cast<GLenum>(param);
    switch (pname) {
    case GL_TEXTURE_MIN_FILTER:
        return value == GL_NEAREST || value == GL_LINEAR || value == GL_NEAREST_MIPMAP_NEAREST ||
               value == GL_LINEAR_MIPMAP_NEAREST || value == GL_NEAREST_MIPMAP_LINEAR ||
               value == GL_LINEAR_MIPMAP_LINEAR;
    case GL_TEXTURE_MAG_FILTER:
        return value == GL_NEAREST || value == GL_LINEAR;
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
        return value == GL_REPEAT || value == GL_CLAMP_TO_EDGE || value == GL_MIRRORED_REPEAT;
    default:
        return false;
    }
}

// ---- the caller's names and what makes each texture again

// The texture under `name`, made with its ES object when the name is new: in GL 1.1 binding an
// unused name makes a texture. (Without a context the ES object waits for the restore.)
TextureObject& Named(GLuint name) {
    auto [it, made] = S.textures.objects.try_emplace(name);
    if (made && !S.lost) glGenTextures(1, &it->second.es);
    return it->second;
}

TextureObject& BoundTexture() {
    return Named(S.textures.bound[S.textures.activeUnit]);
}

// ES's texture `es` bound on `unit`, where it is not already.
void BindOnUnit(int unit, GLuint es) {
    GLuint& bound = S.es.boundTexture[unit];
    if (bound == es) return;
    if (S.es.activeUnit != unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        S.es.activeUnit = unit;
    }
    glBindTexture(GL_TEXTURE_2D, es);
    bound = es;
}

void KeepParameter(TextureObject& t, GLenum pname, GLint param) {
    for (auto& [name, value] : t.parameters)
        if (name == pname) {
            value = param;
            return;
        }
    t.parameters.emplace_back(pname, param);
}

// Replaces what the texture had for that image's target and level.
void KeepImage(TextureObject& t, TextureImage image) {
    for (TextureImage& kept : t.images)
        if (kept.target == image.target && kept.level == image.level) {
            kept = std::move(image);
            return;
        }
    t.images.push_back(std::move(image));
}

// To the texture bound to its target, with the unpack alignment at 1. (A target with images of
// another shape sends them its own way here.)
void SendImage(const TextureImage& i) {
    glTexImage2D(i.target, i.level, static_cast<GLint>(i.internalFormat), i.width, i.height, 0,
                 i.format, GL_UNSIGNED_BYTE, i.pixels.empty() ? nullptr : i.pixels.data());
}

// The caller's pixels as ES takes them: rows tightly packed, the alpha dropped or added where
// the texture's components differ from the data's (once, while loading).
std::vector<GLubyte> EsPixels(const void* pixels, GLsizei width, GLsizei height, int given,
                              int stored) {
    const int rowBytes = RowBytes(width, given, S.textures.unpackAlignment);
    std::vector<GLubyte> out(static_cast<std::size_t>(width) * height * stored);
    const auto* in = static_cast<const GLubyte*>(pixels);
    for (GLsizei y = 0; y < height; ++y) {
        const GLubyte* row = in + static_cast<std::size_t>(y) * rowBytes;
        GLubyte* q = out.data() + static_cast<std::size_t>(y) * width * stored;
        if (stored == given) {
            std::copy_n(row, static_cast<std::size_t>(width) * given, q);
            continue;
        }
        for (GLsizei x = 0; x < width; ++x, q += stored) {
            const GLubyte* p = row + x * given;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            if (stored == 4) q[3] = 255;
        }
    }
    return out;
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

void RemakeTextures() {
    Textures& t = S.textures;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto& [name, texture] : t.objects) {
        texture.es = 0;
        if (name != 0) glGenTextures(1, &texture.es);
        if (texture.images.empty() && texture.parameters.empty()) continue; // nothing defined
        // Only the default texture is defined without having been bound.
        const GLenum target = texture.target ? texture.target : GL_TEXTURE_2D;
        glBindTexture(target, texture.es);
        for (const auto& [pname, value] : texture.parameters)
            glTexParameteri(target, pname, value);
        for (const TextureImage& image : texture.images)
            SendImage(image);
        glBindTexture(target, 0);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, t.unpackAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, t.packAlignment);
    for (int unit = 0; unit < kTextureUnits; ++unit)
        BindOnUnit(unit, t.objects[t.bound[unit]].es);
}

void GL_APIENTRY GenTextures(GLsizei n, GLuint* textures) {
    if (Refused()) return;
    if (n < 0) return Record(GL_INVALID_VALUE);
    Textures& t = S.textures;
    for (GLsizei i = 0; i < n; ++i) {
        while (t.objects.count(t.nextName))
            ++t.nextName;
        textures[i] = t.nextName++;
        Named(textures[i]);
    }
}

void GL_APIENTRY DeleteTextures(GLsizei n, const GLuint* textures) {
    if (Refused()) return;
    if (n < 0) return Record(GL_INVALID_VALUE);
    Textures& t = S.textures;
    for (GLsizei i = 0; i < n; ++i) {
        const auto it = t.objects.find(textures[i]);
        if (textures[i] == 0 || it == t.objects.end()) continue; // unused names are ignored
        const GLuint es = it->second.es;
        glDeleteTextures(1, &es);
        // A deleted texture's units fall back to texture 0, as in GL.
        for (int unit = 0; unit < kTextureUnits; ++unit) {
            if (t.bound[unit] == textures[i]) t.bound[unit] = 0;
            if (S.es.boundTexture[unit] == es) S.es.boundTexture[unit] = 0;
        }
        t.objects.erase(it);
    }
}

void GL_APIENTRY BindTexture(GLenum target, GLuint texture) {
    if (Refused()) return;
    if (target != GL_TEXTURE_2D) return Record(GL_INVALID_ENUM); // no 1D textures here
    TextureObject& named = Named(texture);
    if (!named.target) named.target = target;
    S.textures.bound[S.textures.activeUnit] = texture;
    BindOnUnit(S.textures.activeUnit, named.es);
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
    // ES's values, checked here so that only those ES takes are kept.
    if (!ValidParameter(pname, param)) return Record(GL_INVALID_ENUM);
    SyncActiveUnit();
    glTexParameteri(target, pname, param);
    KeepParameter(BoundTexture(), pname, param);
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
    TextureImage image{target,
                       level,
                       width,
                       height,
                       stored == 3 ? GLenum(GL_RGB8) : GL_RGBA8,
                       stored == 3 ? GLenum(GL_RGB) : GL_RGBA,
                       {}};
    if (pixels) image.pixels = EsPixels(pixels, width, height, given, stored);
    const GLint alignment = S.textures.unpackAlignment;
    if (alignment != 1) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    SendImage(image);
    if (alignment != 1) glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    KeepImage(BoundTexture(), std::move(image));
}

void GL_APIENTRY PixelStorei(GLenum pname, GLint param) {
    if (Refused()) return;
    if (pname != GL_UNPACK_ALIGNMENT && pname != GL_PACK_ALIGNMENT)
        return Record(GL_INVALID_ENUM); // row lengths and skips are not offered
    if (param != 1 && param != 2 && param != 4 && param != 8) return Record(GL_INVALID_VALUE);
    (pname == GL_UNPACK_ALIGNMENT ? S.textures.unpackAlignment : S.textures.packAlignment) = param;
    glPixelStorei(pname, param);
}

} // namespace gles::gl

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
