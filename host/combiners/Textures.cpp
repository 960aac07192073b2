// The textures as far as the texture shaders read them: the units' bindings, every texture's
// images and completeness parameters, and the texts' signed, HILO and DSDT formats, which the
// driver lacks: their images are unpacked here (with GL's pixel storage, from client memory or
// the unpack buffer), held with their values, and given to the driver as RGBA8 images of our
// own encoding (TextureFormats.h) that the generated programs decode. glGetTexImage and the
// level queries answer from what is held. The driver's own formats go to it untouched.
#include "host/combiners/EmulationContext.h"

#include "host/api/ShaderInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace combiners {

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr GLenum kCubeFace0 = 0x8515; // GL_TEXTURE_CUBE_MAP_POSITIVE_X
constexpr GLenum kProxy1D = 0x8063, kProxy2D = 0x8064, kProxy3D = 0x8070,
                 kProxyRectangle = 0x84F7, kProxyCube = 0x851B;
constexpr GLenum kTextureWidth = 0x1000, kTextureHeight = 0x1001, kTextureInternalFormat = 0x1003,
                 kTextureBorder = 0x1005, kTextureDepth = 0x8071, kTextureCompressed = 0x86A1;
constexpr GLenum kBaseLevel = 0x813C, kMaxLevel = 0x813D, kGenerateMipmap = 0x8191;
constexpr GLenum kUnpackBuffer = 0x88EC, kPackBuffer = 0x88EB;
constexpr GLenum kUnpackBufferBinding = 0x88EF, kPackBufferBinding = 0x88ED;
constexpr GLenum kUnpackSwapBytes = 0x0CF0, kUnpackRowLength = 0x0CF2, kUnpackSkipRows = 0x0CF3,
                 kUnpackSkipPixels = 0x0CF4, kUnpackSkipImages = 0x806D,
                 kUnpackImageHeight = 0x806E;
constexpr GLenum kPackSwapBytes = 0x0D00, kPackRowLength = 0x0D02, kPackSkipRows = 0x0D03,
                 kPackSkipPixels = 0x0D04, kPackSkipImages = 0x806B, kPackImageHeight = 0x806C;

int BindingIndex(GLenum target) {
    for (int i = 0; i < kBindingTargetCount; ++i)
        if (kBindingTargets[i] == target) return i;
    return -1;
}

// Where an image call of `target` lands: the binding it changes and the cube face (0 for the
// other targets); binding -1 for a target the emulation does not follow (proxies among them).
struct ImageSlot {
    int binding;
    int face;
};
ImageSlot SlotOf(GLenum target) {
    if (target >= kCubeFace0 && target < kCubeFace0 + 6)
        return {BindingIndex(GL_TEXTURE_CUBE_MAP), static_cast<int>(target - kCubeFace0)};
    if (target == GL_TEXTURE_CUBE_MAP) return {-1, 0};
    return {BindingIndex(target), 0};
}

bool IsProxy(GLenum target) {
    return target == kProxy1D || target == kProxy2D || target == kProxy3D ||
           target == kProxyRectangle || target == kProxyCube;
}

TextureObject& ObjectOf(GLuint name, int binding) {
    ContextTextures& t = E->textures;
    return name ? t.space->objects[name] : t.defaults[binding];
}

// The texture the active unit has bound at `binding` (the lock held); null while a unit past
// the emulated ones is active.
TextureObject* Bound(int binding) {
    if (E->activeUnit < 0 || binding < 0) return nullptr;
    return &ObjectOf(E->textures.bound[E->activeUnit][binding], binding);
}

const TextureImage* BoundImage(GLenum target, GLint level) {
    const ImageSlot slot = SlotOf(target);
    TextureObject* t = Bound(slot.binding);
    if (!t) return nullptr;
    auto it = t->images.find({slot.face, level});
    return it == t->images.end() ? nullptr : &it->second;
}

void Changed() {
    ++E->textures.space->serial;
}

// ---- errors: the driver's pending ones first, then what the call itself raises

void TakeDriverErrors() {
    for (int i = 0; i < 8; ++i) {
        const GLenum e = E->driver.GetError();
        if (e == GL_NO_ERROR) return;
        Record(e);
    }
}

// True when the driver took the call just made (its error recorded otherwise).
bool DriverTook() {
    const GLenum e = E->driver.GetError();
    Record(e);
    TakeDriverErrors();
    return e == GL_NO_ERROR;
}

// ---- pixel storage and the pixel buffers

GLint Integer(GLenum pname, GLint otherwise) {
    GLint v = otherwise;
    E->driver.GetIntegerv(pname, &v);
    return v;
}

// The driver's storage modes of one direction; the ES layer keeps the alignment alone.
PixelStore ReadStore(bool unpack) {
    PixelStore s;
    s.alignment = Integer(unpack ? GL_UNPACK_ALIGNMENT : GL_PACK_ALIGNMENT, 4);
    if (E->es) return s;
    s.swapBytes = Integer(unpack ? kUnpackSwapBytes : kPackSwapBytes, 0) != 0;
    s.rowLength = Integer(unpack ? kUnpackRowLength : kPackRowLength, 0);
    s.skipRows = Integer(unpack ? kUnpackSkipRows : kPackSkipRows, 0);
    s.skipPixels = Integer(unpack ? kUnpackSkipPixels : kPackSkipPixels, 0);
    s.skipImages = Integer(unpack ? kUnpackSkipImages : kPackSkipImages, 0);
    s.imageHeight = Integer(unpack ? kUnpackImageHeight : kPackImageHeight, 0);
    return s;
}

void WriteUnpack(const PixelStore& s) {
    auto set = [](GLenum pname, GLint v) { E->driver.PixelStorei(pname, v); };
    set(GL_UNPACK_ALIGNMENT, s.alignment);
    if (E->es) return;
    set(kUnpackSwapBytes, s.swapBytes);
    set(kUnpackRowLength, s.rowLength);
    set(kUnpackSkipRows, s.skipRows);
    set(kUnpackSkipPixels, s.skipPixels);
    set(kUnpackSkipImages, s.skipImages);
    set(kUnpackImageHeight, s.imageHeight);
}

GLuint BoundBuffer(GLenum binding) {
    if (!E->driver.BindBuffer) return 0;
    return static_cast<GLuint>(Integer(binding, 0));
}

// The caller's image data in client memory: read from the unpack buffer where one is bound
// (`pixels` is then an offset into it).
std::vector<unsigned char> FromUnpackBuffer(GLuint buffer, const void* pixels, std::size_t bytes) {
    std::vector<unsigned char> data(bytes);
    if (E->driver.GetBufferSubData && bytes) {
        E->driver.BindBuffer(kUnpackBuffer, buffer);
        E->driver.GetBufferSubData(kUnpackBuffer, reinterpret_cast<GLintptr>(pixels),
                                   static_cast<GLsizeiptr>(bytes), data.data());
    }
    return data;
}

// The values of a caller's image, unpacked as GL does now.
std::vector<float> Unpacked(const FormatWord& f, GLenum format, GLenum type, const void* pixels,
                            int w, int h, int d) {
    const PixelStore store = ReadStore(true);
    const GLuint buffer = BoundBuffer(kUnpackBufferBinding);
    ShaderTransfer transfer = E->textures.transfer;
    // GL's own scales and biases of colours, the driver's state (the ES layer has none).
    if (!E->es && !IsShaderExternalFormat(format) && E->driver.GetFloatv) {
        constexpr GLenum kScale[4] = {0x0D14, 0x0D18, 0x0D1A, 0x0D1C}; // GL_RED_SCALE ...
        for (int k = 0; k < 4; ++k) {
            E->driver.GetFloatv(kScale[k], &transfer.colourScale[k]);
            E->driver.GetFloatv(kScale[k] + 1, &transfer.colourBias[k]);
        }
    }
    if (!buffer) return UnpackImage(f, format, type, pixels, w, h, d, store, transfer);
    const std::vector<unsigned char> data =
        FromUnpackBuffer(buffer, pixels, ImageExtent(format, type, w, h, d, store));
    const std::vector<float> values =
        UnpackImage(f, format, type, data.data(), w, h, d, store, transfer);
    E->driver.BindBuffer(kUnpackBuffer, buffer);
    return values;
}

// Runs `upload` (driver image calls of tightly packed RGBA8 bytes from client memory) with the
// driver's unpack state made so, and puts it back.
template <typename F> void WithTightUnpack(F upload) {
    const PixelStore saved = ReadStore(true);
    const GLuint buffer = BoundBuffer(kUnpackBufferBinding);
    PixelStore tight;
    tight.alignment = 1;
    WriteUnpack(tight);
    if (buffer) E->driver.BindBuffer(kUnpackBuffer, 0);
    upload();
    if (buffer) E->driver.BindBuffer(kUnpackBuffer, buffer);
    WriteUnpack(saved);
}

// ---- completeness by GL's rules, and the units' textures as the stages read them

int Levels(int w, int h, int d) {
    int n = 1;
    for (int m = std::max({w, h, d}); m > 1; m >>= 1)
        ++n;
    return n;
}

bool Mipmapped(GLenum minFilter) {
    return minFilter != GL_NEAREST && minFilter != GL_LINEAR;
}

UnitTexture Judge(const TextureObject& t, GLenum target) {
    UnitTexture u;
    if (t.images.empty()) return u; // none seen: the driver's, as it is
    if (t.target && t.target != target) {
        u.complete = false;
        return u;
    }
    const int faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    auto at = [&t](int face, int level) -> const TextureImage* {
        auto it = t.images.find({face, level});
        return it == t.images.end() ? nullptr : &it->second;
    };
    const TextureImage* base = at(0, t.baseLevel);
    if (!base || base->width <= 0 || base->height <= 0 || base->depth <= 0 ||
        t.baseLevel > t.maxLevel) {
        u.complete = false;
        return u;
    }
    if (base->format) {
        u.kind = base->format->kind;
        u.code = base->format->code;
    }
    const bool mipmaps = Mipmapped(t.minFilter) && !t.generatesMipmaps && !t.mipmapsGenerated;
    const int last = mipmaps ? std::min(t.maxLevel, t.baseLevel + Levels(base->width, base->height,
                                                                         base->depth) - 1)
                             : t.baseLevel;
    for (int face = 0; face < faces; ++face)
        for (int level = t.baseLevel; level <= last; ++level) {
            const TextureImage* i = at(face, level);
            const int k = level - t.baseLevel;
            const bool fits =
                i && i->internalFormat == base->internalFormat && i->border == base->border &&
                i->width == std::max(1, base->width >> k) &&
                i->height == std::max(1, base->height >> k) &&
                (target != GL_TEXTURE_3D || i->depth == std::max(1, base->depth >> k)) &&
                (faces == 1 || i->width == i->height);
            if (!fits) {
                u.complete = false;
                return u;
            }
        }
    return u;
}

// ---- what the calls do to the records, where a display list runs them too

constexpr GLenum kBorderColor = 0x1004; // GL_TEXTURE_BORDER_COLOR

// The binding target of an image's target (a cube face's is the cube map).
GLenum BindingTargetOf(GLenum target) {
    const ImageSlot slot = SlotOf(target);
    return slot.binding < 0 ? target : kBindingTargets[slot.binding];
}

// The driver's border colour of the bound texture `t`: its border values as the encoding of
// its format holds them (as they are for the driver's own formats, within 0 ... 1).
void SendBorder(GLenum bindingTarget, const TextureObject& t) {
    if (!E->driver.TexParameterfv) return;
    auto base = t.images.find({0, t.baseLevel});
    const FormatWord* f = base == t.images.end() ? nullptr : base->second.format;
    GLfloat colour[4];
    if (!f) {
        for (int k = 0; k < 4; ++k)
            colour[k] = std::clamp(t.border[k], 0.0f, 1.0f);
    } else {
        const std::vector<float> values = ConvertColours(*f, t.border.data(), 1);
        const std::vector<unsigned char> bytes = EncodeTexels(*f, values.data(), 1);
        for (int k = 0; k < 4; ++k)
            colour[k] = bytes[k] / 255.0f;
    }
    E->driver.TexParameterfv(bindingTarget, kBorderColor, colour);
}

// Replaces the image of the active unit's texture bound for `target`.
void KeepImage(GLenum target, GLint level, TextureImage image) {
    if (E->insideBeginEnd) return;
    const ImageSlot slot = SlotOf(target);
    const Lock hold(E->textures.space->lock);
    TextureObject* t = Bound(slot.binding);
    if (!t) return;
    if (!t->target) t->target = kBindingTargets[slot.binding];
    if (level == t->baseLevel) t->mipmapsGenerated = false;
    const bool encoded = image.format != nullptr;
    t->images[{slot.face, level}] = std::move(image);
    if (encoded && level == t->baseLevel) SendBorder(BindingTargetOf(target), *t);
    Changed();
}

// glTexParameter of the border: kept, and given to the driver as its format holds it.
bool BorderParameter(GLenum target, GLenum pname, const GLfloat* v) {
    if (pname != kBorderColor && pname != kTextureBorderValues) return false;
    if (E->insideBeginEnd) {
        if (pname == kTextureBorderValues) Record(GL_INVALID_OPERATION);
        return pname == kTextureBorderValues;
    }
    std::array<float, 4> border;
    for (int k = 0; k < 4; ++k)
        border[k] = pname == kBorderColor ? std::clamp(v[k], 0.0f, 1.0f) : v[k];
    Listed([=] {
        if (E->insideBeginEnd) return;
        const Lock hold(E->textures.space->lock);
        TextureObject* t = Bound(BindingIndex(target));
        if (!t) return Record(GL_INVALID_ENUM);
        t->border = border;
        SendBorder(target, *t);
    });
    return true;
}

void KeepParameter(GLenum target, GLenum pname, GLfloat value) {
    if (E->insideBeginEnd) return;
    const Lock hold(E->textures.space->lock);
    TextureObject* t = Bound(BindingIndex(target));
    if (!t) return;
    switch (pname) {
    case GL_TEXTURE_MIN_FILTER:
        t->minFilter = static_cast<GLenum>(value);
        break;
    case kBaseLevel:
        if (value >= 0) t->baseLevel = static_cast<GLint>(value);
        break;
    case kMaxLevel:
        if (value >= 0) t->maxLevel = static_cast<GLint>(value);
        break;
    case kGenerateMipmap:
        t->generatesMipmaps = value != 0;
        break;
    default:
        return;
    }
    Changed();
}

// A call the display lists take: its driver calls between the driver's parts while a list is
// compiled, so they happen at every execution.
void Effect(std::function<void()> call) {
    if (E->compiling)
        BetweenParts(std::move(call));
    else
        call();
}

// The driver's image call of `dims` dimensions for our encoded bytes.
void UploadWhole(GLenum target, GLint level, const TextureImage& image) {
    const std::vector<unsigned char> bytes =
        EncodeTexels(*image.format, image.values.data(), image.values.size() / 4);
    const void* data = bytes.empty() ? nullptr : bytes.data();
    const auto rgba8 = static_cast<GLint>(GL_RGBA8);
    WithTightUnpack([&] {
        if (target == GL_TEXTURE_3D || target == kProxy3D) {
            if (E->driver.TexImage3D)
                E->driver.TexImage3D(target, level, rgba8, image.width, image.height, image.depth,
                                     image.border, GL_RGBA, GL_UNSIGNED_BYTE, data);
        } else if (target == GL_TEXTURE_1D || target == kProxy1D) {
            E->driver.TexImage1D(target, level, rgba8, image.width, image.border, GL_RGBA,
                                 GL_UNSIGNED_BYTE, data);
        } else {
            E->driver.TexImage2D(target, level, rgba8, image.width, image.height, image.border,
                                 GL_RGBA, GL_UNSIGNED_BYTE, data);
        }
    });
}

// glTexImage of one of the texts' formats: checked, unpacked now (a list keeps the values), and
// given to the driver encoded.
void ShaderTexImage(const FormatWord& f, GLenum target, GLint level, int w, int h, int d,
                    GLint border, GLenum format, GLenum type, const void* pixels) {
    if (E->insideBeginEnd) return Record(GL_INVALID_OPERATION);
    if (const GLenum error = CheckImageFormat(&f, format, type); error != GL_NO_ERROR)
        return Record(error);
    if (w < 0 || h < 0 || d < 0) return Record(GL_INVALID_VALUE);
    TextureImage image{f.internalFormat, w, h, d, border, &f, {}};
    image.values = Unpacked(f, format, type, pixels, w, h, d);
    Effect([=] {
        if (E->insideBeginEnd) return;
        TakeDriverErrors();
        UploadWhole(target, level, image);
        if (!DriverTook()) return;
        if (IsProxy(target)) {
            GLint width = 0;
            if (E->driver.GetTexLevelParameteriv)
                E->driver.GetTexLevelParameteriv(target, level, kTextureWidth, &width);
            TextureImage kept = image;
            kept.values.clear();
            if (width > 0)
                E->textures.proxies[{target, level}] = std::move(kept);
            else
                E->textures.proxies.erase({target, level});
            return;
        }
        KeepImage(target, level, image);
    });
}

// glTexImage of the driver's own formats: to the driver, the image's size kept for the
// completeness of the stages' textures.
void DriverTexImage(GLenum target, GLint level, GLint internalFormat, int w, int h, int d,
                    GLint border, GLenum format, GLenum type) {
    if (E->insideBeginEnd || IsProxy(target)) {
        if (IsProxy(target)) Listed([=] { E->textures.proxies.erase({target, level}); });
        return;
    }
    Listed([=] {
        KeepImage(target, level,
                  {static_cast<GLenum>(internalFormat), w, h, d, border, nullptr, {}});
    });
    (void)format;
    (void)type;
}

template <typename Call> void TexImageCall(GLenum target, GLint level, GLint internalFormat, int w,
                                           int h, int d, GLint border, GLenum format, GLenum type,
                                           const void* pixels, Call driverCall) {
    if (const FormatWord* f = FindFormat(static_cast<GLenum>(internalFormat)))
        return ShaderTexImage(*f, target, level, w, h, d, border, format, type, pixels);
    if (!E->insideBeginEnd) {
        if (const GLenum error = CheckImageFormat(nullptr, format, type); error != GL_NO_ERROR)
            return Record(error);
    }
    driverCall();
    DriverTexImage(target, level, internalFormat, w, h, d, border, format, type);
}

// glTexSubImage of a texture of the texts' formats: the region's values replaced, and the
// changed part given to the driver (the whole image where the driver has no sub-image call, as
// the ES layer has none).
void ShaderTexSubImage(GLenum target, GLint level, int x, int y, int z, int w, int h, int d,
                       GLenum format, GLenum type, const void* pixels, int dims) {
    std::vector<float> region;
    const FormatWord* f;
    {
        const Lock hold(E->textures.space->lock);
        const TextureImage* image = BoundImage(target, level);
        if (!image || !image->format) return;
        f = image->format;
        if (const GLenum error = CheckImageFormat(f, format, type); error != GL_NO_ERROR)
            return Record(error);
        const int b = image->border;
        if (w < 0 || h < 0 || d < 0 || x < -b || x + w > image->width - b ||
            (dims > 1 && (y < -b || y + h > image->height - b)) ||
            (dims > 2 && (z < -b || z + d > image->depth - b)))
            return Record(GL_INVALID_VALUE);
    }
    region = Unpacked(*f, format, type, pixels, w, h, d);
    Effect([=] {
        if (E->insideBeginEnd) return;
        TextureImage whole;
        {
            const Lock hold(E->textures.space->lock);
            const ImageSlot slot = SlotOf(target);
            TextureObject* t = Bound(slot.binding);
            if (!t) return;
            auto it = t->images.find({slot.face, level});
            if (it == t->images.end() || it->second.format != f) return;
            TextureImage& image = it->second;
            const int b = image.border;
            for (int k = 0; k < d; ++k)
                for (int j = 0; j < h; ++j)
                    for (int i = 0; i < w; ++i) {
                        const std::size_t to =
                            ((static_cast<std::size_t>(z + k + b) * image.height + (y + j + b)) *
                                 image.width +
                             (x + i + b)) *
                            4;
                        std::copy_n(&region[((static_cast<std::size_t>(k) * h + j) * w + i) * 4],
                                    4, &image.values[to]);
                    }
            whole = image;
            Changed();
        }
        const bool sub = dims == 1 ? E->driver.TexSubImage1D != nullptr
                         : dims == 2 ? E->driver.TexSubImage2D != nullptr
                                     : E->driver.TexSubImage3D != nullptr;
        if (!sub) return UploadWhole(target, level, whole);
        const std::vector<unsigned char> bytes = EncodeTexels(*f, region.data(), region.size() / 4);
        WithTightUnpack([&] {
            if (dims == 1)
                E->driver.TexSubImage1D(target, level, x, w, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
            else if (dims == 2)
                E->driver.TexSubImage2D(target, level, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                                        bytes.data());
            else
                E->driver.TexSubImage3D(target, level, x, y, z, w, h, d, GL_RGBA, GL_UNSIGNED_BYTE,
                                        bytes.data());
        });
    });
}

// Whether the active unit's image of `target` and `level` is of the texts' formats.
const FormatWord* ShaderFormatOf(GLenum target, GLint level) {
    if (E->insideBeginEnd) return nullptr;
    const Lock hold(E->textures.space->lock);
    const TextureImage* image = BoundImage(target, level);
    return image ? image->format : nullptr;
}

template <typename Call>
void TexSubImageCall(GLenum target, GLint level, int x, int y, int z, int w, int h, int d,
                     GLenum format, GLenum type, const void* pixels, int dims, Call driverCall) {
    if (ShaderFormatOf(target, level))
        return ShaderTexSubImage(target, level, x, y, z, w, h, d, format, type, pixels, dims);
    if (!E->insideBeginEnd)
        if (const GLenum error = CheckImageFormat(nullptr, format, type); error != GL_NO_ERROR)
            return Record(error);
    driverCall();
}

// The framebuffer's colours of a rectangle (the read buffer's), as floats.
std::vector<float> ReadColours(GLint x, GLint y, int w, int h) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0) * 4);
    std::vector<float> rgba(bytes.size());
    if (bytes.empty()) return rgba;
    const GLint alignment = Integer(GL_PACK_ALIGNMENT, 4);
    const GLuint buffer = BoundBuffer(kPackBufferBinding);
    if (alignment != 1) E->driver.PixelStorei(GL_PACK_ALIGNMENT, 1);
    if (buffer) E->driver.BindBuffer(kPackBuffer, 0);
    if (!E->es) {
        E->driver.PixelStorei(kPackRowLength, 0);
        E->driver.PixelStorei(kPackSkipRows, 0);
        E->driver.PixelStorei(kPackSkipPixels, 0);
    }
    const PixelStore saved = ReadStore(false);
    E->driver.ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    if (buffer) E->driver.BindBuffer(kPackBuffer, buffer);
    if (alignment != 1) E->driver.PixelStorei(GL_PACK_ALIGNMENT, alignment);
    (void)saved;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        rgba[i] = bytes[i] / 255.0f;
    return rgba;
}

// The framebuffer's colours of a rectangle as a texture of `f` takes them: through the pixel
// transfer as any colours given it (from client memory, whatever the unpack state says).
std::vector<float> FramebufferValues(const FormatWord& f, GLint x, GLint y, int w, int h) {
    const std::vector<float> rgba = ReadColours(x, y, w, h);
    PixelStore tight;
    tight.alignment = 1;
    const PixelStore saved = ReadStore(true);
    const GLuint buffer = BoundBuffer(kUnpackBufferBinding);
    WriteUnpack(tight);
    if (buffer) E->driver.BindBuffer(kUnpackBuffer, 0);
    std::vector<float> values = Unpacked(f, GL_RGBA, GL_FLOAT, rgba.data(), w, h, 1);
    if (buffer) E->driver.BindBuffer(kUnpackBuffer, buffer);
    WriteUnpack(saved);
    return values;
}

// A HILO or DSDT format: the framebuffer holds no such data to copy.
bool Uncopyable(const FormatWord& f) {
    return RequiredExternalFormat(f) != 0;
}

} // namespace

void RefreshShaderTextures() {
    ContextTextures& t = E->textures;
    const unsigned space = t.space->serial.load(std::memory_order_relaxed);
    if (t.seenBindSerial == t.bindSerial && t.seenSpaceSerial == space) return;
    t.seenBindSerial = t.bindSerial;
    t.seenSpaceSerial = space;
    ShaderTextures now{};
    {
        const Lock hold(t.space->lock);
        const int units = std::min(E->env.textureUnits, kMaxTextureUnits);
        for (int u = 0; u < units; ++u)
            for (GLenum target : kShaderTargets) {
                const int b = BindingIndex(target);
                if (b < 0) continue;
                const GLuint name = t.bound[u][b];
                const TextureObject* object = nullptr;
                if (!name) {
                    object = &t.defaults[b];
                } else if (auto it = t.space->objects.find(name); it != t.space->objects.end()) {
                    object = &it->second;
                }
                if (object) now.Of(u, target) = Judge(*object, target);
            }
    }
    bool same = true;
    for (int u = 0; u < kMaxTextureUnits; ++u)
        for (std::size_t k = 0; k < std::size(kShaderTargets); ++k)
            same = same && now.unit[u][k] == E->shaderTextures.unit[u][k];
    if (same) return;
    E->shaderTextures = now;
    E->keyDirty = true;
    ++E->stateSerial;
}

void NameSampledTargets() {
    if (!gles::SampledTarget) return;
    // The stages also run with the combiners off, feeding the texture environment.
    const ProgramKey* key =
        E->combinersEnabled || E->shaders.enabled ? E->programs.CurrentKey() : nullptr;
    for (int u = 0; u < kMaxTextureUnits; ++u) {
        unsigned target = 0;
        if (key && key->textureShaders && (key->unitsSampled & (1u << u))) target = key->target[u];
        if (target == E->textures.namedTargets[u]) continue;
        E->textures.namedTargets[u] = target;
        gles::SampledTarget(u, target);
    }
}

bool TransferState(GLenum pname, GLfloat& value) {
    const int i = TransferIndex(pname);
    if (i < 0) return false;
    const ShaderTransfer& t = E->textures.transfer;
    value = i < 6 ? t.scale[i] : t.bias[i - 6];
    return true;
}

namespace {

// glPixelTransfer of the texts' scales and biases (a list takes it); every other pname the
// driver's.
bool TransferCall(GLenum pname, GLfloat value) {
    const int i = TransferIndex(pname);
    if (i < 0) return false;
    if (E->insideBeginEnd) {
        Record(GL_INVALID_OPERATION);
        return true;
    }
    Listed([=] {
        if (E->insideBeginEnd) return;
        ShaderTransfer& t = E->textures.transfer;
        (i < 6 ? t.scale[i] : t.bias[i - 6]) = value;
    });
    return true;
}

} // namespace

void APIENTRY PixelTransferf(GLenum pname, GLfloat param) {
    if (TransferCall(pname, param)) return;
    if (E->driver.PixelTransferf) E->driver.PixelTransferf(pname, param);
}
void APIENTRY PixelTransferi(GLenum pname, GLint param) {
    if (TransferCall(pname, static_cast<GLfloat>(param))) return;
    if (E->driver.PixelTransferi) E->driver.PixelTransferi(pname, param);
}

void APIENTRY BindTexture(GLenum target, GLuint texture) {
    E->driver.BindTexture(target, texture);
    const int b = BindingIndex(target);
    if (E->insideBeginEnd || b < 0) return;
    Listed([=] {
        if (E->insideBeginEnd || E->activeUnit < 0) return;
        if (texture) {
            const Lock hold(E->textures.space->lock);
            TextureObject& t = E->textures.space->objects[texture];
            if (t.target && t.target != target) return; // the driver refused it
            if (!t.target) {
                t.target = target;
                Changed();
            }
        }
        GLuint& bound = E->textures.bound[E->activeUnit][b];
        if (bound == texture) return;
        bound = texture;
        ++E->textures.bindSerial;
    });
}

void APIENTRY DeleteTextures(GLsizei n, const GLuint* textures) {
    E->driver.DeleteTextures(n, textures);
    if (E->insideBeginEnd || n <= 0 || !textures) return;
    const Lock hold(E->textures.space->lock);
    for (GLsizei i = 0; i < n; ++i) {
        const GLuint name = textures[i];
        if (!name) continue;
        E->textures.space->objects.erase(name);
        // Deleting a bound texture binds 0 in its place.
        for (auto& unit : E->textures.bound)
            for (GLuint& bound : unit)
                if (bound == name) {
                    bound = 0;
                    ++E->textures.bindSerial;
                }
    }
    Changed();
}

void APIENTRY TexParameteri(GLenum target, GLenum pname, GLint param) {
    E->driver.TexParameteri(target, pname, param);
    Listed([=] { KeepParameter(target, pname, static_cast<GLfloat>(param)); });
}
void APIENTRY TexParameterf(GLenum target, GLenum pname, GLfloat param) {
    if (!E->driver.TexParameterf) return;
    E->driver.TexParameterf(target, pname, param);
    Listed([=] { KeepParameter(target, pname, param); });
}
void APIENTRY TexParameteriv(GLenum target, GLenum pname, const GLint* params) {
    if (!E->driver.TexParameteriv) return;
    if (params && (pname == kBorderColor || pname == kTextureBorderValues)) {
        // Integers map -2^31 ... 2^31 - 1 onto -1 ... 1, as for any colour.
        GLfloat v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = static_cast<GLfloat>((2.0 * params[k] + 1.0) / 4294967295.0);
        BorderParameter(target, pname, v);
        return;
    }
    E->driver.TexParameteriv(target, pname, params);
    if (!params) return;
    const GLfloat first = static_cast<GLfloat>(params[0]);
    Listed([=] { KeepParameter(target, pname, first); });
}
void APIENTRY TexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
    if (!E->driver.TexParameterfv) return;
    if (params && BorderParameter(target, pname, params)) return;
    E->driver.TexParameterfv(target, pname, params);
    if (!params) return;
    const GLfloat first = params[0];
    Listed([=] { KeepParameter(target, pname, first); });
}

namespace {

// The border as the caller gave it (the driver holds the encoded one for the texts' formats):
// GL_TEXTURE_BORDER_VALUES_NV always, GL_TEXTURE_BORDER_COLOR where the texture is of those
// formats. False where the driver answers.
bool BorderQuery(GLenum target, GLenum pname, GLfloat out[4]) {
    if (E->insideBeginEnd || (pname != kBorderColor && pname != kTextureBorderValues))
        return false;
    const Lock hold(E->textures.space->lock);
    const TextureObject* t = Bound(BindingIndex(target));
    if (!t) return false;
    auto base = t->images.find({0, t->baseLevel});
    const bool encoded = base != t->images.end() && base->second.format;
    if (pname == kBorderColor && !encoded) return false;
    for (int k = 0; k < 4; ++k)
        out[k] = pname == kBorderColor ? std::clamp(t->border[k], 0.0f, 1.0f) : t->border[k];
    return true;
}

} // namespace

void APIENTRY GetTexParameterfv(GLenum target, GLenum pname, GLfloat* params) {
    GLfloat v[4];
    if (params && BorderQuery(target, pname, v)) {
        std::copy(v, v + 4, params);
        return;
    }
    if (E->driver.GetTexParameterfv) E->driver.GetTexParameterfv(target, pname, params);
}
void APIENTRY GetTexParameteriv(GLenum target, GLenum pname, GLint* params) {
    GLfloat v[4];
    if (params && BorderQuery(target, pname, v)) {
        // A colour's integer: -1 ... 1 onto the whole range of GLint.
        for (int k = 0; k < 4; ++k)
            params[k] = static_cast<GLint>(std::clamp(
                std::llround((4294967295.0 * v[k] - 1.0) / 2.0), -2147483648LL, 2147483647LL));
        return;
    }
    if (E->driver.GetTexParameteriv) E->driver.GetTexParameteriv(target, pname, params);
}

void APIENTRY GenerateMipmap(GLenum target) {
    if (!E->driver.GenerateMipmap) return;
    E->driver.GenerateMipmap(target);
    if (E->insideBeginEnd) return;
    Listed([=] {
        const Lock hold(E->textures.space->lock);
        if (TextureObject* t = Bound(BindingIndex(target))) {
            t->mipmapsGenerated = true;
            Changed();
        }
    });
}

void APIENTRY TexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                         GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    TexImageCall(target, level, internalFormat, width, 1, 1, border, format, type, pixels, [&] {
        E->driver.TexImage1D(target, level, internalFormat, width, border, format, type, pixels);
    });
}
void APIENTRY TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                         GLsizei height, GLint border, GLenum format, GLenum type,
                         const GLvoid* pixels) {
    TexImageCall(target, level, internalFormat, width, height, 1, border, format, type, pixels,
                 [&] {
                     E->driver.TexImage2D(target, level, internalFormat, width, height, border,
                                          format, type, pixels);
                 });
}
void APIENTRY TexImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                         GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                         const GLvoid* pixels) {
    if (!E->driver.TexImage3D) return;
    TexImageCall(target, level, internalFormat, width, height, depth, border, format, type, pixels,
                 [&] {
                     E->driver.TexImage3D(target, level, internalFormat, width, height, depth,
                                          border, format, type, pixels);
                 });
}

void APIENTRY TexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width,
                            GLenum format, GLenum type, const GLvoid* pixels) {
    TexSubImageCall(target, level, xoffset, 0, 0, width, 1, 1, format, type, pixels, 1, [&] {
        if (E->driver.TexSubImage1D)
            E->driver.TexSubImage1D(target, level, xoffset, width, format, type, pixels);
    });
}
void APIENTRY TexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                            GLsizei width, GLsizei height, GLenum format, GLenum type,
                            const GLvoid* pixels) {
    TexSubImageCall(target, level, xoffset, yoffset, 0, width, height, 1, format, type, pixels, 2,
                    [&] {
                        if (E->driver.TexSubImage2D)
                            E->driver.TexSubImage2D(target, level, xoffset, yoffset, width, height,
                                                    format, type, pixels);
                    });
}
void APIENTRY TexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                            GLint zoffset, GLsizei width, GLsizei height, GLsizei depth,
                            GLenum format, GLenum type, const GLvoid* pixels) {
    TexSubImageCall(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type,
                    pixels, 3, [&] {
                        if (E->driver.TexSubImage3D)
                            E->driver.TexSubImage3D(target, level, xoffset, yoffset, zoffset,
                                                    width, height, depth, format, type, pixels);
                    });
}

// glCopyTexImage into the texts' signed formats: the framebuffer's colours converted as GL
// converts them (they are in 0 ... 1, so no negative value comes of them); into a HILO or DSDT
// format GL_INVALID_OPERATION.
void CopyImageCall(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, int w,
                   int h, GLint border, int dims) {
    const FormatWord* f = FindFormat(internalFormat);
    if (!f) {
        if (dims == 1 && E->driver.CopyTexImage1D)
            E->driver.CopyTexImage1D(target, level, internalFormat, x, y, w, border);
        if (dims == 2 && E->driver.CopyTexImage2D)
            E->driver.CopyTexImage2D(target, level, internalFormat, x, y, w, h, border);
        DriverTexImage(target, level, static_cast<GLint>(internalFormat), w, h, 1, border, 0, 0);
        return;
    }
    if (E->insideBeginEnd || Uncopyable(*f)) return Record(GL_INVALID_OPERATION);
    if (w < 0 || h < 0) return Record(GL_INVALID_VALUE);
    Effect([=] {
        if (E->insideBeginEnd) return;
        TextureImage image{f->internalFormat, w, h, 1, border, f, {}};
        image.values = FramebufferValues(*f, x, y, w, h);
        TakeDriverErrors();
        UploadWhole(target, level, image);
        if (DriverTook()) KeepImage(target, level, std::move(image));
    });
}

void APIENTRY CopyTexImage1D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y,
                             GLsizei width, GLint border) {
    CopyImageCall(target, level, internalFormat, x, y, width, 1, border, 1);
}
void APIENTRY CopyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y,
                             GLsizei width, GLsizei height, GLint border) {
    CopyImageCall(target, level, internalFormat, x, y, width, height, border, 2);
}

// glCopyTexSubImage: into an image of the texts' signed formats as glTexSubImage of the
// framebuffer's colours; into a HILO or DSDT one GL_INVALID_OPERATION.
template <typename Call>
void CopySubImageCall(GLenum target, GLint level, int xo, int yo, int zo, GLint x, GLint y, int w,
                      int h, int dims, Call driverCall) {
    const FormatWord* f = ShaderFormatOf(target, level);
    if (!f) return driverCall();
    if (Uncopyable(*f)) return Record(GL_INVALID_OPERATION);
    const std::vector<float> rgba = ReadColours(x, y, w, h);
    // The colours as a float RGBA image of the region, through glTexSubImage's own path.
    PixelStore tight;
    tight.alignment = 1;
    const PixelStore saved = ReadStore(true);
    const GLuint buffer = BoundBuffer(kUnpackBufferBinding);
    WriteUnpack(tight);
    if (buffer) E->driver.BindBuffer(kUnpackBuffer, 0);
    ShaderTexSubImage(target, level, xo, yo, zo, w, h, 1, GL_RGBA, GL_FLOAT, rgba.data(), dims);
    if (buffer) E->driver.BindBuffer(kUnpackBuffer, buffer);
    WriteUnpack(saved);
}

void APIENTRY CopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                                GLsizei width) {
    CopySubImageCall(target, level, xoffset, 0, 0, x, y, width, 1, 1, [&] {
        if (E->driver.CopyTexSubImage1D)
            E->driver.CopyTexSubImage1D(target, level, xoffset, x, y, width);
    });
}
void APIENTRY CopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                                GLint y, GLsizei width, GLsizei height) {
    CopySubImageCall(target, level, xoffset, yoffset, 0, x, y, width, height, 2, [&] {
        if (E->driver.CopyTexSubImage2D)
            E->driver.CopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
    });
}
void APIENTRY CopyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height) {
    CopySubImageCall(target, level, xoffset, yoffset, zoffset, x, y, width, height, 3, [&] {
        if (E->driver.CopyTexSubImage3D)
            E->driver.CopyTexSubImage3D(target, level, xoffset, yoffset, zoffset, x, y, width,
                                        height);
    });
}

void APIENTRY GetTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
    TextureImage image;
    {
        const Lock hold(E->textures.space->lock);
        const TextureImage* kept = E->insideBeginEnd ? nullptr : BoundImage(target, level);
        if (!kept || !kept->format) {
            if (!E->insideBeginEnd)
                if (const GLenum error = CheckImageFormat(nullptr, format, type);
                    error != GL_NO_ERROR)
                    return Record(error);
            if (E->driver.GetTexImage) E->driver.GetTexImage(target, level, format, type, pixels);
            return;
        }
        image = *kept;
    }
    if (const GLenum error = CheckImageFormat(image.format, format, type); error != GL_NO_ERROR)
        return Record(error);
    const PixelStore store = ReadStore(false);
    const GLuint buffer = BoundBuffer(kPackBufferBinding);
    const std::size_t extent =
        ImageExtent(format, type, image.width, image.height, image.depth, store);
    if (!buffer) {
        if (pixels)
            PackImage(*image.format, image.values.data(), image.width, image.height, image.depth,
                      format, type, store, pixels);
        return;
    }
    // Into the pack buffer at offset `pixels`: what is there already stays where no group lands.
    std::vector<unsigned char> data(extent);
    if (E->driver.GetBufferSubData && E->driver.BufferSubData) {
        E->driver.GetBufferSubData(kPackBuffer, reinterpret_cast<GLintptr>(pixels),
                                   static_cast<GLsizeiptr>(extent), data.data());
        PackImage(*image.format, image.values.data(), image.width, image.height, image.depth,
                  format, type, store, data.data());
        E->driver.BufferSubData(kPackBuffer, reinterpret_cast<GLintptr>(pixels),
                                static_cast<GLsizeiptr>(extent), data.data());
    }
}

namespace {

// The level query of an image of the texts' formats (or a proxy's); false where the driver
// answers.
bool ShaderLevelParameter(GLenum target, GLint level, GLenum pname, GLint& value) {
    if (E->insideBeginEnd) return false;
    const bool ours = pname == kTextureHiSize || pname == kTextureLoSize ||
                      pname == kTextureDsSize || pname == kTextureDtSize ||
                      pname == kTextureMagSize;
    TextureImage image;
    if (IsProxy(target)) {
        auto it = E->textures.proxies.find({target, level});
        if (it == E->textures.proxies.end()) {
            value = 0;
            return ours;
        }
        image = it->second;
    } else {
        const Lock hold(E->textures.space->lock);
        const TextureImage* kept = BoundImage(target, level);
        if (!kept || !kept->format) {
            value = 0; // the driver's own formats have none of the texts' components
            return ours;
        }
        image = *kept;
    }
    switch (pname) {
    case kTextureWidth:
        value = image.width;
        return true;
    case kTextureHeight:
        value = image.height;
        return true;
    case kTextureDepth:
        value = image.depth;
        return true;
    case kTextureBorder:
        value = image.border;
        return true;
    case kTextureInternalFormat:
        value = static_cast<GLint>(image.internalFormat);
        return true;
    case kTextureCompressed:
        value = 0;
        return true;
    default:
        return FormatSize(*image.format, pname, value);
    }
}

} // namespace

void APIENTRY GetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
    GLint v;
    if (ShaderLevelParameter(target, level, pname, v)) {
        *params = v;
        return;
    }
    if (E->driver.GetTexLevelParameteriv)
        E->driver.GetTexLevelParameteriv(target, level, pname, params);
}
void APIENTRY GetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params) {
    GLint v;
    if (ShaderLevelParameter(target, level, pname, v)) {
        *params = static_cast<GLfloat>(v);
        return;
    }
    if (E->driver.GetTexLevelParameterfv)
        E->driver.GetTexLevelParameterfv(target, level, pname, params);
}

} // namespace combiners
