// The generator in two passes, as the program reads: first what it reads and writes (the
// locals and uniforms it needs), then the code, one emitter per part: the declarations, the
// registers, each general stage, the final combiner. Each register is a vec4 local.
#include "host/combiners/Program.h"

#include "host/gles/ShaderInterface.h"

#include <initializer_list>
#include <iterator>
#include <string_view>
#include <utility>

namespace combiners {

namespace {

// ---- The words for the fixed-function inputs and the output in each language

// How a unit's texture of one target is declared and fetched ({s} the sampler, {c} the
// coordinate).
using TextureWords = gles::TextureLookup;

struct Dialect {
    const char* header;
    const char* primary;
    const char* secondary;
    // The unit's coordinate with 1, 2 or 3 components, (s), (s, t) or (s, t, r) (the binding's
    // callers give q = 1: affine texture matrices, no texgen).
    std::string (*texCoord)(int unit, int components);
    // What the program declares to read three components (none where the built-in has them).
    std::string (*texCoordDeclaration)(int unit);
    const TextureWords* textures;   // one per target of kTextureTargets
    const char* rectangleExtension; // the line a rectangle sampler needs, where it needs one
    const char* fogCoord;
    const char* fogColor;
    const char* fogDensity;
    const char* fogEnd;
    const char* fogScale;
    const char* fragColor;
};

std::string DesktopTexCoord(int unit, int components) {
    static constexpr const char* kSwizzle[] = {"", ".s", ".st", ".stp"};
    return "gl_TexCoord[" + std::to_string(unit) + "]" + kSwizzle[components];
}

// GLSL 1.10 has a sampler and a lookup for each target; rectangles come with their extension.
constexpr TextureWords kDesktopTextures[] = {
    {GL_TEXTURE_CUBE_MAP, "samplerCube", "textureCube({s}, {c})", 3},
    {GL_TEXTURE_3D, "sampler3D", "texture3D({s}, {c})", 3},
    {GL_TEXTURE_RECTANGLE, "sampler2DRect", "texture2DRect({s}, {c})", 2},
    {GL_TEXTURE_2D, "sampler2D", "texture2D({s}, {c})", 2},
    {GL_TEXTURE_1D, "sampler1D", "texture1D({s}, {c})", 1},
};

// The same with GL's division by q ({c} then names s, t and r as far as the target reads them,
// q after them).
constexpr TextureWords kDesktopProjectiveTextures[] = {
    {GL_TEXTURE_CUBE_MAP, "samplerCube", "textureCube({s}, {c})", 3},
    {GL_TEXTURE_3D, "sampler3D", "texture3DProj({s}, {c}q)", 3},
    {GL_TEXTURE_RECTANGLE, "sampler2DRect", "texture2DRectProj({s}, {c}q)", 2},
    {GL_TEXTURE_2D, "sampler2D", "texture2DProj({s}, {c}q)", 2},
    {GL_TEXTURE_1D, "sampler1D", "texture1DProj({s}, {c}q)", 1},
};

// Both tables name the targets of kTextureTargets in its order (the ES layer's by number).
constexpr bool SameTargets(const TextureWords* words) {
    for (std::size_t i = 0; i < std::size(kTextureTargets); ++i)
        if (words[i].target != kTextureTargets[i]) return false;
    return true;
}
static_assert(std::size(kDesktopTextures) == std::size(kTextureTargets) &&
              SameTargets(kDesktopProjectiveTextures) &&
              std::size(gles::kTextureLookups) == std::size(kTextureTargets) &&
              SameTargets(kDesktopTextures) && SameTargets(gles::kTextureLookups));

const Dialect kDesktop = {
    "#version 110\n",
    "gl_Color",
    "gl_SecondaryColor",
    DesktopTexCoord,
    [](int) { return std::string(); },
    kDesktopTextures,
    "#extension GL_ARB_texture_rectangle : require\n",
    "gl_FogFragCoord",
    "gl_Fog.color",
    "gl_Fog.density",
    "gl_Fog.end",
    "gl_Fog.scale",
    "gl_FragColor",
};

Dialect Projective(Dialect d) {
    d.textures = kDesktopProjectiveTextures;
    return d;
}
const Dialect kDesktopProjective = Projective(kDesktop);

const Dialect kEs = {
    gles::kFragmentPrelude,
    gles::kPrimaryColor,
    gles::kSecondaryColor,
    gles::TexCoord,
    [](int unit) { return "in vec3 " + gles::TexCoord(unit, 3) + ";"; },
    gles::kTextureLookups,
    nullptr,
    gles::kFogCoord,
    gles::kFogColor,
    gles::kFogDensity,
    gles::kFogEnd,
    gles::kFogScale,
    gles::kFragColor,
};

// The key holds only the targets of kTextureTargets for the units it samples.
const TextureWords& WordsFor(const Dialect& d, GLenum target) {
    std::size_t i = 0;
    while (i + 1 < std::size(kTextureTargets) && kTextureTargets[i] != target)
        ++i;
    return d.textures[i];
}

// ---- First pass: what the program reads and writes

// The registers the program keeps as locals beyond spare0 (which every stage may test), and
// the final combiner's pseudo-registers it forms.
struct Touched {
    bool constant[2] = {};
    bool stageConstant[kMaxGeneralCombiners][2] = {}; // where stages read constants of their own
    bool primary = false;
    bool secondary = false;
    bool spare1 = false;
    bool fog = false;
    unsigned textures = 0; // units whose register is read or written
    bool eTimesF = false;
    bool colorSum = false; // spare0 + secondary
};

Touched TouchedBy(const ProgramKey& key) {
    Touched u;
    u.textures = key.unitsRead;
    auto touch = [&u](GLenum reg) {
        switch (reg) {
        case GL_CONSTANT_COLOR0_NV:
            u.constant[0] = true;
            break;
        case GL_CONSTANT_COLOR1_NV:
            u.constant[1] = true;
            break;
        case GL_PRIMARY_COLOR_NV:
            u.primary = true;
            break;
        case GL_SECONDARY_COLOR_NV:
        case GL_SPARE0_PLUS_SECONDARY_COLOR_NV:
            u.secondary = true;
            break;
        case GL_SPARE1_NV:
            u.spare1 = true;
            break;
        case GL_FOG:
            u.fog = true;
            break;
        default:
            if (const int unit = TextureUnitIndex(reg, kMaxTextureUnits); unit >= 0)
                u.textures |= 1u << unit;
        }
    };
    ForEachInput(key, [&](const KeyInput& in, int stage) {
        const int c = in.input == GL_CONSTANT_COLOR0_NV   ? 0
                      : in.input == GL_CONSTANT_COLOR1_NV ? 1
                                                          : -1;
        if (c >= 0 && stage >= 0 && key.perStageConstants)
            u.stageConstant[stage][c] = true;
        else
            touch(in.input);
    });
    ForEachOutput(key, touch);
    u.eTimesF = FinalReads(key, GL_E_TIMES_F_NV);
    u.colorSum = FinalReads(key, GL_SPARE0_PLUS_SECONDARY_COLOR_NV);
    return u;
}

// ---- Expressions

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

// The input mappings: each one's expression over the selected components {}, the same for a
// value GL gave (a register no earlier stage has written: texels of fixed-point textures,
// colours, constants and the fog colour are all in [0, 1] there, so the clamps fall away), and
// the literal it makes of the zero register.
struct Mapping {
    GLenum name;
    const char* expression;
    const char* onGiven;
    const char* atZero;
};

constexpr Mapping kMappings[] = {
    {GL_UNSIGNED_IDENTITY_NV, "max({}, 0.0)", "{}", "0.0"},
    {GL_UNSIGNED_INVERT_NV, "1.0 - clamp({}, 0.0, 1.0)", "1.0 - {}", "1.0"},
    {GL_EXPAND_NORMAL_NV, "2.0 * max({}, 0.0) - 1.0", "2.0 * {} - 1.0", "-1.0"},
    {GL_EXPAND_NEGATE_NV, "1.0 - 2.0 * max({}, 0.0)", "1.0 - 2.0 * {}", "1.0"},
    {GL_HALF_BIAS_NORMAL_NV, "max({}, 0.0) - 0.5", "{} - 0.5", "-0.5"},
    {GL_HALF_BIAS_NEGATE_NV, "0.5 - max({}, 0.0)", "0.5 - {}", "0.5"},
    {GL_SIGNED_IDENTITY_NV, "{}", "{}", "0.0"},
    {GL_SIGNED_NEGATE_NV, "-{}", "-{}", "0.0"},
};
constexpr const Mapping& kSignedIdentity = kMappings[6];

// The key holds only the extension's mappings for the variables it keeps.
const Mapping& MappingOf(GLenum name) {
    for (const Mapping& m : kMappings)
        if (m.name == name) return m;
    return kSignedIdentity;
}

std::string Mapped(const char* expression, const std::string& x) {
    std::string s = expression;
    return s.replace(s.find("{}"), 2, x);
}

// True when `reg`, read by general stage `stage` (-1: the final combiner), still holds what GL
// gave it: no stage before has written it. spare0 and spare1 start at values GL gives too
// (texture 0's alpha, zeros); the final combiner's pseudo-registers are sums and products.
bool GivenByGl(const ProgramKey& key, GLenum reg, int stage) {
    if (IsPseudoRegister(reg)) return false;
    const int before = stage < 0 ? key.numStages : stage;
    for (int s = 0; s < before; ++s)
        for (const KeyPortion& p : key.stage[s])
            for (uint16_t out : {p.abOutput, p.cdOutput, p.sumOutput})
                if (out == reg) return false;
    return true;
}

// What general stage `stage` (-1: the final combiner) reads for `reg`: the register, or the
// stage's own constant.
std::string ReadName(const ProgramKey& key, GLenum reg, int stage) {
    const bool constant = reg == GL_CONSTANT_COLOR0_NV || reg == GL_CONSTANT_COLOR1_NV;
    if (constant && stage >= 0 && key.perStageConstants)
        return StageConstantUniform(stage, reg == GL_CONSTANT_COLOR1_NV ? 1 : 0);
    return RegisterName(reg);
}

// The components a variable selects: for an RGB variable the register's rgb (a pseudo-register
// is one already) or its alpha in all three; for an alpha variable its alpha or its blue.
std::string Components(const KeyInput& in, bool rgb, const std::string& reg) {
    if (!rgb) return reg + (in.usage == GL_BLUE ? ".b" : ".a");
    if (in.usage == GL_ALPHA) return "vec3(" + reg + ".a)";
    return IsPseudoRegister(in.input) ? reg : reg + ".rgb";
}

// A variable's value, as `stage` reads it: its components, mapped; a vec3 for an RGB variable,
// else a float.
std::string InputExpression(const ProgramKey& key, const KeyInput& in, bool rgb, int stage) {
    const Mapping& m = MappingOf(in.mapping);
    if (in.input == GL_ZERO) return rgb ? "vec3(" + std::string(m.atZero) + ")" : m.atZero;
    return Mapped(GivenByGl(key, in.input, stage) ? m.onGiven : m.expression,
                  Components(in, rgb, ReadName(key, in.input, stage)));
}

// out = clamp((value + bias) * scale, -1, 1)
std::string OutputExpression(const std::string& value, GLenum scale, GLenum bias) {
    std::string x = value;
    if (bias == GL_BIAS_BY_NEGATIVE_ONE_HALF_NV) x = "(" + x + " - 0.5)";
    if (scale == GL_SCALE_BY_TWO_NV) x += " * 2.0";
    if (scale == GL_SCALE_BY_FOUR_NV) x += " * 4.0";
    if (scale == GL_SCALE_BY_ONE_HALF_NV) x += " * 0.5";
    return "clamp(" + x + ", -1.0, 1.0)";
}

// GL's fog factor for `mode`; the fog register's alpha is 1 when fog is off (mode 0).
std::string FogFactor(const Dialect& d, GLenum mode) {
    const std::string z = d.fogCoord, density = d.fogDensity;
    switch (mode) {
    case GL_LINEAR_FOG_MODE:
        return "clamp((" + std::string(d.fogEnd) + " - " + z + ") * " + d.fogScale + ", 0.0, 1.0)";
    case GL_EXP:
        return "clamp(exp(-" + density + " * " + z + "), 0.0, 1.0)";
    case GL_EXP2:
        return "clamp(exp(-(" + density + " * " + z + ") * (" + density + " * " + z +
               ")), 0.0, 1.0)";
    default:
        return "1.0";
    }
}

// ---- Second pass: the code, one emitter per part of the program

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
    void Declare(std::string_view type, const std::string& name, const std::string& value) {
        Statement(std::string(type) + " " + name + " = " + value + ";");
    }
};

constexpr char kVariableLetter[] = "ABCDEFG";

std::string Letter(int variable) {
    return std::string(1, kVariableLetter[variable]);
}

bool Sampled(const ProgramKey& key, int unit) {
    return key.unitsSampled & (1u << unit);
}

// The uniforms: the constant colours read, the samplers of the units fetched (each of its
// target), and the coordinates the dialect has no built-in for.
void EmitDeclarations(Emitter& e, const ProgramKey& key, const Touched& u, const Dialect& d) {
    e.text += d.header;
    bool rectangle = false;
    for (int unit = 0; unit < kMaxTextureUnits; ++unit)
        rectangle |= Sampled(key, unit) && key.target[unit] == GL_TEXTURE_RECTANGLE;
    if (rectangle && d.rectangleExtension) e.text += d.rectangleExtension;
    e.Line("// Register combiners: " + std::to_string(key.numStages) + " general stage" +
           (key.numStages == 1 ? "" : "s") + " and the final combiner.");
    for (int c = 0; c < 2; ++c)
        if (u.constant[c]) e.Line(std::string("uniform vec4 ") + kConstantColorUniform[c] + ";");
    for (int s = 0; s < key.numStages; ++s)
        for (int c = 0; c < 2; ++c)
            if (u.stageConstant[s][c]) e.Line("uniform vec4 " + StageConstantUniform(s, c) + ";");
    for (int unit = 0; unit < kMaxTextureUnits; ++unit) {
        if (!Sampled(key, unit)) continue;
        const TextureWords& t = WordsFor(d, key.target[unit]);
        e.Line(std::string("uniform ") + t.sampler + " " + kSamplerUniform[unit] + ";");
        if (t.components == 3)
            if (const std::string in = d.texCoordDeclaration(unit); !in.empty()) e.Line(in);
    }
}

// The register set general combiner 0 receives: a texture register of a disabled unit reads
// (0, 0, 0, 1), spare0 starts as (0, 0, 0, texture 0's alpha), spare1 as zero.
void EmitRegisters(Emitter& e, const ProgramKey& key, const Touched& u, const Dialect& d) {
    e.Statement("// the registers as general combiner 0 receives them");
    if (u.primary) e.Declare("vec4", "primary", d.primary);
    if (u.secondary) e.Declare("vec4", "secondary", d.secondary);
    for (int unit = 0; unit < kMaxTextureUnits; ++unit) {
        if (!(u.textures & (1u << unit))) continue;
        const std::string reg = RegisterName(GL_TEXTURE0_ARB + unit);
        // The plain form where the callers can only give q = 1 (the binding's: affine texture
        // matrices, no texgen): llvmpipe samples it about 7% faster than the projective one.
        if (Sampled(key, unit)) {
            const TextureWords& t = WordsFor(d, key.target[unit]);
            e.Declare(
                "vec4", reg,
                gles::LookupText(t.lookup, kSamplerUniform[unit], d.texCoord(unit, t.components)));
        } else
            e.Statement("vec4 " + reg + " = vec4(0.0, 0.0, 0.0, 1.0); // unit disabled");
    }
    e.Declare("vec4", "spare0",
              key.unitsRead & 1 ? "vec4(0.0, 0.0, 0.0, texture0.a)" : "vec4(0.0)");
    if (u.spare1) e.Declare("vec4", "spare1", "vec4(0.0)");
    if (u.fog)
        e.Declare("vec4", "fog",
                  "vec4(" + std::string(d.fogColor) + ".rgb, " + FogFactor(d, key.fogMode) + ")");
}

// One portion of general stage n, whose locals are rgbA0 ... rgbSum0 or alphaA0 ... alphaSum0.
struct PortionCode {
    const KeyPortion& p;
    bool rgb;
    int stage;
    std::string n;

    std::string Local(std::string_view what) const {
        return (rgb ? "rgb" : "alpha") + std::string(what) + n;
    }
    const char* Type() const { return rgb ? "vec3" : "float"; }
};

// The variables an output needs, the products, the sum or mux: all from the registers as the
// stage received them.
void EmitPortionMath(Emitter& e, const ProgramKey& key, const PortionCode& c) {
    const KeyPortion& p = c.p;
    e.Statement("// general combiner " + c.n + (c.rgb ? ", RGB" : ", alpha"));
    for (int v = 0; v < kGeneralVariables; ++v)
        if (NeedsVariable(p, v))
            e.Declare(c.Type(), c.Local(Letter(v)),
                      InputExpression(key, p.variable[v], c.rgb, c.stage));
    auto product = [&](int x, int y, bool dot) {
        const std::string a = c.Local(Letter(x)), b = c.Local(Letter(y));
        return dot ? "vec3(dot(" + a + ", " + b + "))" : a + " * " + b;
    };
    const std::string ab = c.Local("AB"), cd = c.Local("CD");
    if (NeedsAB(p)) e.Declare(c.Type(), ab, product(0, 1, p.abDotProduct));
    if (NeedsCD(p)) e.Declare(c.Type(), cd, product(2, 3, p.cdDotProduct));
    // The mux's threshold is kMuxThreshold (State.h), written so that it folds to that float.
    if (p.sumOutput != GL_DISCARD_NV)
        e.Declare(c.Type(), c.Local("Sum"),
                  p.muxSum ? "spare0.a < 0.5 - 1.0 / 1048576.0 ? " + ab + " : " + cd
                           : ab + " + " + cd);
}

// The kept outputs, biased, scaled and clamped, into their registers.
void EmitPortionWrites(Emitter& e, const PortionCode& c) {
    const KeyPortion& p = c.p;
    const std::pair<uint16_t, const char*> outputs[3] = {
        {p.abOutput, "AB"}, {p.cdOutput, "CD"}, {p.sumOutput, "Sum"}};
    for (const auto& [reg, what] : outputs)
        if (reg != GL_DISCARD_NV)
            e.Statement(RegisterName(reg) + (c.rgb ? ".rgb = " : ".a = ") +
                        OutputExpression(c.Local(what), p.scale, p.bias) + ";");
}

// One general stage: both portions compute before either writes, so no output of the stage
// feeds another and the alpha portion reads the blue the stage received.
void EmitGeneralStage(Emitter& e, const ProgramKey& key, int n) {
    const KeyPortion(&stage)[2] = key.stage[n];
    if (!Active(stage[0]) && !Active(stage[1])) return;
    const PortionCode portions[2] = {{stage[0], true, n, std::to_string(n)},
                                     {stage[1], false, n, std::to_string(n)}};
    e.Line("");
    for (const PortionCode& c : portions)
        if (Active(c.p)) EmitPortionMath(e, key, c);
    for (const PortionCode& c : portions)
        if (Active(c.p)) EmitPortionWrites(e, c);
}

void DeclareFinalVariable(Emitter& e, const ProgramKey& key, int v) {
    const bool rgb = v != kFinalG;
    e.Declare(rgb ? "vec3" : "float", "final" + Letter(v),
              InputExpression(key, key.final[v], rgb, -1));
}

// The final combiner: the pseudo-registers it reads, then
// rgb = min(A * B + (1 - A) * C + D, 1) and alpha = G.
void EmitFinalCombiner(Emitter& e, const ProgramKey& key, const Touched& u, const Dialect& d) {
    e.Line("");
    e.Statement("// final combiner");
    if (u.eTimesF) {
        DeclareFinalVariable(e, key, kFinalE);
        DeclareFinalVariable(e, key, kFinalF);
        e.Declare("vec3", RegisterName(GL_E_TIMES_F_NV), "finalE * finalF");
    }
    if (u.colorSum) {
        const std::string sum = "max(spare0.rgb, 0.0) + max(secondary.rgb, 0.0)";
        e.Declare("vec3", RegisterName(GL_SPARE0_PLUS_SECONDARY_COLOR_NV),
                  key.colorSumClamp ? "clamp(" + sum + ", 0.0, 1.0)" : sum);
    }
    for (int v : {kFinalA, kFinalB, kFinalC, kFinalD, kFinalG})
        DeclareFinalVariable(e, key, v);
    e.Statement(std::string(d.fragColor) +
                " = vec4(min(finalA * finalB + (1.0 - finalA) * finalC + finalD, 1.0), finalG);");
}

} // namespace

std::string StageConstantUniform(int stage, int c) {
    return "Stage" + std::to_string(stage) + "ConstantColor" + std::to_string(c);
}

std::string GenerateFragmentProgram(const ProgramKey& key, ShadingLanguage language) {
    const Dialect& d = language == ShadingLanguage::GlslEs300           ? kEs
                       : language == ShadingLanguage::Glsl110Projective ? kDesktopProjective
                                                                        : kDesktop;
    const Touched u = TouchedBy(key);
    Emitter e;
    EmitDeclarations(e, key, u, d);
    e.Line("");
    e.Line("void main()");
    e.Line("{");
    EmitRegisters(e, key, u, d);
    for (int s = 0; s < key.numStages; ++s)
        EmitGeneralStage(e, key, s);
    EmitFinalCombiner(e, key, u, d);
    e.Line("}");
    return e.text;
}

} // namespace combiners
