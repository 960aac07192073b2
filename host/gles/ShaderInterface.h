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
inline constexpr const char* kFogCoord = "bd_FogFragCoord";
inline constexpr const char* kFogColor = "bd_FogColor";
inline constexpr const char* kFogDensity = "bd_Fog.x";
inline constexpr const char* kFogEnd = "bd_Fog.z";
inline constexpr const char* kFogScale = "bd_Fog.w";
inline constexpr const char* kFragColor = "bd_FragColor";

} // namespace gles
