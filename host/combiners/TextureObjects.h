// What the emulation keeps of the textures (Textures.cpp): for every texture object of a share
// group its target, its images (the texture shaders' formats with their texels' values, held for
// glGetTexImage and partial updates; the driver's own formats by their size alone) and the
// parameters GL's completeness reads; for each context its units' bindings and its textures of
// name 0. From them each draw's ShaderTextures is made again only when something changed.
#pragma once

#include "host/combiners/TextureFormats.h"
#include "host/combiners/TextureShader.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace combiners {

struct TextureImage {
    GLenum internalFormat = 0;
    int width = 0, height = 0, depth = 0, border = 0;
    const FormatWord* format = nullptr; // null: the driver's own format
    std::vector<float> values;          // four per texel, for the texts' formats
};

struct TextureObject {
    GLenum target = 0; // the target it was first bound to (0: not yet)
    std::map<std::pair<int, int>, TextureImage> images; // by (cube face, or 0; level)
    GLenum minFilter = 0x2702;                           // GL_NEAREST_MIPMAP_LINEAR
    GLint baseLevel = 0;
    GLint maxLevel = 1000;
    bool generatesMipmaps = false; // GL_GENERATE_MIPMAP
    bool mipmapsGenerated = false; // glGenerateMipmap since the base image was last given
    // GL_TEXTURE_BORDER_VALUES_NV (GL_TEXTURE_BORDER_COLOR's, clamped to 0 ... 1, alike):
    // given to the driver in the encoding of the texts' format the texture has.
    std::array<float, 4> border{};
};

// The texture objects of one share group, from any thread under the lock; `serial` counts
// every change a stage's consistency could see.
struct TextureSpace {
    std::mutex lock;
    std::unordered_map<GLuint, TextureObject> objects;
    std::atomic<unsigned> serial{1};
};

// The targets a unit binds, in the order of ContextTextures' arrays.
inline constexpr GLenum kBindingTargets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE,
                                             GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D};
inline constexpr int kBindingTargetCount = 5;

struct ContextTextures {
    std::shared_ptr<TextureSpace> space = std::make_shared<TextureSpace>();
    TextureObject defaults[kBindingTargetCount]; // name 0 is each context's own
    GLuint bound[kMaxTextureUnits][kBindingTargetCount] = {};
    unsigned bindSerial = 1;   // counts changes of `bound` and `defaults`
    unsigned seenBindSerial = 0, seenSpaceSerial = 0; // as of the last ShaderTextures made
    unsigned namedTargets[kMaxTextureUnits] = {}; // as last named to the ES layer
    ShaderTransfer transfer;                       // the pixel transfer's, of the texts' components
    // The proxy targets' last images of the texts' formats, by (proxy target, level).
    std::map<std::pair<GLenum, int>, TextureImage> proxies;
};

// The current context's ShaderTextures made again where a binding, an image or a parameter
// changed since the last time (two comparisons when nothing did); marks the program stale where
// the answer differs.
void RefreshShaderTextures();

// On the ES layer, before a draw: the targets the program drawn with reads of each unit's 1D,
// rectangle and 2D textures, named to the layer where they changed (gles::SampledTarget).
void NameSampledTargets();

// glGet of the pixel transfer's scales and biases of the texts' components: false for any other
// pname.
bool TransferState(GLenum pname, GLfloat& value);

} // namespace combiners
