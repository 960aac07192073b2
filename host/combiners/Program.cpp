#include "host/combiners/Program.h"

#include "host/gles/ShaderInterface.h"

#include <cstring>
#include <string_view>

namespace combiners {

namespace {

uint16_t U16(GLenum e) {
    return static_cast<uint16_t>(e);
}

void Put(KeyInput& k, const InputSetting& in) {
    k = {U16(in.input), U16(in.mapping), U16(in.usage)};
}

bool Active(const KeyPortion& p) {
    return p.abOutput != GL_DISCARD_NV || p.cdOutput != GL_DISCARD_NV ||
           p.sumOutput != GL_DISCARD_NV;
}
bool NeedsAB(const KeyPortion& p) {
    return p.abOutput != GL_DISCARD_NV || p.sumOutput != GL_DISCARD_NV;
}
bool NeedsCD(const KeyPortion& p) {
    return p.cdOutput != GL_DISCARD_NV || p.sumOutput != GL_DISCARD_NV;
}

bool FinalReads(const ProgramKey& key, GLenum reg) {
    for (const KeyInput& in : key.final)
        if (in.input == reg) return true;
    return false;
}

// Calls f(input) for every input the key keeps.
template <typename F> void ForEachInput(const ProgramKey& key, F f) {
    for (int s = 0; s < key.numStages; ++s)
        for (const KeyPortion& p : key.stage[s]) {
            if (!Active(p)) continue;
            for (int v = 0; v < kGeneralVariables; ++v)
                if (v < 2 ? NeedsAB(p) : NeedsCD(p)) f(p.variable[v]);
        }
    for (const KeyInput& in : key.final)
        if (in.mapping != 0) f(in);
}

} // namespace

ProgramKey MakeProgramKey(const CombinerState& state, const Environment& env) {
    ProgramKey key;
    std::memset(&key, 0, sizeof key);
    key.numStages = U16(static_cast<GLenum>(state.numGeneralCombiners));
    for (int s = 0; s < state.numGeneralCombiners; ++s) {
        for (int p = 0; p < 2; ++p) {
            const Portion& src = p == 0 ? state.stage[s].rgb : state.stage[s].alpha;
            const OutputSetting& o = src.output;
            KeyPortion& k = key.stage[s][p];
            k.abOutput = U16(o.abOutput);
            k.cdOutput = U16(o.cdOutput);
            k.sumOutput = U16(o.sumOutput);
            if (!Active(k)) {
                k = KeyPortion{};
                k.abOutput = k.cdOutput = k.sumOutput = U16(GL_DISCARD_NV);
                continue;
            }
            if (NeedsAB(k)) {
                Put(k.variable[0], src.variable[0]);
                Put(k.variable[1], src.variable[1]);
                k.abDotProduct = o.abDotProduct;
            }
            if (NeedsCD(k)) {
                Put(k.variable[2], src.variable[2]);
                Put(k.variable[3], src.variable[3]);
                k.cdDotProduct = o.cdDotProduct;
            }
            k.scale = U16(o.scale);
            k.bias = U16(o.bias);
            k.muxSum = o.sumOutput != GL_DISCARD_NV && o.muxSum;
        }
    }
    bool productRead = false;
    for (int v = kFinalA; v <= kFinalD; ++v)
        productRead |= state.final[v].input == GL_E_TIMES_F_NV;
    for (int v = 0; v < kFinalVariables; ++v)
        if (productRead || (v != kFinalE && v != kFinalF)) Put(key.final[v], state.final[v]);
    key.colorSumClamp = FinalReads(key, GL_SPARE0_PLUS_SECONDARY_COLOR_NV) && state.colorSumClamp;

    bool fogFactorRead = false;
    ForEachInput(key, [&](const KeyInput& in) {
        const int unit = TextureUnitIndex(in.input, kMaxTextureUnits);
        if (unit >= 0) key.unitsRead |= U16(1u << unit);
        // spare0 starts with texture 0's alpha.
        if (in.input == GL_SPARE0_NV && in.usage == GL_ALPHA) key.unitsRead |= 1;
        if (in.input == GL_FOG && in.usage == GL_ALPHA) fogFactorRead = true;
    });
    for (int s = 0; s < key.numStages; ++s)
        for (const KeyPortion& p : key.stage[s])
            if (p.muxSum) key.unitsRead |= 1; // the mux tests spare0's alpha
    for (int unit = 0; unit < env.textureUnits && unit < kMaxTextureUnits; ++unit)
        if ((key.unitsRead & (1u << unit)) && env.texture2D[unit])
            key.unitsSampled |= U16(1u << unit);
    key.fogMode = fogFactorRead && env.fog ? U16(env.fogMode) : 0;
    return key;
}

bool operator==(const ProgramKey& a, const ProgramKey& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::size_t HashKey(const ProgramKey& key) {
    // FNV-1a over the bytes; the key has no padding.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
    uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < sizeof key; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

// ---------------------------------------------------------------------------------------------
// Generation. Each register is a vec4 local; each stage maps its inputs, forms its products and
// its sum or mux from the registers as they entered the stage, and only then writes.

namespace {

std::string RegisterName(GLenum reg) {
    switch (reg) {
    case GL_PRIMARY_COLOR_NV:
        return "primary";
    case GL_SECONDARY_COLOR_NV:
        return "secondary";
    case GL_SPARE0_NV:
        return "spare0";
    case GL_SPARE1_NV:
        return "spare1";
    case GL_FOG:
        return "fog";
    case GL_CONSTANT_COLOR0_NV:
        return kConstantColorUniform[0];
    case GL_CONSTANT_COLOR1_NV:
        return kConstantColorUniform[1];
    case GL_E_TIMES_F_NV:
        return "eTimesF";
    case GL_SPARE0_PLUS_SECONDARY_COLOR_NV:
        return "spare0PlusSecondary";
    default:
        return "texture" + std::to_string(reg - GL_TEXTURE0_ARB);
    }
}

// The mapping of a zero input, as a literal.
const char* MappedZero(GLenum mapping) {
    switch (mapping) {
    case GL_UNSIGNED_INVERT_NV:
    case GL_EXPAND_NEGATE_NV:
        return "1.0";
    case GL_EXPAND_NORMAL_NV:
        return "-1.0";
    case GL_HALF_BIAS_NORMAL_NV:
        return "-0.5";
    case GL_HALF_BIAS_NEGATE_NV:
        return "0.5";
    default:
        return "0.0";
    }
}

std::string Mapped(GLenum mapping, const std::string& x) {
    switch (mapping) {
    case GL_UNSIGNED_IDENTITY_NV:
        return "max(" + x + ", 0.0)";
    case GL_UNSIGNED_INVERT_NV:
        return "1.0 - clamp(" + x + ", 0.0, 1.0)";
    case GL_EXPAND_NORMAL_NV:
        return "2.0 * max(" + x + ", 0.0) - 1.0";
    case GL_EXPAND_NEGATE_NV:
        return "1.0 - 2.0 * max(" + x + ", 0.0)";
    case GL_HALF_BIAS_NORMAL_NV:
        return "max(" + x + ", 0.0) - 0.5";
    case GL_HALF_BIAS_NEGATE_NV:
        return "0.5 - max(" + x + ", 0.0)";
    case GL_SIGNED_NEGATE_NV:
        return "-" + x;
    default: // GL_SIGNED_IDENTITY_NV
        return x;
    }
}

// A variable's value: the register's selected components, mapped. `vector` for the RGB
// variables (a vec3), otherwise a scalar alpha.
std::string InputExpression(const KeyInput& in, bool vector) {
    if (in.input == GL_ZERO) {
        const std::string c = MappedZero(in.mapping);
        return vector ? "vec3(" + c + ")" : c;
    }
    const std::string reg = RegisterName(in.input);
    const bool pseudo =
        in.input == GL_E_TIMES_F_NV || in.input == GL_SPARE0_PLUS_SECONDARY_COLOR_NV;
    std::string x;
    if (vector)
        x = in.usage == GL_ALPHA ? "vec3(" + reg + ".a)" : pseudo ? reg : reg + ".rgb";
    else
        x = reg + (in.usage == GL_BLUE ? ".b" : ".a");
    return Mapped(in.mapping, x);
}

std::string OutputExpression(const std::string& value, GLenum scale, GLenum bias) {
    std::string x = value;
    if (bias == GL_BIAS_BY_NEGATIVE_ONE_HALF_NV) x = "(" + x + " - 0.5)";
    if (scale == GL_SCALE_BY_TWO_NV) x += " * 2.0";
    if (scale == GL_SCALE_BY_FOUR_NV) x += " * 4.0";
    if (scale == GL_SCALE_BY_ONE_HALF_NV) x += " * 0.5";
    return "clamp(" + x + ", -1.0, 1.0)";
}

// The words for the fixed-function inputs and the output in each language.
struct Dialect {
    const char* header;
    const char* primary;
    const char* secondary;
    std::string (*texCoord)(int unit);
    const char* sample;
    const char* fogCoord;
    const char* fogColor;
    const char* fogDensity;
    const char* fogEnd;
    const char* fogScale;
    const char* fragColor;
};

const Dialect kDesktop = {
    "#version 110\n",
    "gl_Color",
    "gl_SecondaryColor",
    [](int unit) { return "gl_TexCoord[" + std::to_string(unit) + "].st"; },
    "texture2D",
    "gl_FogFragCoord",
    "gl_Fog.color",
    "gl_Fog.density",
    "gl_Fog.end",
    "gl_Fog.scale",
    "gl_FragColor",
};

const Dialect kEs = {
    gles::kFragmentPrelude,
    gles::kPrimaryColor,
    gles::kSecondaryColor,
    [](int unit) { return std::string(gles::kTexCoordPrefix) + std::to_string(unit); },
    "texture",
    gles::kFogCoord,
    gles::kFogColor,
    gles::kFogDensity,
    gles::kFogEnd,
    gles::kFogScale,
    gles::kFragColor,
};

std::string FogFactor(const Dialect& d, GLenum mode) {
    const std::string z = d.fogCoord, density = d.fogDensity;
    switch (mode) {
    case GL_LINEAR_FOG_MODE:
        return "clamp((" + std::string(d.fogEnd) + " - " + z + ") * " + d.fogScale +
               ", 0.0, 1.0)";
    case GL_EXP:
        return "clamp(exp(-" + density + " * " + z + "), 0.0, 1.0)";
    case GL_EXP2:
        return "clamp(exp(-(" + density + " * " + z + ") * (" + density + " * " + z +
               ")), 0.0, 1.0)";
    default:
        return "1.0";
    }
}

struct Emitter {
    std::string text;
    void Line(std::string_view s) {
        text += s;
        text += '\n';
    }
    void Statement(std::string_view s) {
        text += "    ";
        Line(s);
    }
};

void EmitPortionMath(Emitter& e, const KeyPortion& p, int stage, bool rgb) {
    const std::string n = std::to_string(stage);
    const std::string pre = rgb ? "rgb" : "alpha";
    const std::string type = rgb ? "vec3 " : "float ";
    e.Statement(std::string("// general combiner ") + n + (rgb ? ", RGB" : ", alpha"));
    const char* names[kGeneralVariables] = {"A", "B", "C", "D"};
    for (int v = 0; v < kGeneralVariables; ++v)
        if (v < 2 ? NeedsAB(p) : NeedsCD(p))
            e.Statement(type + pre + names[v] + n + " = " + InputExpression(p.variable[v], rgb) +
                        ";");
    auto product = [&](const char* x, const char* y, bool dot) {
        const std::string a = pre + x + n, b = pre + y + n;
        return dot ? "vec3(dot(" + a + ", " + b + "))" : a + " * " + b;
    };
    if (NeedsAB(p))
        e.Statement(type + pre + "AB" + n + " = " + product("A", "B", p.abDotProduct) + ";");
    if (NeedsCD(p))
        e.Statement(type + pre + "CD" + n + " = " + product("C", "D", p.cdDotProduct) + ";");
    if (p.sumOutput != GL_DISCARD_NV) {
        const std::string ab = pre + "AB" + n, cd = pre + "CD" + n;
        e.Statement(type + pre + "Sum" + n + " = " +
                    (p.muxSum ? "spare0.a < 0.5 ? " + ab + " : " + cd : ab + " + " + cd) + ";");
    }
}

void EmitPortionWrites(Emitter& e, const KeyPortion& p, int stage, bool rgb) {
    const std::string n = std::to_string(stage);
    const std::string pre = rgb ? "rgb" : "alpha";
    const std::string field = rgb ? ".rgb = " : ".a = ";
    const std::pair<uint16_t, const char*> outs[3] = {
        {p.abOutput, "AB"}, {p.cdOutput, "CD"}, {p.sumOutput, "Sum"}};
    for (const auto& [reg, what] : outs)
        if (reg != GL_DISCARD_NV)
            e.Statement(RegisterName(reg) + field +
                        OutputExpression(pre + what + n, p.scale, p.bias) + ";");
}

} // namespace

std::string GenerateFragmentProgram(const ProgramKey& key, ShadingLanguage language) {
    const Dialect& d = language == ShadingLanguage::GlslEs300 ? kEs : kDesktop;
    // Registers the program touches, by the order they are declared in.
    // (The constants, primary, secondary and spare1 are consecutive tokens.)
    bool uses[GL_SPARE1_NV - GL_CONSTANT_COLOR0_NV + 1] = {};
    auto use = [&](GLenum reg) {
        if (reg == GL_PRIMARY_COLOR_NV || reg == GL_SECONDARY_COLOR_NV || reg == GL_SPARE1_NV ||
            reg == GL_CONSTANT_COLOR0_NV || reg == GL_CONSTANT_COLOR1_NV)
            uses[reg - GL_CONSTANT_COLOR0_NV] = true;
    };
    bool usesFog = false;
    unsigned textures = key.unitsRead;
    ForEachInput(key, [&](const KeyInput& in) {
        use(in.input);
        usesFog |= in.input == GL_FOG;
        if (in.input == GL_SPARE0_PLUS_SECONDARY_COLOR_NV) use(GL_SECONDARY_COLOR_NV);
    });
    for (int s = 0; s < key.numStages; ++s)
        for (const KeyPortion& p : key.stage[s])
            for (uint16_t out : {p.abOutput, p.cdOutput, p.sumOutput}) {
                use(out);
                const int unit = TextureUnitIndex(out, kMaxTextureUnits);
                if (unit >= 0) textures |= 1u << unit;
            }
    auto used = [&](GLenum reg) { return uses[reg - GL_CONSTANT_COLOR0_NV]; };

    Emitter e;
    e.text += d.header;
    e.Line("// Register combiners: " + std::to_string(key.numStages) + " general stage" +
           (key.numStages == 1 ? "" : "s") + " and the final combiner.");
    for (int c = 0; c < 2; ++c)
        if (used(GL_CONSTANT_COLOR0_NV + c))
            e.Line(std::string("uniform vec4 ") + kConstantColorUniform[c] + ";");
    for (int unit = 0; unit < kMaxTextureUnits; ++unit)
        if (key.unitsSampled & (1u << unit))
            e.Line(std::string("uniform sampler2D ") + kSamplerUniform[unit] + ";");
    e.Line("");
    e.Line("void main()");
    e.Line("{");
    e.Statement("// the registers as general combiner 0 receives them");
    if (used(GL_PRIMARY_COLOR_NV)) e.Statement(std::string("vec4 primary = ") + d.primary + ";");
    if (used(GL_SECONDARY_COLOR_NV))
        e.Statement(std::string("vec4 secondary = ") + d.secondary + ";");
    for (int unit = 0; unit < kMaxTextureUnits; ++unit) {
        if (!(textures & (1u << unit))) continue;
        const std::string u = std::to_string(unit);
        // (s, t) as they are: the binding's callers can only give q = 1 (two-component
        // coordinates, affine texture matrices, no texgen), and llvmpipe samples the plain
        // lookup about 7% faster than the projective one.
        if (key.unitsSampled & (1u << unit))
            e.Statement("vec4 texture" + u + " = " + d.sample + "(" + kSamplerUniform[unit] +
                        ", " + d.texCoord(unit) + ");");
        else
            e.Statement("vec4 texture" + u + " = vec4(0.0, 0.0, 0.0, 1.0); // unit disabled");
    }
    e.Statement(key.unitsRead & 1 ? "vec4 spare0 = vec4(0.0, 0.0, 0.0, texture0.a);"
                                  : "vec4 spare0 = vec4(0.0);");
    if (used(GL_SPARE1_NV)) e.Statement("vec4 spare1 = vec4(0.0);");
    if (usesFog)
        e.Statement("vec4 fog = vec4(" + std::string(d.fogColor) + ".rgb, " +
                    FogFactor(d, key.fogMode) + ");");

    for (int s = 0; s < key.numStages; ++s) {
        const KeyPortion& rgb = key.stage[s][0];
        const KeyPortion& alpha = key.stage[s][1];
        if (!Active(rgb) && !Active(alpha)) continue;
        e.Line("");
        if (Active(rgb)) EmitPortionMath(e, rgb, s, true);
        if (Active(alpha)) EmitPortionMath(e, alpha, s, false);
        if (Active(rgb)) EmitPortionWrites(e, rgb, s, true);
        if (Active(alpha)) EmitPortionWrites(e, alpha, s, false);
    }

    e.Line("");
    e.Statement("// final combiner");
    if (FinalReads(key, GL_E_TIMES_F_NV)) {
        e.Statement("vec3 finalE = " + InputExpression(key.final[4], true) + ";");
        e.Statement("vec3 finalF = " + InputExpression(key.final[5], true) + ";");
        e.Statement("vec3 eTimesF = finalE * finalF;");
    }
    if (FinalReads(key, GL_SPARE0_PLUS_SECONDARY_COLOR_NV)) {
        const std::string sum = "max(spare0.rgb, 0.0) + max(secondary.rgb, 0.0)";
        e.Statement("vec3 spare0PlusSecondary = " +
                    (key.colorSumClamp ? "clamp(" + sum + ", 0.0, 1.0)" : sum) + ";");
    }
    const char* names[4] = {"A", "B", "C", "D"};
    for (int v = 0; v < 4; ++v)
        e.Statement(std::string("vec3 final") + names[v] + " = " +
                    InputExpression(key.final[v], true) + ";");
    e.Statement("float finalG = " + InputExpression(key.final[6], false) + ";");
    e.Statement(std::string(d.fragColor) +
                " = vec4(min(finalA * finalB + (1.0 - finalA) * finalC + finalD, 1.0), finalG);");
    e.Line("}");
    return e.text;
}

} // namespace combiners
