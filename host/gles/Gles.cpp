#include "host/gles/Gles.h"

#include "host/gles/Matrix.h"
#include "host/gles/Mipmaps.h"
#include "host/gles/ShaderInterface.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace gles {

namespace {

// GL 1.1, GLU and extension enumerants ES 3.0 does not have.
constexpr GLenum kQuads = 0x0007;
constexpr GLenum kQuadStrip = 0x0008;
constexpr GLenum kPolygon = 0x0009;
constexpr GLenum kFlat = 0x1D00;
constexpr GLenum kSmooth = 0x1D01;
constexpr GLenum kModelView = 0x1700;
constexpr GLenum kProjection = 0x1701;
constexpr GLenum kMatrixMode = 0x0BA0;
constexpr GLenum kModelViewMatrix = 0x0BA6;
constexpr GLenum kProjectionMatrix = 0x0BA7;
constexpr GLenum kShadeModel = 0x0B54;
constexpr GLenum kCurrentColor = 0x0B00;
constexpr GLenum kCurrentTextureCoords = 0x0B03;
constexpr GLenum kCurrentSecondaryColor = 0x8459;
constexpr GLenum kFog = 0x0B60;
constexpr GLenum kFogIndex = 0x0B61;
constexpr GLenum kFogDensity = 0x0B62;
constexpr GLenum kFogStart = 0x0B63;
constexpr GLenum kFogEnd = 0x0B64;
constexpr GLenum kFogMode = 0x0B65;
constexpr GLenum kFogColor = 0x0B66;
constexpr GLenum kExp = 0x0800;
constexpr GLenum kExp2 = 0x0801;
constexpr GLenum kColorSum = 0x8458;
constexpr GLenum kTextureEnv = 0x2300;
constexpr GLenum kTextureEnvMode = 0x2200;
constexpr GLenum kModulate = 0x2100;
constexpr GLenum kPerspectiveCorrectionHint = 0x0C50;
constexpr GLenum kFogHint = 0x0C54;
constexpr GLenum kMaxTextureUnits = 0x84E2;
constexpr GLbitfield kAccumBufferBit = 0x00000200;
constexpr GLint kGluInvalidEnum = 100900;
constexpr GLint kGluInvalidValue = 100901;

struct Vertex {
    GLfloat position[3];
    GLfloat color[4];
    GLfloat secondary[4];
    GLfloat texCoord[kTextureUnits][2];
};

// Uniform locations of one program the layer draws with, and the state last loaded into it.
struct ProgramInfo {
    GLuint id;
    GLint modelViewProjection, eyeZ, fogColor, fog;
    GLint textureOn, colorSum, fogMode; // the fixed-function program only
    unsigned matrixSerial, eyeZSerial, fogSerial, fixedSerial;
    // A caller's program: the source of its fragment shader, and its flat-shaded twin once
    // one was needed (the twin is an entry of its own, with twinOf set).
    std::string fragmentSource;
    GLuint twin, twinOf;
};

// Everything GL 1.1 keeps that ES does not, at GL 1.1's initial values.
struct State {
    int matrix = 0; // 0 modelview, 1 projection
    Matrix matrices[2] = {Identity(), Identity()};
    unsigned matrixSerial = 1;
    Matrix modelViewProjection = Identity();
    unsigned productSerial = 0;

    bool flat = false;

    GLfloat color[4] = {1, 1, 1, 1};
    GLfloat secondary[4] = {0, 0, 0, 1};
    GLfloat texCoord[kTextureUnits][2] = {};

    bool inside = false;
    GLenum primitive = 0;

    int activeUnit = 0;
    // ES's active unit follows only when a call depends on it: a caller that switches units
    // to find its textures already bound costs ES nothing.
    int esActiveUnit = 0;
    GLuint boundTexture[kTextureUnits] = {}; // what ES has bound on each unit
    GLenum depthFunc = GL_LESS; // what ES has
    bool texture2D[kTextureUnits] = {};
    bool colorSum = false;
    bool fog = false;
    GLenum fogMode = kExp;
    GLfloat fogDensity = 1, fogStart = 0, fogEnd = 1;
    GLfloat fogColor[4] = {0, 0, 0, 0};
    unsigned fogSerial = 1;
    unsigned fixedSerial = 1;
    GLenum perspectiveHint = GL_DONT_CARE;
    GLenum hints[5] = {GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE};
    GLint unpackAlignment = 4;

    GLenum error = GL_NO_ERROR;
    GLuint usedProgram = 0; // the caller's glUseProgram
    GLuint boundProgram = 0; // what ES has in use
};

// The vertex attributes after the position: colour, secondary colour, one texture coordinate
// per unit.
constexpr int kAttributes = 2 + kTextureUnits;

struct Objects {
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    // Attributes equal at every vertex of a draw go to ES as constants (array off), so
    // corners that keep their place cost no upload; `uploaded` is the buffer's content.
    bool asConstant[kAttributes] = {};
    GLfloat constant[kAttributes][4] = {};
    std::vector<Vertex> uploaded;
    GLuint vertexShader[2] = {0, 0}; // smooth, flat
    GLuint fixedProgram[2] = {0, 0};
    GLsizei indexedQuads = 0;
    GLint maxTextureSize = 64;
};

const void* Context = nullptr; // the context the layer's objects belong to
bool Current = false;
State S;
Objects O;
std::vector<Vertex> Vertices;
std::vector<GLuint> Indices;
std::vector<ProgramInfo> Programs;
ProgramInfo* LastProgram = nullptr;

void Record(GLenum error) {
    if (S.error == GL_NO_ERROR) S.error = error;
}

// True when the call must be ignored: no context, or (recording GL 1.1's error) between
// glBegin and glEnd.
bool Refused() {
    if (!Current) return true;
    if (S.inside) {
        Record(GL_INVALID_OPERATION);
        return true;
    }
    return false;
}

void SyncActiveUnit() {
    if (S.esActiveUnit == S.activeUnit) return;
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + S.activeUnit));
    S.esActiveUnit = S.activeUnit;
}

Matrix& Top() {
    return S.matrices[S.matrix];
}

void MultiplyTop(const Matrix& m) {
    Top() = Multiply(Top(), m);
    ++S.matrixSerial;
}

// ---- shaders

const char* const kVertexShader = R"(#version 300 es
#ifndef BD_SHADING
#define BD_SHADING smooth
#endif
layout(location = 0) in vec4 bd_Vertex;
layout(location = 1) in vec4 bd_VertexColor;
layout(location = 2) in vec4 bd_VertexSecondaryColor;
layout(location = 3) in vec2 bd_VertexTexCoord0;
layout(location = 4) in vec2 bd_VertexTexCoord1;
layout(location = 5) in vec2 bd_VertexTexCoord2;
layout(location = 6) in vec2 bd_VertexTexCoord3;
uniform mat4 bd_ModelViewProjection;
uniform vec4 bd_EyeZ; // the modelview's third row
BD_SHADING out vec4 bd_Color;
BD_SHADING out vec4 bd_SecondaryColor;
out vec2 bd_TexCoord0;
out vec2 bd_TexCoord1;
out vec2 bd_TexCoord2;
out vec2 bd_TexCoord3;
out float bd_FogFragCoord;
void main()
{
    gl_Position = bd_ModelViewProjection * bd_Vertex;
    bd_Color = clamp(bd_VertexColor, 0.0, 1.0);
    bd_SecondaryColor = clamp(bd_VertexSecondaryColor, 0.0, 1.0);
    bd_TexCoord0 = bd_VertexTexCoord0;
    bd_TexCoord1 = bd_VertexTexCoord1;
    bd_TexCoord2 = bd_VertexTexCoord2;
    bd_TexCoord3 = bd_VertexTexCoord3;
    bd_FogFragCoord = abs(dot(bd_EyeZ, bd_Vertex)); // eye-plane distance, as Mesa takes it
}
)";

// Texture environment GL_MODULATE on each enabled unit, colour sum, fog.
const char* const kFixedFragmentBody = R"(uniform sampler2D bd_Texture0;
uniform sampler2D bd_Texture1;
uniform sampler2D bd_Texture2;
uniform sampler2D bd_Texture3;
uniform vec4 bd_TextureOn;
uniform bool bd_ColorSum;
uniform int bd_FogMode; // 0 off, 1 linear, 2 exp, 3 exp2
void main()
{
    vec4 color = bd_Color;
    if (bd_TextureOn.x > 0.5) color *= texture(bd_Texture0, bd_TexCoord0);
    if (bd_TextureOn.y > 0.5) color *= texture(bd_Texture1, bd_TexCoord1);
    if (bd_TextureOn.z > 0.5) color *= texture(bd_Texture2, bd_TexCoord2);
    if (bd_TextureOn.w > 0.5) color *= texture(bd_Texture3, bd_TexCoord3);
    if (bd_ColorSum)
        color.rgb += bd_SecondaryColor.rgb;
    color = clamp(color, 0.0, 1.0);
    if (bd_FogMode != 0) {
        float z = bd_FogFragCoord;
        float f;
        if (bd_FogMode == 1)
            f = (bd_Fog.z - z) * bd_Fog.w;
        else if (bd_FogMode == 2)
            f = exp(-bd_Fog.x * z);
        else
            f = exp(-(bd_Fog.x * z) * (bd_Fog.x * z));
        color.rgb = mix(bd_FogColor.rgb, color.rgb, clamp(f, 0.0, 1.0));
    }
    bd_FragColor = color;
}
)";

GLuint Compile(GLenum type, const char* const* parts, GLsizei count) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, count, parts, nullptr);
    glCompileShader(shader);
    return shader;
}

ProgramInfo* FindProgram(GLuint id) {
    if (LastProgram && LastProgram->id == id) return LastProgram;
    for (ProgramInfo& p : Programs)
        if (p.id == id) return LastProgram = &p;
    return nullptr;
}

void Remember(GLuint id) {
    ProgramInfo info{};
    info.id = id;
    info.modelViewProjection = glGetUniformLocation(id, "bd_ModelViewProjection");
    info.eyeZ = glGetUniformLocation(id, "bd_EyeZ");
    info.fogColor = glGetUniformLocation(id, "bd_FogColor");
    info.fog = glGetUniformLocation(id, "bd_Fog");
    info.textureOn = glGetUniformLocation(id, "bd_TextureOn");
    info.colorSum = glGetUniformLocation(id, "bd_ColorSum");
    info.fogMode = glGetUniformLocation(id, "bd_FogMode");
    LastProgram = nullptr;
    Programs.erase(std::remove_if(Programs.begin(), Programs.end(),
                                  [&](const ProgramInfo& p) { return p.id == id; }),
                   Programs.end());
    Programs.push_back(info);
}

// Forgets a program and deletes its flat twin, if it has one.
void Forget(GLuint id) {
    LastProgram = nullptr;
    for (const ProgramInfo& p : Programs)
        if (p.twinOf == id) glDeleteProgram(p.id);
    Programs.erase(std::remove_if(Programs.begin(), Programs.end(),
                                  [&](const ProgramInfo& p) {
                                      return p.id == id || p.twinOf == id;
                                  }),
                   Programs.end());
}

// The fragment source with the flat-shading definition after its #version line.
std::string FlatSource(const std::string& source) {
    const std::size_t line = source.find('\n');
    std::string flat = source;
    flat.insert(line == std::string::npos ? flat.size() : line + 1, kFlatShading);
    return flat;
}

GLuint LinkWith(GLuint vertexShader, const char* const* fragmentParts, GLsizei count) {
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, fragmentParts, count);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(fragment);
    return program;
}

void SetSamplers(GLuint program) {
    glUseProgram(program);
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        const char name[] = {'b', 'd', '_', 'T', 'e', 'x', 't', 'u', 'r', 'e',
                             static_cast<char>('0' + unit), '\0'};
        glUniform1i(glGetUniformLocation(program, name), unit);
    }
}

// The flat twin of a caller's program, made the first time it is drawn with flat shading.
GLuint FlatTwin(GLuint program) {
    ProgramInfo* info = FindProgram(program);
    if (!info || info->fragmentSource.empty()) return program; // not one the layer linked
    if (info->twin) return info->twin;
    const std::string source = FlatSource(info->fragmentSource);
    const char* parts[] = {source.c_str()};
    const GLuint twin = LinkWith(O.vertexShader[1], parts, 1);
    GLint linked = GL_FALSE;
    glGetProgramiv(twin, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(twin);
        return program;
    }
    Remember(twin); // invalidates `info`
    FindProgram(twin)->twinOf = program;
    FindProgram(program)->twin = twin;
    return twin;
}

// The caller's uniforms (samplers, combiner constants) as they are in `from`, into its twin.
void CopyUniforms(GLuint from, GLuint to) {
    GLint count = 0;
    glGetProgramiv(from, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[64];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(from, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type,
                           name);
        if (std::strncmp(name, "bd_", 3) == 0) continue; // the layer's own, loaded per draw
        const GLint source = glGetUniformLocation(from, name);
        const GLint target = glGetUniformLocation(to, name);
        if (source < 0 || target < 0) continue;
        if (type == GL_FLOAT_VEC4) {
            GLfloat v[4];
            glGetUniformfv(from, source, v);
            glUniform4fv(target, 1, v);
        } else if (type == GL_SAMPLER_2D || type == GL_INT || type == GL_BOOL) {
            GLint v = 0;
            glGetUniformiv(from, source, &v);
            glUniform1i(target, v);
        }
    }
}

void IndexQuads(GLsizei quads) {
    if (quads <= O.indexedQuads) return;
    O.indexedQuads = std::max<GLsizei>(quads, 2 * O.indexedQuads);
    // Corners (1, 2, 4) and (2, 3, 4): both triangles end on the quad's last corner, the one
    // whose colour GL 1.1 gives a flat-shaded quad (ES takes each triangle's last vertex).
    Indices.resize(static_cast<std::size_t>(O.indexedQuads) * 6);
    for (GLsizei q = 0; q < O.indexedQuads; ++q) {
        const GLuint b = static_cast<GLuint>(q) * 4;
        const GLuint tri[6] = {b, b + 1, b + 3, b + 1, b + 2, b + 3};
        std::copy(tri, tri + 6, Indices.begin() + q * 6);
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(Indices.size() * sizeof(GLuint)), Indices.data(),
                 GL_STATIC_DRAW);
}

void ResetState() {
    S = State{};
    Vertices.clear();
    Programs.clear();
    LastProgram = nullptr;
    O = Objects{};
}

void CreateObjects() {
    const std::string smooth = kVertexShader, flat = FlatSource(kVertexShader);
    for (int f = 0; f < 2; ++f) {
        const char* vertexParts[] = {(f ? flat : smooth).c_str()};
        O.vertexShader[f] = Compile(GL_VERTEX_SHADER, vertexParts, 1);
        const std::string prelude = f ? FlatSource(kFragmentPrelude) : kFragmentPrelude;
        const char* fragmentParts[] = {prelude.c_str(), kFixedFragmentBody};
        O.fixedProgram[f] = LinkWith(O.vertexShader[f], fragmentParts, 2);
        SetSamplers(O.fixedProgram[f]);
        Remember(O.fixedProgram[f]);
    }
    glUseProgram(0);

    glGenVertexArrays(1, &O.vertexArray);
    glBindVertexArray(O.vertexArray);
    glGenBuffers(1, &O.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, O.vertexBuffer);
    glGenBuffers(1, &O.indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, O.indexBuffer);
    const GLsizei stride = sizeof(Vertex);
    auto attribute = [&](GLuint index, GLint size, std::size_t offset) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offset));
    };
    attribute(0, 3, offsetof(Vertex, position));
    attribute(1, 4, offsetof(Vertex, color));
    attribute(2, 4, offsetof(Vertex, secondary));
    for (int unit = 0; unit < kTextureUnits; ++unit)
        attribute(static_cast<GLuint>(3 + unit), 2,
                  offsetof(Vertex, texCoord) + sizeof(GLfloat) * 2 * unit);
    IndexQuads(256);
    Vertices.reserve(1024);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &O.maxTextureSize);
}

// ---- drawing

void LoadUniforms(ProgramInfo& p) {
    if (p.matrixSerial != S.matrixSerial) {
        if (S.productSerial != S.matrixSerial) {
            S.modelViewProjection = Multiply(S.matrices[1], S.matrices[0]);
            S.productSerial = S.matrixSerial;
        }
        if (p.modelViewProjection >= 0)
            glUniformMatrix4fv(p.modelViewProjection, 1, GL_FALSE, S.modelViewProjection.m);
        p.matrixSerial = S.matrixSerial;
    }
    // The eye distance feeds fog alone: without fog it waits until fog is on.
    if (S.fog && p.eyeZ >= 0 && p.eyeZSerial != S.matrixSerial) {
        const Matrix& mv = S.matrices[0];
        glUniform4f(p.eyeZ, mv.m[2], mv.m[6], mv.m[10], mv.m[14]);
        p.eyeZSerial = S.matrixSerial;
    }
    if (p.fogSerial != S.fogSerial) {
        if (p.fogColor >= 0) glUniform4fv(p.fogColor, 1, S.fogColor);
        if (p.fog >= 0)
            glUniform4f(p.fog, S.fogDensity, S.fogStart, S.fogEnd, 1.0f / (S.fogEnd - S.fogStart));
        p.fogSerial = S.fogSerial;
    }
    if (p.textureOn >= 0 && p.fixedSerial != S.fixedSerial) {
        glUniform4f(p.textureOn, S.texture2D[0], S.texture2D[1], S.texture2D[2], S.texture2D[3]);
        glUniform1i(p.colorSum, S.colorSum ? 1 : 0);
        const GLint mode = !S.fog                 ? 0
                           : S.fogMode == GL_LINEAR ? 1
                           : S.fogMode == kExp      ? 2
                                                    : 3;
        glUniform1i(p.fogMode, mode);
        p.fixedSerial = S.fixedSerial;
    }
}

GLfloat* AttributeOf(Vertex& v, int attribute) {
    if (attribute == 0) return v.color;
    if (attribute == 1) return v.secondary;
    return v.texCoord[attribute - 2];
}

// The first `count` vertices into the vertex buffer, but what every vertex shares as a
// constant attribute, and nothing when the buffer already holds them.
void Upload(GLsizei count) {
    for (int a = 0; a < kAttributes; ++a) {
        const std::size_t size = (a < 2 ? 4 : 2) * sizeof(GLfloat);
        const GLfloat* first = AttributeOf(Vertices[0], a);
        bool shared = true;
        for (GLsizei i = 1; i < count && shared; ++i)
            shared = std::memcmp(AttributeOf(Vertices[i], a), first, size) == 0;
        const auto index = static_cast<GLuint>(1 + a);
        if (!shared) {
            if (O.asConstant[a]) glEnableVertexAttribArray(index);
            O.asConstant[a] = false;
            continue;
        }
        GLfloat value[4] = {first[0], first[1], 0, 1};
        if (a < 2) std::copy(first, first + 4, value);
        if (!O.asConstant[a] || std::memcmp(value, O.constant[a], sizeof value) != 0) {
            if (!O.asConstant[a]) glDisableVertexAttribArray(index);
            glVertexAttrib4fv(index, value);
            O.asConstant[a] = true;
            std::copy(value, value + 4, O.constant[a]);
        }
        // Not read from the buffer now: zeros, so that only what is read decides an upload.
        for (GLsizei i = 0; i < count; ++i)
            std::memset(AttributeOf(Vertices[i], a), 0, size);
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(Vertex);
    if (O.uploaded.size() == static_cast<std::size_t>(count) &&
        std::memcmp(O.uploaded.data(), Vertices.data(), bytes) == 0)
        return;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), Vertices.data(),
                 GL_STREAM_DRAW);
    O.uploaded.assign(Vertices.begin(), Vertices.begin() + count);
}

void Draw() {
    GLsizei count = static_cast<GLsizei>(Vertices.size());
    if (S.primitive == kQuads) count -= count % 4;
    if (count == 0) return;
    GLuint program = S.usedProgram ? S.usedProgram : O.fixedProgram[S.flat];
    const bool twin = S.flat && S.usedProgram;
    if (twin) program = FlatTwin(S.usedProgram);
    if (S.boundProgram != program) {
        glUseProgram(program);
        S.boundProgram = program;
    }
    if (twin && program != S.usedProgram) CopyUniforms(S.usedProgram, program);
    if (ProgramInfo* info = FindProgram(program)) LoadUniforms(*info);
    Upload(count);
    if (S.primitive == kQuads) {
        IndexQuads(count / 4);
        glDrawElements(GL_TRIANGLES, count / 4 * 6, GL_UNSIGNED_INT, nullptr);
    } else {
        glDrawArrays(S.primitive, 0, count);
    }
    // The caller's uniform calls go to the program it uses, not to the twin.
    if (twin && program != S.usedProgram) {
        glUseProgram(S.usedProgram);
        S.boundProgram = S.usedProgram;
    }
}

void AddVertex(GLfloat x, GLfloat y, GLfloat z) {
    if (!Current || !S.inside) return; // outside glBegin/glEnd GL leaves it undefined
    Vertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    std::copy(S.color, S.color + 4, v.color);
    std::copy(S.secondary, S.secondary + 4, v.secondary);
    std::memcpy(v.texCoord, S.texCoord, sizeof v.texCoord);
    Vertices.push_back(v);
}

// ---- state queries shared by the glGet forms

enum class Kind { Plain, Color, Boolean };

// The layer's own values for `pname`; false for what ES answers.
bool OwnValues(GLenum pname, GLfloat* out, int& count, Kind& kind) {
    count = 1;
    kind = Kind::Plain;
    switch (pname) {
    case kMatrixMode:
        out[0] = static_cast<GLfloat>(S.matrix == 0 ? kModelView : kProjection);
        return true;
    case kModelViewMatrix:
    case kProjectionMatrix: {
        const Matrix& m = S.matrices[pname == kModelViewMatrix ? 0 : 1];
        std::copy(m.m, m.m + 16, out);
        count = 16;
        return true;
    }
    case kShadeModel:
        out[0] = static_cast<GLfloat>(S.flat ? kFlat : kSmooth);
        return true;
    case kCurrentColor:
    case kCurrentSecondaryColor:
        std::copy(pname == kCurrentColor ? S.color : S.secondary,
                  (pname == kCurrentColor ? S.color : S.secondary) + 4, out);
        count = 4;
        kind = Kind::Color;
        return true;
    case kCurrentTextureCoords:
        out[0] = S.texCoord[S.activeUnit][0];
        out[1] = S.texCoord[S.activeUnit][1];
        out[2] = 0;
        out[3] = 1;
        count = 4;
        return true;
    case GL_TEXTURE_2D:
        out[0] = S.texture2D[S.activeUnit];
        kind = Kind::Boolean;
        return true;
    case kFog:
        out[0] = S.fog;
        kind = Kind::Boolean;
        return true;
    case kColorSum:
        out[0] = S.colorSum;
        kind = Kind::Boolean;
        return true;
    case kFogMode:
        out[0] = static_cast<GLfloat>(S.fogMode);
        return true;
    case kFogDensity:
        out[0] = S.fogDensity;
        return true;
    case kFogStart:
        out[0] = S.fogStart;
        return true;
    case kFogEnd:
        out[0] = S.fogEnd;
        return true;
    case kFogColor:
        std::copy(S.fogColor, S.fogColor + 4, out);
        count = 4;
        kind = Kind::Color;
        return true;
    case kPerspectiveCorrectionHint:
        out[0] = static_cast<GLfloat>(S.perspectiveHint);
        return true;
    case kMaxTextureUnits:
        out[0] = kTextureUnits;
        return true;
    case GL_CURRENT_PROGRAM:
        out[0] = static_cast<GLfloat>(S.usedProgram);
        return true;
    default:
        SyncActiveUnit(); // ES answers, the active unit's bindings among them
        return false;
    }
}

// ---- helpers of the entry points

bool* OwnCap(GLenum cap) {
    if (cap == GL_TEXTURE_2D) return &S.texture2D[S.activeUnit];
    if (cap == kFog) return &S.fog;
    if (cap == kColorSum) return &S.colorSum;
    return nullptr;
}

bool EsCap(GLenum cap) {
    switch (cap) {
    case GL_DEPTH_TEST:
    case GL_CULL_FACE:
    case GL_BLEND:
    case GL_DITHER:
    case GL_SCISSOR_TEST:
    case GL_STENCIL_TEST:
    case GL_POLYGON_OFFSET_FILL:
        return true;
    default:
        return false;
    }
}

void SetCap(GLenum cap, bool on) {
    if (Refused()) return;
    if (bool* flag = OwnCap(cap)) {
        if (*flag != on) {
            ++S.fixedSerial;
            if (cap == kFog) ++S.fogSerial;
        }
        *flag = on;
        return;
    }
    if (!EsCap(cap)) return Record(GL_INVALID_ENUM);
    on ? glEnable(cap) : glDisable(cap);
}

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

void SetFog(GLenum pname, const GLfloat* params, bool vector) {
    if (Refused()) return;
    switch (pname) {
    case kFogMode: {
        const GLenum mode = static_cast<GLenum>(params[0]);
        if (mode != GL_LINEAR && mode != kExp && mode != kExp2) return Record(GL_INVALID_ENUM);
        S.fogMode = mode;
        ++S.fixedSerial;
        return;
    }
    case kFogDensity:
        if (params[0] < 0) return Record(GL_INVALID_VALUE);
        S.fogDensity = params[0];
        break;
    case kFogStart:
        S.fogStart = params[0];
        break;
    case kFogEnd:
        S.fogEnd = params[0];
        break;
    case kFogIndex: // colour-index mode only
        return;
    case kFogColor:
        if (!vector) return Record(GL_INVALID_ENUM);
        for (int i = 0; i < 4; ++i)
            S.fogColor[i] = std::clamp(params[i], 0.0f, 1.0f);
        break;
    default:
        return Record(GL_INVALID_ENUM);
    }
    ++S.fogSerial;
}

} // namespace

// ---- GL 1.1, one function per entry of the binding's lists (host/api/GLFunctions.h)

namespace gl {

void GL_APIENTRY Clear(GLbitfield mask) {
    if (Refused()) return;
    constexpr GLbitfield known =
        GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | kAccumBufferBit;
    if (mask & ~known) return Record(GL_INVALID_VALUE);
    // There is no accumulation buffer to clear.
    glClear(mask & ~kAccumBufferBit);
}

void GL_APIENTRY ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    if (!Refused()) glClearColor(r, g, b, a);
}

void GL_APIENTRY ClearDepth(double depth) {
    if (!Refused()) glClearDepthf(static_cast<GLfloat>(depth));
}

void GL_APIENTRY ShadeModel(GLenum mode) {
    if (Refused()) return;
    if (mode != kFlat && mode != kSmooth) return Record(GL_INVALID_ENUM);
    S.flat = mode == kFlat;
}

void GL_APIENTRY Enable(GLenum cap) {
    SetCap(cap, true);
}
void GL_APIENTRY Disable(GLenum cap) {
    SetCap(cap, false);
}

GLboolean GL_APIENTRY IsEnabled(GLenum cap) {
    if (Refused()) return GL_FALSE;
    if (bool* flag = OwnCap(cap)) return *flag ? GL_TRUE : GL_FALSE;
    if (!EsCap(cap)) {
        Record(GL_INVALID_ENUM);
        return GL_FALSE;
    }
    return glIsEnabled(cap);
}

void GL_APIENTRY DepthFunc(GLenum func) {
    if (Refused() || func == S.depthFunc) return;
    glDepthFunc(func); // ES checks the value as GL 1.1 does
    if (func >= GL_NEVER && func <= GL_ALWAYS) S.depthFunc = func;
}

void GL_APIENTRY Hint(GLenum target, GLenum mode) {
    if (Refused()) return;
    if (mode != GL_FASTEST && mode != GL_NICEST && mode != GL_DONT_CARE)
        return Record(GL_INVALID_ENUM);
    // Perspective-correct interpolation is all ES does; the other hints change nothing here.
    if (target == kPerspectiveCorrectionHint)
        S.perspectiveHint = mode;
    else if (target > kPerspectiveCorrectionHint && target <= kFogHint)
        S.hints[target - kPerspectiveCorrectionHint] = mode;
    else
        Record(GL_INVALID_ENUM);
}

void GL_APIENTRY GetFloatv(GLenum pname, GLfloat* params) {
    if (Refused()) return;
    GLfloat v[16];
    int count;
    Kind kind;
    if (!OwnValues(pname, v, count, kind)) return glGetFloatv(pname, params);
    std::copy(v, v + count, params);
}

void GL_APIENTRY GetIntegerv(GLenum pname, GLint* params) {
    if (Refused()) return;
    GLfloat v[16];
    int count;
    Kind kind;
    if (!OwnValues(pname, v, count, kind)) return glGetIntegerv(pname, params);
    for (int i = 0; i < count; ++i)
        params[i] = kind == Kind::Color
                        ? static_cast<GLint>(static_cast<double>(v[i]) * 2147483647.0)
                        : static_cast<GLint>(v[i] < 0 ? v[i] - 0.5f : v[i] + 0.5f);
}

void GL_APIENTRY GetBooleanv(GLenum pname, GLboolean* params) {
    if (Refused()) return;
    GLfloat v[16];
    int count;
    Kind kind;
    if (!OwnValues(pname, v, count, kind)) return glGetBooleanv(pname, params);
    for (int i = 0; i < count; ++i)
        params[i] = v[i] != 0.0f ? GL_TRUE : GL_FALSE;
}

GLenum GL_APIENTRY GetError() {
    if (!Current) return GL_NO_ERROR;
    if (S.inside) {
        Record(GL_INVALID_OPERATION);
        return GL_NO_ERROR;
    }
    const GLenum own = S.error;
    S.error = GL_NO_ERROR;
    return own != GL_NO_ERROR ? own : glGetError();
}

const GLubyte* GL_APIENTRY GetString(GLenum name) {
    if (Refused()) return nullptr;
    return glGetString(name);
}

void GL_APIENTRY MatrixMode(GLenum mode) {
    if (Refused()) return;
    // GL_TEXTURE is not offered: nothing here applies texture matrices.
    if (mode != kModelView && mode != kProjection) return Record(GL_INVALID_ENUM);
    S.matrix = mode == kModelView ? 0 : 1;
}

void GL_APIENTRY LoadIdentity() {
    if (Refused()) return;
    Top() = Identity();
    ++S.matrixSerial;
}

void GL_APIENTRY Rotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    if (!Refused()) MultiplyTop(Rotation(angle, x, y, z));
}
void GL_APIENTRY Translatef(GLfloat x, GLfloat y, GLfloat z) {
    if (!Refused()) MultiplyTop(Translation(x, y, z));
}
void GL_APIENTRY Ortho(double l, double r, double b, double t, double n, double f) {
    if (Refused()) return;
    if (l == r || b == t || n == f) return Record(GL_INVALID_VALUE);
    MultiplyTop(Orthographic(l, r, b, t, n, f));
}

void GL_APIENTRY Begin(GLenum mode) {
    if (Refused()) return;
    switch (mode) {
    case GL_POINTS:
    case GL_LINES:
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
    case GL_TRIANGLES:
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
    case kQuads:
        break;
    case kQuadStrip: // valid in GL 1.1, not drawn by this layer
    case kPolygon:
    default:
        return Record(GL_INVALID_ENUM);
    }
    S.inside = true;
    S.primitive = mode;
    Vertices.clear();
}

void GL_APIENTRY End() {
    if (!Current) return;
    if (!S.inside) return Record(GL_INVALID_OPERATION);
    S.inside = false;
    Draw();
    Vertices.clear();
}

void GL_APIENTRY Color3f(GLfloat r, GLfloat g, GLfloat b) {
    S.color[0] = r;
    S.color[1] = g;
    S.color[2] = b;
    S.color[3] = 1.0f;
}
void GL_APIENTRY Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    S.color[0] = r;
    S.color[1] = g;
    S.color[2] = b;
    S.color[3] = a;
}
void GL_APIENTRY SecondaryColor3f(GLfloat r, GLfloat g, GLfloat b) {
    S.secondary[0] = r;
    S.secondary[1] = g;
    S.secondary[2] = b;
}
void GL_APIENTRY Vertex3f(GLfloat x, GLfloat y, GLfloat z) {
    AddVertex(x, y, z);
}
void GL_APIENTRY MultiTexCoord2fARB(GLenum target, GLfloat s, GLfloat t) {
    const int unit = static_cast<int>(target) - static_cast<int>(GL_TEXTURE0);
    if (unit < 0 || unit >= kTextureUnits) return Record(GL_INVALID_ENUM);
    S.texCoord[unit][0] = s;
    S.texCoord[unit][1] = t;
}

void GL_APIENTRY Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (!Refused()) glViewport(x, y, width, height);
}

void GL_APIENTRY ActiveTextureARB(GLenum unit) {
    if (Refused()) return;
    const int index = static_cast<int>(unit) - static_cast<int>(GL_TEXTURE0);
    if (index < 0 || index >= kTextureUnits) return Record(GL_INVALID_ENUM);
    S.activeUnit = index;
}

void GL_APIENTRY GenTextures(GLsizei n, GLuint* textures) {
    if (!Refused()) glGenTextures(n, textures);
}
void GL_APIENTRY DeleteTextures(GLsizei n, const GLuint* textures) {
    if (Refused()) return;
    glDeleteTextures(n, textures);
    // A deleted texture's units fall back to texture 0, as in GL.
    for (GLsizei i = 0; i < n; ++i)
        for (GLuint& bound : S.boundTexture)
            if (textures[i] != 0 && bound == textures[i]) bound = 0;
}

void GL_APIENTRY BindTexture(GLenum target, GLuint texture) {
    if (Refused()) return;
    if (target != GL_TEXTURE_2D) return Record(GL_INVALID_ENUM); // no 1D textures here
    if (S.boundTexture[S.activeUnit] == texture) return;
    SyncActiveUnit();
    glBindTexture(target, texture);
    S.boundTexture[S.activeUnit] = texture;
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
    switch (pname) {
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
        SyncActiveUnit();
        glTexParameteri(target, pname, param); // ES checks the values as GL 1.1 does
        return;
    default:
        Record(GL_INVALID_ENUM);
    }
}

void GL_APIENTRY TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLsizei height, GLint border, GLenum format, GLenum type,
                            const void* pixels) {
    if (Refused()) return;
    if (target != GL_TEXTURE_2D) return Record(GL_INVALID_ENUM);
    const int stored = InternalComponents(internalFormat), given = FormatComponents(format);
    if (!stored || !given || type != GL_UNSIGNED_BYTE) return Record(GL_INVALID_ENUM);
    // GL 1.1 sizes are powers of two; a border (1) is not offered.
    if (level < 0 || border != 0 || width < 0 || height < 0 ||
        (width && !PowerOfTwo(width)) || (height && !PowerOfTwo(height)))
        return Record(GL_INVALID_VALUE);
    SyncActiveUnit();
    const GLenum esInternal = stored == 3 ? GL_RGB8 : GL_RGBA8;
    const GLenum esFormat = stored == 3 ? GL_RGB : GL_RGBA;
    if (stored == given || !pixels) {
        glTexImage2D(target, level, static_cast<GLint>(esInternal), width, height, 0, esFormat,
                     GL_UNSIGNED_BYTE, pixels);
        return;
    }
    // ES converts nothing: drop or add the alpha here (once, while loading).
    const int rowBytes = RowBytes(width, given, S.unpackAlignment);
    std::vector<GLubyte> converted(static_cast<std::size_t>(width) * height * stored);
    const auto* in = static_cast<const GLubyte*>(pixels);
    for (GLsizei y = 0; y < height; ++y)
        for (GLsizei x = 0; x < width; ++x) {
            const GLubyte* p = in + y * rowBytes + x * given;
            GLubyte* q = converted.data() + (static_cast<std::size_t>(y) * width + x) * stored;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            if (stored == 4) q[3] = 255;
        }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(target, level, static_cast<GLint>(esInternal), width, height, 0, esFormat,
                 GL_UNSIGNED_BYTE, converted.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, S.unpackAlignment);
}

void GL_APIENTRY PixelStorei(GLenum pname, GLint param) {
    if (Refused()) return;
    if (pname != GL_UNPACK_ALIGNMENT && pname != GL_PACK_ALIGNMENT)
        return Record(GL_INVALID_ENUM); // row lengths and skips are not offered
    if (param != 1 && param != 2 && param != 4 && param != 8) return Record(GL_INVALID_VALUE);
    if (pname == GL_UNPACK_ALIGNMENT) S.unpackAlignment = param;
    glPixelStorei(pname, param);
}

void GL_APIENTRY ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                            GLenum type, void* pixels) {
    if (!Refused()) glReadPixels(x, y, width, height, format, type, pixels);
}

void GL_APIENTRY Fogi(GLenum pname, GLint param) {
    const GLfloat value = static_cast<GLfloat>(param);
    SetFog(pname, &value, false);
}
void GL_APIENTRY Fogf(GLenum pname, GLfloat param) {
    SetFog(pname, &param, false);
}
void GL_APIENTRY Fogfv(GLenum pname, const GLfloat* params) {
    SetFog(pname, params, true);
}

void GL_APIENTRY Finish() {
    if (!Refused()) glFinish();
}
// ---- GLSL, as wglGetProcAddress hands it out: ES 3.0's own, but linking and using programs go
// through the layer.

GLuint GL_APIENTRY CreateShader(GLenum type) {
    return Refused() ? 0 : glCreateShader(type);
}
void GL_APIENTRY ShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings,
                              const GLint* lengths) {
    if (!Refused()) glShaderSource(shader, count, strings, lengths);
}
void GL_APIENTRY CompileShader(GLuint shader) {
    if (!Refused()) glCompileShader(shader);
}
void GL_APIENTRY GetShaderiv(GLuint shader, GLenum pname, GLint* params) {
    if (!Refused()) glGetShaderiv(shader, pname, params);
}
void GL_APIENTRY GetShaderInfoLog(GLuint shader, GLsizei maxLength, GLsizei* length, GLchar* log) {
    if (!Refused()) glGetShaderInfoLog(shader, maxLength, length, log);
}
void GL_APIENTRY DeleteShader(GLuint shader) {
    if (!Refused()) glDeleteShader(shader);
}
GLuint GL_APIENTRY CreateProgram() {
    return Refused() ? 0 : glCreateProgram();
}
void GL_APIENTRY AttachShader(GLuint program, GLuint shader) {
    if (!Refused()) glAttachShader(program, shader);
}
void GL_APIENTRY GetProgramiv(GLuint program, GLenum pname, GLint* params) {
    if (!Refused()) glGetProgramiv(program, pname, params);
}
void GL_APIENTRY GetProgramInfoLog(GLuint program, GLsizei maxLength, GLsizei* length,
                                   GLchar* log) {
    if (!Refused()) glGetProgramInfoLog(program, maxLength, length, log);
}
GLint GL_APIENTRY GetUniformLocation(GLuint program, const GLchar* name) {
    return Refused() ? -1 : glGetUniformLocation(program, name);
}
void GL_APIENTRY Uniform1i(GLint location, GLint value) {
    if (!Refused()) glUniform1i(location, value);
}
void GL_APIENTRY Uniform4fv(GLint location, GLsizei count, const GLfloat* value) {
    if (!Refused()) glUniform4fv(location, count, value);
}


void GL_APIENTRY LinkProgram(GLuint program) {
    if (Refused()) return;
    GLuint shaders[16];
    GLsizei count = 0;
    glGetAttachedShaders(program, 16, &count, shaders);
    bool hasVertexShader = false;
    for (GLsizei i = 0; i < count; ++i) {
        GLint type = 0;
        glGetShaderiv(shaders[i], GL_SHADER_TYPE, &type);
        hasVertexShader |= type == GL_VERTEX_SHADER;
    }
    // A fragment program alone meant fixed-function vertex processing: the layer's.
    if (!hasVertexShader && count > 0) glAttachShader(program, O.vertexShader[0]);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    Forget(program); // a relink replaces what was known of it, twin included
    if (!linked || hasVertexShader) return;
    Remember(program);
    // Its source, for a flat twin should one be drawn.
    GLint length = 0;
    glGetShaderiv(shaders[0], GL_SHADER_SOURCE_LENGTH, &length);
    std::string source(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderSource(shaders[0], length, nullptr, source.data());
    source.resize(std::strlen(source.c_str()));
    FindProgram(program)->fragmentSource = std::move(source);
}

void GL_APIENTRY UseProgram(GLuint program) {
    if (Refused()) return;
    S.usedProgram = program;
    // Program 0 is bound lazily: the draw binds the fixed-function program if it comes to
    // that, and a caller that switches its program off and on between draws (the combiner
    // emulation, every frame) costs ES nothing.
    if (program != 0 && S.boundProgram != program) {
        glUseProgram(program);
        S.boundProgram = program;
    }
}

void GL_APIENTRY DeleteProgram(GLuint program) {
    if (Refused()) return;
    if (program == O.fixedProgram[0] || program == O.fixedProgram[1])
        return Record(GL_INVALID_VALUE); // not the caller's name
    Forget(program);
    if (S.boundProgram == program && S.usedProgram != program) {
        glUseProgram(0); // only kept bound lazily: let the deletion happen now
        S.boundProgram = 0;
    }
    glDeleteProgram(program);
}

} // namespace gl

// ---- GLU

namespace glu {

void GL_APIENTRY Perspective(double fovy, double aspect, double zNear, double zFar) {
    if (Refused()) return;
    Matrix m;
    if (Perspective(fovy, aspect, zNear, zFar, m)) MultiplyTop(m);
}

GLint GL_APIENTRY Build2DMipmaps(GLenum target, GLint internalFormat, GLsizei width,
                                 GLsizei height, GLenum format, GLenum type, const void* data) {
    if (!Current) return 0;
    if (width < 1 || height < 1) return kGluInvalidValue;
    const int given = FormatComponents(format);
    if (!given || type != GL_UNSIGNED_BYTE || !InternalComponents(internalFormat))
        return kGluInvalidEnum;
    if (S.inside) {
        Record(GL_INVALID_OPERATION);
        return 0;
    }
    const std::vector<LevelImage> levels =
        BuildMipmapChain(static_cast<const std::uint8_t*>(data), width, height,
                         RowBytes(width, given, S.unpackAlignment), given, O.maxTextureSize);
    const GLint alignment = S.unpackAlignment;
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (std::size_t i = 0; i < levels.size(); ++i)
        gl::TexImage2D(target, static_cast<GLint>(i), internalFormat, levels[i].width,
                   levels[i].height, 0, format, type, levels[i].pixels.data());
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return 0;
}

} // namespace glu

void MakeCurrent(const void* context) {
    Current = context != nullptr;
    if (!context || context == Context) return;
    Context = context;
    ResetState();
    CreateObjects();
}

void ContextDeleted(const void* context) {
    if (context != Context) return;
    Context = nullptr;
    Current = false;
    ResetState();
}

} // namespace gles
