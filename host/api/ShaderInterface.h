// What the ES layer's vertex shader hands every fragment shader: the GL 1.1 per-vertex state
// that desktop GLSL reads from built-ins (gl_Color, gl_SecondaryColor, gl_TexCoord[],
// gl_FogFragCoord, gl_Fog), under names of its own. Fragment programs written for the layer
// (the combiner emulation's GLSL ES output, the layer's fixed-function program) start with
// kFragmentPrelude and read these.
//
// The colours are interpolated as glShadeModel says: `smooth` as written, `flat` in the twin
// the layer builds of a program the first time it draws with it under GL_FLAT (the same source
// with kFlatShading after its first line), so no shader pays for the choice per fragment.
#pragma once

#include <string>
#include <string_view>

namespace gles {

inline constexpr int kTextureUnits = 4;

inline constexpr const char* kFragmentPrelude =
    "#version 300 es\n"
    "#ifndef BD_SHADING\n"
    "#define BD_SHADING smooth\n"
    "#endif\n"
    "precision highp float;\n"
    "precision highp sampler2D;\n"
    "BD_SHADING in vec4 bd_Color;\n"
    "BD_SHADING in vec4 bd_SecondaryColor;\n"
    // one varying per unit, not an array: a program interpolates only the units it reads
    "in vec2 bd_TexCoord0;\n"
    "in vec2 bd_TexCoord1;\n"
    "in vec2 bd_TexCoord2;\n"
    "in vec2 bd_TexCoord3;\n"
    "in float bd_FogFragCoord;\n"
    "uniform vec4 bd_FogColor;\n"
    "uniform vec4 bd_Fog; // density, start, end, 1 / (end - start)\n"
    "out vec4 bd_FragColor;\n";

// Inserted after the #version line: the flat-shaded variant.
inline constexpr const char* kFlatShading = "#define BD_SHADING flat\n";

// The expressions that stand for the desktop built-ins.
inline constexpr const char* kPrimaryColor = "bd_Color";
inline constexpr const char* kSecondaryColor = "bd_SecondaryColor";
inline constexpr const char* kTexCoordPrefix = "bd_TexCoord"; // + unit, already (s, t)
// + unit: (s, t, r), a vec3 each fragment program that reads it declares itself (an input more in
// the prelude would change every program's text for the few that read three components).
inline constexpr const char* kTexCoordStrPrefix = "bd_TexCoordStr";
inline constexpr const char* kFogCoord = "bd_FogFragCoord";
inline constexpr const char* kFogColor = "bd_FogColor";
inline constexpr const char* kFogDensity = "bd_Fog.x";
inline constexpr const char* kFogEnd = "bd_Fog.z";
inline constexpr const char* kFogScale = "bd_Fog.w";
inline constexpr const char* kFragColor = "bd_FragColor";

// A unit's texture coordinate with 1, 2 or 3 components: (s), (s, t) or (s, t, r).
inline std::string TexCoord(int unit, int components) {
    const std::string n = std::to_string(unit);
    if (components == 3) return kTexCoordStrPrefix + n;
    return kTexCoordPrefix + n + (components == 1 ? ".s" : "");
}

// How a fragment program fetches a unit's texture of one GL target: the sampler it declares,
// and the lookup, where {s} stands for the sampler and {c} for the coordinate with `components`
// components. ES has cube maps and 3D textures (with no default precision); the layer keeps
// rectangle and 1D textures as 2D ones, so a rectangle's coordinates are scaled to its size
// and a 1D texture is read along its one row.
struct TextureLookup {
    unsigned target; // GL's enumerant
    const char* sampler;
    const char* lookup;
    int components;
};

// In GL's order of precedence: cube map, 3D, rectangle, 2D, 1D.
inline constexpr TextureLookup kTextureLookups[] = {
    {0x8513, "highp samplerCube", "texture({s}, {c})", 3},
    {0x806F, "highp sampler3D", "texture({s}, {c})", 3},
    {0x84F5, "sampler2D", "texture({s}, {c} / vec2(textureSize({s}, 0)))", 2},
    {0x0DE1, "sampler2D", "texture({s}, {c})", 2},
    {0x0DE0, "sampler2D", "texture({s}, vec2({c}, 0.5))", 1},
};

// A unit's 1D, rectangle and 2D textures share ES's one 2D binding, which holds the one the
// unit's enables name; a caller whose program reads another (the combiner emulation's texture
// shader stages read their operation's target, enabled or not) names it here for the draws
// that follow (0: the enables' again). The ES layer sets the hook; null where it is not linked.
using SampledTargetHook = void (*)(int unit, unsigned target);
inline SampledTargetHook SampledTarget = nullptr;

// `lookup` with every {s} replaced by `sampler` and every {c} by `coordinate`.
inline std::string LookupText(std::string lookup, const std::string& sampler,
                              const std::string& coordinate) {
    auto fill = [&lookup](std::string_view mark, const std::string& text) {
        for (std::size_t at = lookup.find(mark); at != std::string::npos;
             at = lookup.find(mark, at + text.size()))
            lookup.replace(at, mark.size(), text);
    };
    fill("{s}", sampler);
    fill("{c}", coordinate);
    return lookup;
}

} // namespace gles
