// Textures: the units, names and bindings of GL's five targets (ES has cube maps, 3D and 2D
// textures; a 1D texture is a 2D one of one row and a rectangle one a 2D one of any size, which
// share ES's 2D binding, so the draw binds there the one the unit reads: by its enables, or as
// a caller's program names it), GL_MODULATE as the
// one environment, images (ES converts nothing, so RGB and RGBA are matched here), pixel
// storage, gluBuild2DMipmaps (its image work is Mipmaps.cpp's), and a texture's first level as
// it was loaded (Inspection.h). glEnable of a target is the fixed state's call; the units'
// enables are kept here. The names are the layer's own, each with a record of what makes its
// texture again (its images, its parameters) should ES lose the context.
#include "host/gles/Mipmaps.h"
#include "host/gles/State.h"

#include <algorithm>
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
    case GL_TEXTURE_WRAP_R:
        return value == GL_REPEAT || value == GL_CLAMP_TO_EDGE || value == GL_MIRRORED_REPEAT;
    default:
        return false;
    }
}

GLenum EsTargetOf(int target) {
    return target == kCubeMap ? GL_TEXTURE_CUBE_MAP : target == k3D ? GL_TEXTURE_3D : GL_TEXTURE_2D;
}

// The ES target an image of `target` (GL_TEXTURE_2D, a cube face, GL_TEXTURE_3D) is bound at.
GLenum BindingTargetOf(GLenum target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z
               ? GL_TEXTURE_CUBE_MAP
               : target;
}

GLuint& EsBinding(int unit, int target) {
    EsShadow& es = S.es;
    return target == kCubeMap ? es.boundCubeMap[unit]
           : target == k3D    ? es.boundTexture3D[unit]
                              : es.boundTexture[unit];
}

// ---- the caller's names and what makes each texture again

// The texture under `name`, made with its ES object when the name is new: in GL 1.1 binding an
// unused name makes a texture. (Without a context the ES object waits for the restore.)
TextureObject& Named(GLuint name) {
    auto [it, made] = S.textures.objects.try_emplace(name);
    if (made && !S.lost) glGenTextures(1, &it->second.es);
    return it->second;
}

// The texture the active unit has bound for `target`.
TextureObject& BoundTexture(int target) {
    return Named(S.textures.bound[S.textures.activeUnit][target]);
}

void KeepParameter(TextureObject& t, GLenum target, GLenum pname, GLint value) {
    for (TextureParameter& kept : t.parameters)
        if (kept.target == target && kept.pname == pname) {
            kept.value = value;
            return;
        }
    t.parameters.push_back({target, pname, value});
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

// To the texture bound to its target: `data` (the kept pixels by default, with the unpack
// alignment at 1).
void SendImage(const TextureImage& i, const GLvoid* data) {
    if (i.target == GL_TEXTURE_3D)
        glTexImage3D(i.target, i.level, static_cast<GLint>(i.internalFormat), i.width, i.height,
                     i.depth, 0, i.format, GL_UNSIGNED_BYTE, data);
    else
        glTexImage2D(i.target, i.level, static_cast<GLint>(i.internalFormat), i.width, i.height, 0,
                     i.format, GL_UNSIGNED_BYTE, data);
}
void SendImage(const TextureImage& i) {
    SendImage(i, i.pixels.empty() ? nullptr : i.pixels.data());
}

// The caller's pixels as ES takes them: rows tightly packed, the alpha dropped or added where
// the texture's components differ from the data's (once, while loading).
std::vector<GLubyte> EsPixels(const void* pixels, GLsizei width, GLsizei rows, int given,
                              int stored) {
    const int rowBytes = RowBytes(width, given, S.textures.unpackAlignment);
    std::vector<GLubyte> out(static_cast<std::size_t>(width) * rows * stored);
    const auto* in = static_cast<const GLubyte*>(pixels);
    for (GLsizei y = 0; y < rows; ++y) {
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

// ES's binding of the active unit for `target` made ES's texture `es`.
void BindEs(int target, GLuint es) {
    GLuint& bound = EsBinding(S.textures.activeUnit, target);
    if (bound == es || S.lost) return;
    SyncActiveUnit();
    glBindTexture(EsTargetOf(target), es);
    bound = es;
}

// ES's active unit and its binding for `target` made GL's: what a texture call of that target
// works on.
void BindEsToGl(int target) {
    SyncActiveUnit();
    BindEs(target, BoundTexture(target).es);
}

// An image call of GL's, checked as GL 1.1 checks it (sizes any for rectangles, square for
// cube faces), into ES and kept.
// `owned`, where given, holds the same pixels as `pixels`, rows tightly packed (the unpack
// alignment 1): the copy kept for a lost context is then taken from it rather than made.
void TexImage(int target, GLenum esTarget, GLint level, GLint internalFormat, GLsizei width,
              GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
              const void* pixels, std::vector<GLubyte>* owned = nullptr) {
    const int stored = InternalComponents(internalFormat), given = FormatComponents(format);
    if (!stored || !given || type != GL_UNSIGNED_BYTE) return Record(GL_INVALID_ENUM);
    const bool rectangle = target == kRectangle;
    if (level < 0 || (rectangle && level != 0) || border != 0 || !SizeOk(width, rectangle) ||
        !SizeOk(height, rectangle) || !SizeOk(depth, false) ||
        (target == kCubeMap && width != height))
        return Record(GL_INVALID_VALUE);
    TextureImage image{esTarget,
                       level,
                       width,
                       height,
                       depth,
                       stored == 3 ? GLenum(GL_RGB8) : GL_RGBA8,
                       stored == 3 ? GLenum(GL_RGB) : GL_RGBA,
                       {}};
    // ES converts nothing: the caller's rows go as they are where the components agree (ES has
    // the caller's unpack alignment), through a tight copy where they do not. Where the context
    // can be lost the copy stays with the texture, to make it again.
    const bool keep = KeepsRemakeCopies();
    const bool copied = pixels && (keep || stored != given);
    if (copied)
        image.pixels = owned && stored == given && S.textures.unpackAlignment == 1
                           ? std::move(*owned)
                           : EsPixels(pixels, width, height * depth, given, stored);
    if (!S.lost) {
        BindEsToGl(target);
        const GLint alignment = S.textures.unpackAlignment;
        if (!copied) {
            SendImage(image, pixels);
        } else {
            if (alignment != 1) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            SendImage(image);
            if (alignment != 1) glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        }
    }
    if (!keep) image.pixels = {};
    KeepImage(BoundTexture(target), std::move(image));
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

namespace {

// The target a caller's program reads of each unit's three that share ES's 2D binding, where
// it named one (SampledTargetHook); -1: the enables'.
int SampledByCaller[kTextureUnits] = {-1, -1, -1, -1};

void NameSampledTarget(int unit, unsigned target) {
    if (unit < 0 || unit >= kTextureUnits) return;
    const int t = target ? TargetOf(static_cast<GLenum>(target)) : -1;
    SampledByCaller[unit] = t == k1D || t == kRectangle || t == k2D ? t : -1;
}

[[maybe_unused]] const bool HookSet = (SampledTarget = &NameSampledTarget, true);

} // namespace

void SyncTextures() {
    // ES's 2D binding holds the unit's 1D or rectangle texture where that is what it reads (by
    // its enables, or by what a caller's program reads, NameSampledTarget), its 2D texture
    // otherwise (what a caller's sampler2D reads too).
    if (S.lost) return;
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        const int target = SampledByCaller[unit] >= 0 ? SampledByCaller[unit] : UnitTarget(unit);
        const int shared = target == k1D || target == kRectangle ? target : k2D;
        const GLuint es = S.textures.objects[S.textures.bound[unit][shared]].es;
        if (S.es.boundTexture[unit] == es) continue;
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        S.es.activeUnit = unit;
        glBindTexture(GL_TEXTURE_2D, es);
        S.es.boundTexture[unit] = es;
    }
}

void RemakeTextures() {
    // ES's bindings are all 0 now, as the shadow's: each object is bound while it is made and
    // unbound after, and then the units' 3D and cube-map bindings are made again (their 2D
    // ones follow at the next draw or texture call).
    Textures& t = S.textures;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto& [name, texture] : t.objects) {
        texture.es = 0;
        if (name != 0) glGenTextures(1, &texture.es);
        for (const TextureParameter& p : texture.parameters) {
            glBindTexture(p.target, texture.es);
            glTexParameteri(p.target, p.pname, p.value);
            glBindTexture(p.target, 0);
        }
        for (const TextureImage& image : texture.images) {
            const GLenum binding = BindingTargetOf(image.target);
            glBindTexture(binding, texture.es);
            SendImage(image);
            glBindTexture(binding, 0);
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, t.unpackAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, t.packAlignment);
    const int active = t.activeUnit;
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        t.activeUnit = unit;
        for (int target : {kCubeMap, k3D})
            BindEs(target, t.objects[t.bound[unit][target]].es);
    }
    t.activeUnit = active;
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
        const GLuint texture = textures[i];
        const auto it = t.objects.find(texture);
        if (texture == 0 || it == t.objects.end()) continue; // unused names are ignored
        const GLuint es = it->second.es;
        if (es && !S.lost) glDeleteTextures(1, &es);
        // A deleted texture's units fall back to texture 0, as in GL.
        for (auto& unit : t.bound)
            for (GLuint& bound : unit)
                if (bound == texture) bound = 0;
        for (int unit = 0; unit < kTextureUnits; ++unit)
            for (GLuint* bound :
                 {&S.es.boundTexture[unit], &S.es.boundTexture3D[unit], &S.es.boundCubeMap[unit]})
                if (es && *bound == es) *bound = 0;
        t.objects.erase(it);
    }
}

void GL_APIENTRY BindTexture(GLenum target, GLuint texture) {
    if (Refused()) return;
    const int t = TargetOf(target);
    if (t < 0) return Record(GL_INVALID_ENUM);
    TextureObject& named = Named(texture);
    const bool first = texture != 0 && named.target < 0;
    if (texture != 0 && !first && named.target != t)
        return Record(GL_INVALID_OPERATION); // a name keeps its target
    if (first) named.target = t;
    S.textures.bound[S.textures.activeUnit][t] = texture;
    BindEs(t, named.es);
    if (first && t == kRectangle) {
        // A rectangle texture starts as GL makes it: no mipmaps, clamped at its edges.
        for (const auto& [pname, value] :
             {std::pair<GLenum, GLint>{GL_TEXTURE_MIN_FILTER, GL_LINEAR},
              {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
              {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}}) {
            if (!S.lost) glTexParameteri(GL_TEXTURE_2D, pname, value);
            KeepParameter(named, GL_TEXTURE_2D, pname, value);
        }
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
    // ES's values, checked here so that only those ES takes are kept.
    if (!ValidParameter(pname, param)) return Record(GL_INVALID_ENUM);
    if (!S.lost) {
        BindEsToGl(t);
        glTexParameteri(EsTargetOf(t), pname, param);
    }
    KeepParameter(BoundTexture(t), EsTargetOf(t), pname, param);
}

void GL_APIENTRY TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLsizei height, GLint border, GLenum format, GLenum type,
                            const void* pixels) {
    TexImage2DOwned(target, level, internalFormat, width, height, border, format, type, pixels,
                    nullptr);
}

void TexImage2DOwned(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                     GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels,
                     std::vector<GLubyte>* owned) {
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
             format, type, pixels, owned);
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
    (pname == GL_UNPACK_ALIGNMENT ? S.textures.unpackAlignment : S.textures.packAlignment) = param;
    if (!S.lost) glPixelStorei(pname, param);
}

} // namespace gles::gl

namespace gles {

namespace {

// The value last set for ES's target, GL's initial one if none was.
GLint ParameterOf(const TextureObject& t, GLenum target, GLenum pname, GLint initial) {
    for (const TextureParameter& kept : t.parameters)
        if (kept.target == target && kept.pname == pname) return kept.value;
    return initial;
}

} // namespace

bool ReadTextureLevel(unsigned texture, TextureLevel& out, unsigned target) {
    if (!S.current || S.immediate.inside) return false;
    // From the copy kept for a lost context: what ES was given, so nothing is read from ES.
    const auto found = S.textures.objects.find(texture);
    if (found == S.textures.objects.end()) return false;
    const TextureObject& t = found->second;
    const int kind = target ? gl::TargetOf(target) : t.target;
    if (kind < 0) return false;
    const GLenum es = kind == kCubeMap ? GL_TEXTURE_CUBE_MAP
                      : kind == k3D    ? GL_TEXTURE_3D
                                       : GL_TEXTURE_2D;
    const int faces = kind == kCubeMap ? 6 : 1;
    std::vector<const TextureImage*> images;
    for (int face = 0; face < faces; ++face) {
        const GLenum wanted =
            kind == kCubeMap ? static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : es;
        const auto image =
            std::find_if(t.images.begin(), t.images.end(),
                         [&](const TextureImage& i) { return i.target == wanted && i.level == 0; });
        if (image == t.images.end() || image->pixels.empty() || image->width == 0) return false;
        if (!images.empty() &&
            (image->width != images[0]->width || image->height != images[0]->height))
            return false; // faces of different sizes: ES would not sample it
        images.push_back(&*image);
    }
    const TextureImage& first = *images[0];
    const std::size_t texels = static_cast<std::size_t>(first.width) * first.height * first.depth;
    out.target = kTextureLookups[kind].target;
    out.width = first.width;
    out.height = first.height;
    out.depth = first.depth;
    out.faces = faces;
    out.rgba.resize(texels * faces * 4);
    for (int face = 0; face < faces; ++face) {
        const TextureImage& image = *images[face];
        const int components = image.format == GL_RGBA ? 4 : 3;
        std::uint8_t* q = &out.rgba[texels * face * 4];
        for (std::size_t i = 0; i < texels; ++i) {
            std::copy_n(&image.pixels[i * components], components, q + i * 4);
            if (components == 3) q[i * 4 + 3] = 255;
        }
    }
    out.minFilter = ParameterOf(t, es, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
    out.magFilter = ParameterOf(t, es, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    out.wrapS = ParameterOf(t, es, GL_TEXTURE_WRAP_S, GL_REPEAT);
    out.wrapT = ParameterOf(t, es, GL_TEXTURE_WRAP_T, GL_REPEAT);
    out.wrapR = ParameterOf(t, es, GL_TEXTURE_WRAP_R, GL_REPEAT);
    return true;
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
    std::vector<LevelImage> levels =
        BuildMipmapChain(static_cast<const std::uint8_t*>(data), width, height,
                         gl::RowBytes(width, given, alignment), given, S.textures.maxSize);
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Each level is built once: the texture keeps it (for a lost context) as it is.
    for (std::size_t i = 0; i < levels.size(); ++i)
        gl::TexImage2DOwned(target, static_cast<GLint>(i), internalFormat, levels[i].width,
                            levels[i].height, 0, format, type, levels[i].pixels.data(),
                            &levels[i].pixels);
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return 0;
}

} // namespace gles::glu
