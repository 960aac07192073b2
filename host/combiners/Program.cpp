// The generator in two passes, as the program reads: first what it reads and writes (the
// locals and uniforms it needs), then the code, one emitter per part: the declarations, the
// registers, each general stage, the final combiner. Each register is a vec4 local.
#include "host/combiners/Program.h"

#include "host/api/ShaderInterface.h"
#include "host/combiners/TextureEnvironment.h"
#include "host/combiners/TextureFormats.h"
#include "host/combiners/TextureShader.h"
#include "host/combiners/Vocabulary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

// ---- What is known of a value

// The program computes in the context's arithmetic: in floating point, registers in -1 ... 1;
// on the hardware's steps, whole numbers of steps in -255 ... 255 (docs/combiner-arithmetic.md).
struct Units {
    bool steps;
    double one; // 1.0 or 255.0

    // A product's value from the product of its factors: on steps, rounded to the nearest.
    double Rounded(double raw) const { return steps ? std::floor(raw / 255.0 + 0.5) : raw; }
    std::string Rounded(const std::string& raw) const {
        return steps ? "floor(" + raw + " / 255.0 + 0.5)" : raw;
    }
};

constexpr double kUnbounded = 1e30;

std::string Literal(double x) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", x == 0 ? 0.0 : x);
    std::string t = s;
    if (t.find_first_of(".e") == std::string::npos) t += ".0";
    return t;
}

// A GLSL expression and the bounds every component of its value lies within: with equal bounds
// it is that constant and its text the literal. The generator writes no operation these bounds
// show cannot change a value.
struct Term {
    std::string text;
    double lo = 0, hi = 0;
    bool atom = true; // an operand as it is, without parentheses

    bool Constant() const { return lo == hi; }
    bool Is(double c) const { return lo == c && hi == c; }
};

Term Const(double c) {
    return {Literal(c), c, c, c >= 0};
}

std::string Operand(const Term& t) {
    return t.atom ? t.text : "(" + t.text + ")";
}

// A constant where GLSL needs a vector.
std::string Typed(const Term& t, bool vector) {
    return vector && t.Constant() ? "vec3(" + t.text + ")" : t.text;
}

Term Add(const Term& a, const Term& b) {
    if (a.Constant() && b.Constant()) return Const(a.lo + b.lo);
    if (a.Is(0)) return b;
    if (b.Is(0)) return a;
    const std::string text =
        b.Constant() && b.lo < 0 ? a.text + " - " + Literal(-b.lo) : a.text + " + " + b.text;
    return {text, a.lo + b.lo, a.hi + b.hi, false};
}

// a * k, exactly (a scale, a mapping's factor).
Term Times(const Term& a, double k) {
    if (a.Constant() || k == 0) return Const(a.lo * k);
    if (k == 1) return a;
    const double lo = std::min(a.lo * k, a.hi * k), hi = std::max(a.lo * k, a.hi * k);
    if (k == -1) return {"-" + Operand(a), lo, hi, false};
    return {Literal(k) + " * " + Operand(a), lo, hi, false};
}

// a held to lo ... hi, on the sides where it can pass them.
Term Clamp(const Term& a, double lo, double hi) {
    if (a.Constant()) return Const(std::clamp(a.lo, lo, hi));
    if (a.hi <= lo) return Const(lo);
    if (a.lo >= hi) return Const(hi);
    const bool below = a.lo<lo, above = a.hi> hi;
    const double newLo = std::max(a.lo, lo), newHi = std::min(a.hi, hi);
    if (below && above)
        return {"clamp(" + a.text + ", " + Literal(lo) + ", " + Literal(hi) + ")", newLo, newHi};
    if (below) return {"max(" + a.text + ", " + Literal(lo) + ")", newLo, newHi};
    if (above) return {"min(" + a.text + ", " + Literal(hi) + ")", newLo, newHi};
    return a;
}

Term Product(const Units& u, const Term& a, const Term& b) {
    if (a.Is(0) || b.Is(0)) return Const(0);
    if (a.Is(u.one)) return b;
    if (b.Is(u.one)) return a;
    if (a.Constant() && b.Constant()) return Const(u.Rounded(a.lo * b.lo));
    const double c[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
    const double lo = *std::min_element(c, c + 4), hi = *std::max_element(c, c + 4);
    if (!u.steps && a.Constant()) return Times(b, a.lo);
    if (!u.steps && b.Constant()) return Times(a, b.lo);
    const std::string raw = Operand(a) + " * " + Operand(b);
    return {u.Rounded(raw), u.Rounded(lo), u.Rounded(hi), u.steps};
}

// The dot product of two vec3 variables, in all three components.
Term Dot(const Units& u, const Term& a, const Term& b) {
    if (a.Is(0) || b.Is(0)) return Const(0);
    const double c[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
    const double lo = 3 * *std::min_element(c, c + 4), hi = 3 * *std::max_element(c, c + 4);
    if (a.Constant() && b.Constant()) return Const(u.Rounded(3 * a.lo * b.lo));
    return {"vec3(" + u.Rounded("dot(" + Typed(a, true) + ", " + Typed(b, true) + ")") + ")",
            u.Rounded(lo), u.Rounded(hi)};
}

// factor * m + offset
Term Affine(const Term& m, double factor, double offset) {
    if (m.Constant()) return Const(factor * m.lo + offset);
    if (factor > 0 || offset == 0) return Add(Times(m, factor), Const(offset));
    const Term positive = Times(m, -factor);
    return {Literal(offset) + " - " + (factor == -1 ? Operand(positive) : positive.text),
            offset - positive.hi, offset - positive.lo, false};
}

// An input mapping of x (the vocabulary's form), without the clamps x's bounds make useless.
Term Map(const Units& u, const MappingWord& w, const Term& x) {
    const Term m = Clamp(x, w.clampsBelow ? 0.0 : -kUnbounded, w.clampsAbove ? u.one : kUnbounded);
    const Term r = Affine(m, w.factor, u.steps ? w.stepOffset : w.offset);
    return u.steps && w.stepsHeld ? Clamp(r, -255.0, 255.0) : r;
}

// out = clamp((value + bias) * scale, -1, 1); on steps the halving rounds half up, (n + 1) >> 1.
// With `unsignedReads` everything that reads the output clamps it at 0 first, so the write may
// clamp there itself: the readers' clamps then fall away.
Term Output(const Units& u, const Term& value, GLenum scale, GLenum bias, bool unsignedReads) {
    const BiasWord& b = BiasOf(bias);
    const Term x = Add(value, Const(u.steps ? b.steps : b.value01));
    Term scaled;
    if (u.steps && scale == GL_SCALE_BY_ONE_HALF_NV) {
        auto half = [](double n) { return std::floor((n + 1.0) * 0.5); };
        scaled = x.Constant() ? Const(half(x.lo))
                              : Term{"floor((" + x.text + " + 1.0) * 0.5)", half(x.lo), half(x.hi)};
    } else {
        scaled = Times(x, ScaleOf(scale).factor);
    }
    return Clamp(scaled, unsignedReads ? 0.0 : -u.one, u.one);
}

// ---- The registers as the program goes: their names and what is known of their values

struct Range {
    double lo, hi;
};

struct Registers {
    Range rgb[kRegisterSlots];
    Range alpha[kRegisterSlots];
};

// True when everything that reads what general stage `stage` writes into `reg` (its rgb or
// alpha), until a later stage writes that again, clamps it at 0 before using it: the unsigned,
// expand and half-bias mappings, the colour sum, the final combiner's variables. The signed
// mappings and the mux's test of spare0's alpha read the negative values as they are.
bool OnlyUnsignedReads(const ProgramKey& key, int stage, GLenum reg, bool rgb) {
    auto reads = [&](const KeyInput& in, bool rgbVariable) {
        if (in.input != reg) return false;
        const bool takesAlpha = rgbVariable ? in.usage == GL_ALPHA : in.usage != GL_BLUE;
        return takesAlpha != rgb;
    };
    for (int s = stage + 1; s < key.numStages; ++s) {
        for (int p = 0; p < 2; ++p) {
            const KeyPortion& portion = key.stage[s][p];
            if (!Active(portion)) continue;
            for (int v = 0; v < kGeneralVariables; ++v)
                if (NeedsVariable(portion, v) && reads(portion.variable[v], p == 0) &&
                    !MappingOf(portion.variable[v].mapping).clampsBelow)
                    return false;
            if (portion.muxSum && reg == GL_SPARE0_NV && !rgb) return false;
        }
        for (int p = 0; p < 2; ++p)
            for (uint16_t out :
                 {key.stage[s][p].abOutput, key.stage[s][p].cdOutput, key.stage[s][p].sumOutput})
                if (out == reg && (p == 0) == rgb) return true;
    }
    return true; // the final combiner reads nothing signed
}

// True when the constant colours a general stage reads are its own.
bool StageConstant(const ProgramKey& key, GLenum reg, int stage) {
    const bool constant = reg == GL_CONSTANT_COLOR0_NV || reg == GL_CONSTANT_COLOR1_NV;
    return constant && stage >= 0 && key.perStageConstants;
}

// The program's name for `reg`, as general stage `stage` (-1: the final combiner) reads it: the
// local, the uniform of a constant, or the stage's own; on steps a constant is read through a
// local holding its bytes.
std::string ReadName(const ProgramKey& key, GLenum reg, int stage) {
    const int c = reg == GL_CONSTANT_COLOR1_NV ? 1 : 0;
    const bool steps = key.precision == static_cast<uint16_t>(Precision::Hardware);
    if (StageConstant(key, reg, stage))
        return steps ? "stage" + std::to_string(stage) + "const" + std::to_string(c)
                     : StageConstantUniform(stage, c);
    if (steps && (reg == GL_CONSTANT_COLOR0_NV || reg == GL_CONSTANT_COLOR1_NV))
        return RegisterOf(reg).word;
    return RegisterOf(reg).local;
}

std::string RegisterName(GLenum reg) {
    return RegisterOf(reg).local;
}

// The components a variable selects: for an RGB variable the register's rgb (a pseudo-register
// is one already) or its alpha in all three; for an alpha variable its alpha or its blue.
Term Components(const ProgramKey& key, const Registers& known, const KeyInput& in, bool rgb,
                int stage) {
    const std::size_t slot = RegisterSlot(in.input);
    const bool takesAlpha = rgb ? in.usage == GL_ALPHA : in.usage != GL_BLUE;
    const Range r = takesAlpha ? known.alpha[slot] : known.rgb[slot];
    if (r.lo == r.hi) return Const(r.lo);
    const std::string reg = ReadName(key, in.input, stage);
    std::string text;
    if (!rgb)
        text = reg + UsageOf(in.usage).swizzle;
    else if (takesAlpha)
        text = "vec3(" + reg + ".a)";
    else
        text = IsPseudoRegister(in.input) ? reg : reg + ".rgb";
    return {text, r.lo, r.hi};
}

Term InputTerm(const Units& u, const ProgramKey& key, const Registers& known, const KeyInput& in,
               bool rgb, int stage) {
    return Map(u, MappingOf(in.mapping), Components(key, known, in, rgb, stage));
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
    // A local holding `value`, or the value itself where it is a constant or a local already.
    Term Local(std::string_view type, const std::string& name, const Term& value) {
        const bool local = value.text.find_first_not_of(
                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                           std::string::npos;
        if (value.Constant() || local) return value;
        Declare(type, name, value.text);
        return {name, value.lo, value.hi};
    }
};

constexpr char kVariableLetter[] = "ABCDEFG";

std::string Letter(int variable) {
    return std::string(1, kVariableLetter[variable]);
}

bool Sampled(const ProgramKey& key, int unit) {
    return key.unitsSampled & (1u << unit);
}

// ---- The texture shader stages, before the combiners: one emitter per operation

// What a stage's result holds as the combiners read it: nothing for the operations that fetch
// none and for HILO and DSDT texels; signed texels in -1 ... 1.
Range ShaderRange(const KeyShader& s, double one) {
    const ShaderOperationWord& w = ShaderOperationOf(s.operation);
    if (s.operation == GL_PASS_THROUGH_NV || s.operation == GL_DOT_PRODUCT_PASS_THROUGH_NV)
        return {0, one};
    if (!w.target || (s.kind & (kHiloKinds | kDsdtKinds))) return {0, 0};
    return s.kind == kSignedRgba ? Range{-one, one} : Range{0, one};
}

// The unit's (s, t, r, q). The ES layer passes (s, t, r) and its callers give q = 1.
std::string ShaderCoord(const Dialect& d, int unit) {
    if (d.textures == gles::kTextureLookups) return "vec4(" + gles::TexCoord(unit, 3) + ", 1.0)";
    return d.texCoord(unit, 0);
}

// A lookup of the unit's texture of `target` at `coord`, never projective (the stages divide
// by q themselves where they do).
std::string ShaderLookup(const Dialect& d, int unit, GLenum target, const std::string& coord) {
    const TextureWords* plain =
        d.textures == kDesktopProjectiveTextures ? kDesktopTextures : d.textures;
    std::size_t i = 0;
    while (i + 1 < std::size(kTextureTargets) && kTextureTargets[i] != target)
        ++i;
    return gles::LookupText(plain[i].lookup, kSamplerUniform[unit], "(" + coord + ")");
}

std::string N(int unit) {
    return std::to_string(unit);
}

// The previous texture input's result as the dot product reads it.
std::string DotVector(const KeyShader& s) {
    const std::string f = "fetch" + N(s.previous);
    switch (s.previousKind) {
    case kUnsignedHilo:
        return "vec3(" + f + ".rg, 1.0)";
    case kSignedHilo:
        return "vec3(" + f + ".rg, sqrt(max(0.0, 1.0 - dot(" + f + ".rg, " + f + ".rg))))";
    default:
        return s.expand == 1   ? f + ".rgb * 2.0 - 1.0"
               : s.expand == 2 ? "vec3(" + f + ".rg, 1.0)"
                               : f + ".rgb";
    }
}

std::string DotText(const Dialect& d, const ProgramKey& key, int unit) {
    return "dot(" + ShaderCoord(d, unit) + ".stp, " + DotVector(key.shader[unit]) + ")";
}

bool Offsets(GLenum op) {
    return OffsetsCoordinates(op);
}
bool Scales(GLenum op) {
    return ScalesByMagnitude(op);
}

void EmitShaderDeclarations(Emitter& e, const ProgramKey& key, const Dialect& d) {
    if (!key.textureShaders) return;
    const bool es = d.textures == gles::kTextureLookups;
    for (int i = 0; i < kMaxTextureUnits; ++i) {
        const GLenum op = key.shader[i].operation;
        if (Offsets(op)) e.Line("uniform vec4 " + ShaderOffsetUniform(i) + ";");
        if (Scales(op)) e.Line("uniform vec4 " + ShaderScaleUniform(i) + ";");
        if (op == GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV)
            e.Line("uniform vec4 " + ShaderEyeUniform(i) + ";");
        // The ES programs declare the coordinates they read; those sampled in three
        // components are declared already.
        const bool declared = Sampled(key, i) && WordsFor(d, key.target[i]).components == 3;
        if (es && op != GL_NONE && !declared) e.Line(d.texCoordDeclaration(i));
    }
}

// Each stage in unit order: fetchN is what a later stage reads of it (zero until it is
// formed), dotN its dot product, shaderN what its texture register holds.
void EmitTextureShaders(Emitter& e, const ProgramKey& key, const Dialect& d) {
    if (!key.textureShaders) return;
    e.Statement("// texture shader stages");
    for (int i = 0; i < kMaxTextureUnits; ++i)
        if (key.shader[i].operation != GL_NONE) e.Declare("vec4", "fetch" + N(i), "vec4(0.0)");
    for (int i = 0; i < kMaxTextureUnits; ++i) {
        const KeyShader& s = key.shader[i];
        if (s.operation == GL_NONE) continue;
        const ShaderOperationWord& w = ShaderOperationOf(s.operation);
        const std::string n = N(i), c = ShaderCoord(d, i), fetch = "fetch" + n;
        const std::string prev = "fetch" + N(s.previous);
        e.Statement("// unit " + n + ": " + w.word);
        if (w.dotProduct) e.Declare("float", "dot" + n, DotText(d, key, i));
        auto dotOf = [](int unit) { return "dot" + N(unit); };
        // The projective lookups divide by q only on a context that could have given q other
        // than 1 (ProgramKey::divideByQ); elsewhere q is 1 and the division costs for nothing.
        auto overQ = [&key, &c](const std::string& at) {
            return key.divideByQ ? at + " / " + c + ".q" : at;
        };
        std::string at; // where the stage's texture is read
        switch (s.operation) {
        case GL_PASS_THROUGH_NV:
            e.Statement(fetch + " = clamp(" + c + ", 0.0, 1.0);");
            break;
        case GL_CULL_FRAGMENT_NV: {
            std::string test;
            for (int k = 0; k < 4; ++k) {
                const std::string x = c + "." + "stpq"[k];
                test += (k ? " || " : "") + x + ((s.cullLess >> k) & 1 ? " >= 0.0" : " < 0.0");
            }
            e.Statement("if (" + test + ") discard;");
            break;
        }
        case GL_DOT_PRODUCT_DEPTH_REPLACE_NV:
            // A depth outside 0 ... 1 is held to it, as any fragment's is.
            e.Statement("gl_FragDepth = dot" + n + " != 0.0 ? clamp(" + dotOf(i - 1) + " / dot" +
                        n + ", 0.0, 1.0) : 1.0;");
            break;
        case GL_DOT_PRODUCT_AFFINE_DEPTH_REPLACE_NV:
            e.Statement("gl_FragDepth = clamp(dot" + n + ", 0.0, 1.0);");
            break;
        case GL_DOT_PRODUCT_PASS_THROUGH_NV:
            e.Statement(fetch + " = vec4(clamp(dot" + n + ", 0.0, 1.0));");
            break;
        case GL_TEXTURE_3D:
            at = overQ(c + ".stp");
            break;
        case GL_OFFSET_PROJECTIVE_TEXTURE_2D_NV:
        case GL_OFFSET_PROJECTIVE_TEXTURE_2D_SCALE_NV:
        case GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_NV:
        case GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_SCALE_NV:
        case GL_OFFSET_HILO_PROJECTIVE_TEXTURE_2D_NV:
        case GL_OFFSET_HILO_PROJECTIVE_TEXTURE_RECTANGLE_NV: {
            // The offset coordinates, then divided by q.
            const std::string m = ShaderOffsetUniform(i);
            at = overQ("(" + c + ".st + vec2(" + m + ".x * " + prev + ".r + " + m + ".z * " +
                       prev + ".g, " + m + ".y * " + prev + ".r + " + m + ".w * " + prev + ".g))");
            break;
        }
        case GL_DEPENDENT_HILO_TEXTURE_2D_NV:
            at = prev + ".rg";
            break;
        case GL_DEPENDENT_RGB_TEXTURE_3D_NV:
        case GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV:
            at = DotVector(s);
            break;
        case GL_DOT_PRODUCT_TEXTURE_1D_NV:
            at = "dot" + n;
            break;
        case GL_DOT_PRODUCT_TEXTURE_3D_NV:
            at = "vec3(" + dotOf(i - 2) + ", " + dotOf(i - 1) + ", dot" + n + ")";
            break;
        case GL_TEXTURE_1D:
            at = overQ(c + ".s");
            break;
        case GL_TEXTURE_2D:
        case GL_TEXTURE_RECTANGLE:
            at = overQ(c + ".st");
            break;
        case GL_TEXTURE_CUBE_MAP:
            at = c + ".stp";
            break;
        case GL_OFFSET_TEXTURE_2D_NV:
        case GL_OFFSET_TEXTURE_2D_SCALE_NV:
        case GL_OFFSET_TEXTURE_RECTANGLE_NV:
        case GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV:
        case GL_OFFSET_HILO_TEXTURE_2D_NV:
        case GL_OFFSET_HILO_TEXTURE_RECTANGLE_NV: {
            const std::string m = ShaderOffsetUniform(i);
            at = c + ".st + vec2(" + m + ".x * " + prev + ".r + " + m + ".z * " + prev + ".g, " +
                 m + ".y * " + prev + ".r + " + m + ".w * " + prev + ".g)";
            break;
        }
        case GL_DEPENDENT_AR_TEXTURE_2D_NV:
            at = prev + ".ar";
            break;
        case GL_DEPENDENT_GB_TEXTURE_2D_NV:
            at = prev + ".gb";
            break;
        case GL_DOT_PRODUCT_TEXTURE_2D_NV:
        case GL_DOT_PRODUCT_TEXTURE_RECTANGLE_NV:
            at = "vec2(" + dotOf(i - 1) + ", dot" + n + ")";
            break;
        case GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV:
            at = "vec3(" + dotOf(i - 2) + ", " + dotOf(i - 1) + ", dot" + n + ")";
            break;
        case GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV:
            // Its normal's last row is the reflection's, formed here from the same inputs.
            at = "vec3(" + dotOf(i - 1) + ", dot" + n + ", " + DotText(d, key, i + 1) + ")";
            break;
        case GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV:
        case GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV: {
            e.Declare("vec3", "normal" + n,
                      "vec3(" + dotOf(i - 2) + ", " + dotOf(i - 1) + ", dot" + n + ")");
            e.Declare("vec3", "eye" + n,
                      s.operation == GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV
                          ? "vec3(" + ShaderCoord(d, i - 2) + ".q, " + ShaderCoord(d, i - 1) +
                                ".q, " + c + ".q)"
                          : ShaderEyeUniform(i) + ".xyz");
            e.Declare("float", "nn" + n, "dot(normal" + n + ", normal" + n + ")");
            // 2 n (n . e) / (n . n) - e
            at = "(nn" + n + " != 0.0 ? 2.0 * dot(normal" + n + ", eye" + n + ") / nn" + n +
                 " : 0.0) * normal" + n + " - eye" + n;
            break;
        }
        default:
            break;
        }
        if (!at.empty()) e.Statement(fetch + " = " + ShaderLookup(d, i, w.target, at) + ";");
        // The texts' formats sit in the driver's texture in an encoding of ours.
        if (!at.empty() && s.code)
            e.Statement(fetch + " = " + DecodeText(static_cast<TexelCode>(s.code), fetch) + ";");
        std::string result = fetch;
        if (Scales(s.operation))
            result = "vec4(" + fetch + ".rgb * clamp(" + prev + ".b * " + ShaderScaleUniform(i) +
                     ".x + " + ShaderScaleUniform(i) + ".y, 0.0, 1.0), " + fetch + ".a)";
        const Range r = ShaderRange(s, 1.0);
        if (r.lo != r.hi) e.Declare("vec4", "shader" + n, result);
    }
}

// The uniforms: the constant colours read, the samplers of the units fetched (each of its
// target), and the coordinates the dialect has no built-in for.
void EmitDeclarations(Emitter& e, const ProgramKey& key, const Touched& u, const Dialect& d) {
    e.text += d.header;
    bool rectangle = false;
    for (int unit = 0; unit < kMaxTextureUnits; ++unit)
        rectangle |= Sampled(key, unit) && key.target[unit] == GL_TEXTURE_RECTANGLE;
    if (rectangle && d.rectangleExtension) e.text += d.rectangleExtension;
    if (key.textureEnvironment)
        e.Line("// Texture shader stages and the texture environment.");
    else
        e.Line("// Register combiners: " + std::to_string(key.numStages) + " general stage" +
               (key.numStages == 1 ? "" : "s") + " and the final combiner" +
               (key.precision == static_cast<uint16_t>(Precision::Hardware)
                    ? ", in the hardware's steps of 1/255."
                    : "."));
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
// (0, 0, 0, 1), spare0 starts as (0, 0, 0, texture 0's alpha), spare1 as zero. What GL gives
// lies in [0, 1]; on steps it is taken as the bytes it is.
Registers EmitRegisters(Emitter& e, const ProgramKey& key, const Touched& u, const Dialect& d,
                        const Units& units) {
    const double one = units.one;
    Registers known;
    for (std::size_t slot = 0; slot < kRegisterSlots; ++slot)
        known.rgb[slot] = known.alpha[slot] = {0, one};
    auto set = [&known](GLenum reg, Range rgb, Range alpha) {
        known.rgb[RegisterSlot(reg)] = rgb;
        known.alpha[RegisterSlot(reg)] = alpha;
    };
    set(GL_ZERO, {0, 0}, {0, 0});
    // On steps what GL gives becomes its bytes.
    auto given = [&units](const std::string& x) {
        return units.steps ? "floor(" + x + " * 255.0 + 0.5)" : x;
    };
    e.Statement("// the registers as general combiner 0 receives them");
    if (u.primary) e.Declare("vec4", "primary", given(d.primary));
    if (u.secondary) e.Declare("vec4", "secondary", given(d.secondary));
    if (units.steps) {
        for (int c = 0; c < 2; ++c)
            if (u.constant[c])
                e.Declare("vec4", ReadName(key, GL_CONSTANT_COLOR0_NV + c, -1),
                          given(kConstantColorUniform[c]));
        for (int s = 0; s < key.numStages; ++s)
            for (int c = 0; c < 2; ++c)
                if (u.stageConstant[s][c])
                    e.Declare("vec4", ReadName(key, GL_CONSTANT_COLOR0_NV + c, s),
                              given(StageConstantUniform(s, c)));
    }
    for (int unit = 0; unit < kMaxTextureUnits; ++unit) {
        if (!(u.textures & (1u << unit))) continue;
        const std::string reg = RegisterName(GL_TEXTURE0_ARB + unit);
        if (key.textureShaders) {
            const Range r = ShaderRange(key.shader[unit], one);
            if (r.lo == r.hi)
                e.Statement("vec4 " + reg + " = vec4(0.0); // nothing for the combiners");
            else
                e.Declare("vec4", reg, given("shader" + std::to_string(unit)));
            set(GL_TEXTURE0_ARB + unit, r, r);
            continue;
        }
        // The plain form until the context could have given q other than 1: llvmpipe samples
        // it about 7% faster than the projective one.
        if (Sampled(key, unit)) {
            const TextureWords& t = WordsFor(d, key.target[unit]);
            e.Declare("vec4", reg,
                      given(gles::LookupText(t.lookup, kSamplerUniform[unit],
                                             d.texCoord(unit, t.components))));
        } else {
            e.Statement("vec4 " + reg + " = vec4(0.0, 0.0, 0.0, " + Literal(one) +
                        "); // unit disabled");
            set(GL_TEXTURE0_ARB + unit, {0, 0}, {one, one});
        }
    }
    const Range texture0Alpha = known.alpha[RegisterSlot(GL_TEXTURE0_ARB)];
    if (key.unitsRead & 1) {
        e.Declare("vec4", "spare0", "vec4(0.0, 0.0, 0.0, texture0.a)");
        set(GL_SPARE0_NV, {0, 0}, texture0Alpha);
    } else {
        e.Declare("vec4", "spare0", "vec4(0.0)");
        set(GL_SPARE0_NV, {0, 0}, {0, 0});
    }
    if (u.spare1) e.Declare("vec4", "spare1", "vec4(0.0)");
    set(GL_SPARE1_NV, {0, 0}, {0, 0});
    if (u.fog)
        e.Declare(
            "vec4", "fog",
            given("vec4(" + std::string(d.fogColor) + ".rgb, " + FogFactor(d, key.fogMode) + ")"));
    if (key.fogMode == 0) known.alpha[RegisterSlot(GL_FOG)] = {one, one};
    return known;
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

// What a portion's outputs write, AB, CD and the sum (or mux), biased, scaled and clamped.
struct PortionResult {
    Term output[3];
};

// The variables an output needs, the products, the sum or mux: all from the registers as the
// stage received them.
PortionResult EmitPortionMath(Emitter& e, const ProgramKey& key, const Registers& known,
                              const Units& u, const PortionCode& c) {
    const KeyPortion& p = c.p;
    e.Statement("// general combiner " + c.n + (c.rgb ? ", RGB" : ", alpha"));
    Term var[kGeneralVariables];
    for (int v = 0; v < kGeneralVariables; ++v)
        if (NeedsVariable(p, v))
            var[v] = e.Local(c.Type(), c.Local(Letter(v)),
                             InputTerm(u, key, known, p.variable[v], c.rgb, c.stage));
    auto product = [&](int x, bool dot) {
        return dot ? Dot(u, var[x], var[x + 1]) : Product(u, var[x], var[x + 1]);
    };
    PortionResult r;
    Term ab, cd, sum;
    if (NeedsAB(p)) ab = e.Local(c.Type(), c.Local("AB"), product(0, p.abDotProduct));
    if (NeedsCD(p)) cd = e.Local(c.Type(), c.Local("CD"), product(2, p.cdDotProduct));
    if (p.sumOutput != GL_DISCARD_NV) {
        if (!p.muxSum) {
            sum = Add(ab, cd);
        } else {
            // The mux picks CD once spare0's alpha reaches one half: 128 on steps; in floating
            // point kMuxThreshold (State.h), written so that it folds to that float.
            const Range a = known.alpha[RegisterSlot(GL_SPARE0_NV)];
            const double threshold = u.steps ? 128.0 : kMuxThreshold;
            if (a.lo >= threshold)
                sum = cd;
            else if (a.hi < threshold)
                sum = ab;
            else
                sum = {"spare0.a < " + std::string(u.steps ? "128.0" : "0.5 - 1.0 / 1048576.0") +
                           " ? " + Typed(ab, c.rgb) + " : " + Typed(cd, c.rgb),
                       std::min(ab.lo, cd.lo), std::max(ab.hi, cd.hi), false};
        }
        sum = e.Local(c.Type(), c.Local("Sum"), sum);
    }
    const Term* values[3] = {&ab, &cd, &sum};
    const uint16_t outputs[3] = {p.abOutput, p.cdOutput, p.sumOutput};
    for (int o = 0; o < 3; ++o)
        r.output[o] = Output(u, *values[o], p.scale, p.bias,
                             outputs[o] != GL_DISCARD_NV &&
                                 OnlyUnsignedReads(key, c.stage, outputs[o], c.rgb));
    return r;
}

// The kept outputs into their registers, now known to hold what was written.
void EmitPortionWrites(Emitter& e, Registers& known, const PortionCode& c, const PortionResult& r) {
    const KeyPortion& p = c.p;
    const uint16_t outputs[3] = {p.abOutput, p.cdOutput, p.sumOutput};
    for (int o = 0; o < 3; ++o) {
        if (outputs[o] == GL_DISCARD_NV) continue;
        const Term& t = r.output[o];
        e.Statement(RegisterName(outputs[o]) + (c.rgb ? ".rgb = " : ".a = ") + Typed(t, c.rgb) +
                    ";");
        (c.rgb ? known.rgb : known.alpha)[RegisterSlot(outputs[o])] = {t.lo, t.hi};
    }
}

// One general stage: both portions compute before either writes, so no output of the stage
// feeds another and the alpha portion reads the blue the stage received.
void EmitGeneralStage(Emitter& e, const ProgramKey& key, Registers& known, const Units& u, int n) {
    const KeyPortion(&stage)[2] = key.stage[n];
    if (!Active(stage[0]) && !Active(stage[1])) return;
    const PortionCode portions[2] = {{stage[0], true, n, std::to_string(n)},
                                     {stage[1], false, n, std::to_string(n)}};
    e.Line("");
    PortionResult results[2];
    for (int i = 0; i < 2; ++i)
        if (Active(portions[i].p)) results[i] = EmitPortionMath(e, key, known, u, portions[i]);
    for (int i = 0; i < 2; ++i)
        if (Active(portions[i].p)) EmitPortionWrites(e, known, portions[i], results[i]);
}

Term FinalVariable(Emitter& e, const ProgramKey& key, const Registers& known, const Units& u,
                   int v) {
    const bool rgb = v != kFinalG;
    return e.Local(rgb ? "vec3" : "float", "final" + Letter(v),
                   InputTerm(u, key, known, key.final[v], rgb, -1));
}

// A * B + (1 - A) * C, for A in [0, 1]: between B and C. On steps one rounding of the whole.
Term Lerp(const Units& u, const Term& a, const Term& b, const Term& c) {
    if (c.Is(0)) return Product(u, a, b);
    if (a.Is(0)) return c;
    if (a.Is(u.one)) return b;
    const double lo = std::min(b.lo, c.lo), hi = std::max(b.hi, c.hi);
    if (u.steps)
        return {u.Rounded("(" + Operand(a) + " * " + Operand(b) + " + (255.0 - " + a.text + ") * " +
                          Operand(c) + ")"),
                lo, hi};
    Term sum = Add(Product(u, a, b), Product(u, Affine(a, -1, 1), c));
    sum.lo = lo;
    sum.hi = hi;
    return sum;
}

// The final combiner: the pseudo-registers it reads, then
// rgb = min(A * B + (1 - A) * C + D, 1) and alpha = G.
void EmitFinalCombiner(Emitter& e, const ProgramKey& key, Registers& known, const Touched& t,
                       const Dialect& d, const Units& u) {
    e.Line("");
    e.Statement("// final combiner");
    // The variables read a pseudo-register by its name: it is declared unless constant.
    auto setPseudo = [&](GLenum reg, const Term& value) {
        if (!value.Constant()) e.Declare("vec3", RegisterName(reg), value.text);
        known.rgb[RegisterSlot(reg)] = {value.lo, value.hi};
    };
    if (t.eTimesF) {
        const Term f = FinalVariable(e, key, known, u, kFinalE);
        const Term g = FinalVariable(e, key, known, u, kFinalF);
        setPseudo(GL_E_TIMES_F_NV, Product(u, f, g));
    }
    if (t.colorSum) {
        auto unsignedRgb = [&](GLenum reg) {
            const Range r = known.rgb[RegisterSlot(reg)];
            const Term x =
                r.lo == r.hi ? Const(r.lo) : Term{RegisterName(reg) + ".rgb", r.lo, r.hi};
            return Clamp(x, 0.0, kUnbounded);
        };
        Term sum = Add(unsignedRgb(GL_SPARE0_NV), unsignedRgb(GL_SECONDARY_COLOR_NV));
        if (key.colorSumClamp) sum = Clamp(sum, -kUnbounded, u.one);
        setPseudo(GL_SPARE0_PLUS_SECONDARY_COLOR_NV, sum);
    }
    Term var[kFinalVariables];
    for (int v : {kFinalA, kFinalB, kFinalC, kFinalD, kFinalG})
        var[v] = FinalVariable(e, key, known, u, v);
    const Term rgb = Clamp(Add(Lerp(u, var[kFinalA], var[kFinalB], var[kFinalC]), var[kFinalD]),
                           -kUnbounded, u.one);
    const std::string color = "vec4(" + Typed(rgb, true) + ", " + var[kFinalG].text + ")";
    e.Statement(std::string(d.fragColor) + " = " + (u.steps ? color + " / 255.0" : color) + ";");
}

// What the texture environment's code reads in the dialect.
TexEnvWords EnvironmentWords(const ProgramKey& key, const Dialect& d) {
    TexEnvWords w;
    w.primary = d.primary;
    w.secondary = d.secondary;
    for (int i = 0; i < kMaxTextureUnits; ++i) {
        const Range r = ShaderRange(key.shader[i], 1.0);
        w.result[i] = r.lo == r.hi ? "vec4(0.0)" : "shader" + std::to_string(i);
        w.resultSigned[i] = r.lo < 0;
    }
    w.fogColor = d.fogColor;
    if (key.fogMode) w.fogFactor = FogFactor(d, key.fogMode);
    w.fragColor = d.fragColor;
    return w;
}

} // namespace

std::string ShaderOffsetUniform(int unit) {
    return "ShaderOffset" + std::to_string(unit);
}
std::string ShaderScaleUniform(int unit) {
    return "ShaderScale" + std::to_string(unit);
}
std::string ShaderEyeUniform(int unit) {
    return "ShaderEye" + std::to_string(unit);
}

std::string StageConstantUniform(int stage, int c) {
    return "Stage" + std::to_string(stage) + "ConstantColor" + std::to_string(c);
}

std::string GenerateFragmentProgram(const ProgramKey& key, ShadingLanguage language) {
    const Dialect& d = language == ShadingLanguage::GlslEs300 ? kEs
                       : key.divideByQ                        ? kDesktopProjective
                                                              : kDesktop;
    const bool steps = key.precision == static_cast<uint16_t>(Precision::Hardware);
    const Units units{steps, steps ? 255.0 : 1.0};
    const Touched u = TouchedBy(key);
    Emitter e;
    EmitDeclarations(e, key, u, d);
    EmitShaderDeclarations(e, key, d);
    if (key.textureEnvironment) e.text += TextureEnvironmentDeclarations(key);
    e.Line("");
    e.Line("void main()");
    e.Line("{");
    EmitTextureShaders(e, key, d);
    if (key.textureEnvironment) {
        e.text += TextureEnvironmentCode(key, EnvironmentWords(key, d));
        e.Line("}");
        return e.text;
    }
    Registers known = EmitRegisters(e, key, u, d, units);
    for (int s = 0; s < key.numStages; ++s)
        EmitGeneralStage(e, key, known, units, s);
    EmitFinalCombiner(e, key, known, u, d, units);
    e.Line("}");
    return e.text;
}

} // namespace combiners
