// The texture environment's part of a generated program: each unit's function of GL 1.3's tables
// over `previous` (the primary colour before unit 0), then the colour sum and fog, as the fixed
// function applies them after texturing.
#include "host/combiners/ProgramKey.h"
#include "host/combiners/TextureEnvironment.h"

#include <string>

namespace combiners {

std::string TexEnvColorUniform(int unit) {
    return "TexEnvColor" + std::to_string(unit);
}

namespace {

bool ReadsConstant(const KeyTexEnv& k) {
    if (k.mode == GL_BLEND) return true;
    for (const auto& sources : k.source)
        for (uint16_t s : sources)
            if (s == GL_CONSTANT) return true;
    return false;
}

// The unit's texel as the environment reads it: its shader result held to 0 ... 1.
std::string Texel(int unit) {
    return "texel" + std::to_string(unit);
}

// A source as the environment reads it, before its operand.
std::string Source(uint16_t source, int unit) {
    switch (source) {
    case GL_TEXTURE:
        return Texel(unit);
    case GL_CONSTANT:
        return TexEnvColorUniform(unit);
    case GL_PRIMARY_COLOR:
        return "primaryColor";
    case GL_PREVIOUS:
        return "previous";
    default:
        return Texel(source - GL_TEXTURE0_ARB);
    }
}

// Argument a of portion p (0: RGB, a vec3; 1: alpha, a float).
std::string Argument(const KeyTexEnv& k, int unit, int p, int a) {
    const std::string s = Source(k.source[p][a], unit);
    switch (k.operand[p][a]) {
    case GL_SRC_COLOR:
        return s + ".rgb";
    case GL_ONE_MINUS_SRC_COLOR:
        return "(1.0 - " + s + ".rgb)";
    case GL_SRC_ALPHA:
        return p == 0 ? "vec3(" + s + ".a)" : s + ".a";
    default:
        return p == 0 ? "vec3(1.0 - " + s + ".a)" : "(1.0 - " + s + ".a)";
    }
}

std::string Function(uint16_t f, const std::string a[3]) {
    switch (f) {
    case GL_REPLACE:
        return a[0];
    case GL_MODULATE:
        return a[0] + " * " + a[1];
    case GL_ADD:
        return a[0] + " + " + a[1];
    case GL_ADD_SIGNED:
        return a[0] + " + " + a[1] + " - 0.5";
    case GL_INTERPOLATE:
        return "mix(" + a[1] + ", " + a[0] + ", " + a[2] + ")";
    case GL_SUBTRACT:
        return a[0] + " - " + a[1];
    default: // GL_DOT3_RGB, GL_DOT3_RGBA
        return "vec3(4.0 * dot(" + a[0] + " - 0.5, " + a[1] + " - 0.5))";
    }
}

std::string Scaled(const std::string& value, uint16_t scale) {
    return scale == 1 ? value : "(" + value + ") * " + std::to_string(scale) + ".0";
}

std::string UnitCode(const KeyTexEnv& k, int unit) {
    const std::string t = Texel(unit), n = std::to_string(unit);
    switch (k.mode) {
    case GL_REPLACE:
        return "    previous = " + t + ";\n";
    case GL_MODULATE:
        return "    previous *= " + t + ";\n";
    case GL_DECAL:
        return "    previous.rgb = mix(previous.rgb, " + t + ".rgb, " + t + ".a);\n";
    case GL_BLEND:
        return "    previous = vec4(mix(previous.rgb, " + TexEnvColorUniform(unit) + ".rgb, " + t +
               ".rgb), previous.a * " + t + ".a);\n";
    case GL_ADD:
        return "    previous = vec4(min(previous.rgb + " + t + ".rgb, 1.0), previous.a * " + t +
               ".a);\n";
    default:
        break;
    }
    // GL_COMBINE: both functions read the arguments before either writes.
    std::string code;
    std::string args[2][3];
    for (int p = 0; p < 2; ++p)
        for (int a = 0; a < 3; ++a)
            if (k.source[p][a]) args[p][a] = Argument(k, unit, p, a);
    const std::string rgb = "combineRgb" + n, alpha = "combineAlpha" + n;
    code += "    vec3 " + rgb + " = clamp(" + Scaled(Function(k.combine[0], args[0]), k.scale[0]) +
            ", 0.0, 1.0);\n";
    if (k.combine[0] == GL_DOT3_RGBA)
        return code + "    previous = vec4(" + rgb + ", " + rgb + ".r);\n";
    code += "    float " + alpha + " = clamp(" +
            Scaled(Function(k.combine[1], args[1]), k.scale[1]) + ", 0.0, 1.0);\n";
    return code + "    previous = vec4(" + rgb + ", " + alpha + ");\n";
}

} // namespace

std::string TextureEnvironmentDeclarations(const ProgramKey& key) {
    std::string text;
    for (int i = 0; i < kMaxTextureUnits; ++i)
        if (key.texEnv[i].mode && ReadsConstant(key.texEnv[i]))
            text += "uniform vec4 " + TexEnvColorUniform(i) + ";\n";
    return text;
}

std::string TextureEnvironmentCode(const ProgramKey& key, const TexEnvWords& words) {
    std::string code = "\n    // the texture environment, fed by the stages\n";
    // The texels every unit's environment reads (its own, and others' through GL_TEXTUREi).
    unsigned read = 0;
    for (int i = 0; i < kMaxTextureUnits; ++i) {
        const KeyTexEnv& k = key.texEnv[i];
        if (!k.mode) continue;
        read |= 1u << i;
        for (const auto& sources : k.source)
            for (uint16_t s : sources)
                if (s >= GL_TEXTURE0_ARB && s < GL_TEXTURE0_ARB + kMaxTextureUnits)
                    read |= 1u << (s - GL_TEXTURE0_ARB);
    }
    for (int i = 0; i < kMaxTextureUnits; ++i)
        if (read & (1u << i))
            code += "    vec4 " + Texel(i) + " = " +
                    (words.resultSigned[i] ? "clamp(" + words.result[i] + ", 0.0, 1.0)"
                                           : words.result[i]) +
                    ";\n";
    code += "    vec4 primaryColor = " + words.primary + ";\n";
    code += "    vec4 previous = primaryColor;\n";
    for (int i = 0; i < kMaxTextureUnits; ++i) {
        const KeyTexEnv& k = key.texEnv[i];
        if (!k.mode) continue;
        code += "    // unit " + std::to_string(i) + "\n" + UnitCode(k, i);
    }
    if (key.colorSum)
        code += "    previous.rgb = min(previous.rgb + " + words.secondary + ".rgb, 1.0);\n";
    if (!words.fogFactor.empty())
        code += "    previous.rgb = mix(" + words.fogColor + ".rgb, previous.rgb, " +
                words.fogFactor + ");\n";
    return code + "    " + words.fragColor + " = previous;\n";
}

} // namespace combiners
