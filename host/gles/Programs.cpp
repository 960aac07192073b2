// Programs: the layer's vertex shader and fixed-function fragment programs (GL_MODULATE per
// enabled unit, of the target it reads, colour sum, fog), the callers' fragment programs linked
// with that vertex shader, their flat-shaded twins, and the uniforms each draw loads from the
// layer's state. The GLSL calls pass through to ES but for linking, using and deleting
// programs.
#include "host/gles/State.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace gles::gl {

namespace {

const char* const kVertexShader = R"(#version 300 es
#ifndef BD_SHADING
#define BD_SHADING smooth
#endif
layout(location = 0) in vec4 bd_Vertex;
layout(location = 1) in vec4 bd_VertexColor;
layout(location = 2) in vec4 bd_VertexSecondaryColor;
layout(location = 3) in vec3 bd_VertexTexCoord0;
layout(location = 4) in vec3 bd_VertexTexCoord1;
layout(location = 5) in vec3 bd_VertexTexCoord2;
layout(location = 6) in vec3 bd_VertexTexCoord3;
uniform mat4 bd_ModelViewProjection;
uniform vec4 bd_EyeZ; // the modelview's third row
BD_SHADING out vec4 bd_Color;
BD_SHADING out vec4 bd_SecondaryColor;
out vec2 bd_TexCoord0;
out vec2 bd_TexCoord1;
out vec2 bd_TexCoord2;
out vec2 bd_TexCoord3;
out vec3 bd_TexCoordStr0;
out vec3 bd_TexCoordStr1;
out vec3 bd_TexCoordStr2;
out vec3 bd_TexCoordStr3;
out float bd_FogFragCoord;
void main()
{
    gl_Position = bd_ModelViewProjection * bd_Vertex;
    bd_Color = clamp(bd_VertexColor, 0.0, 1.0);
    bd_SecondaryColor = clamp(bd_VertexSecondaryColor, 0.0, 1.0);
    bd_TexCoord0 = bd_VertexTexCoord0.st;
    bd_TexCoord1 = bd_VertexTexCoord1.st;
    bd_TexCoord2 = bd_VertexTexCoord2.st;
    bd_TexCoord3 = bd_VertexTexCoord3.st;
    bd_TexCoordStr0 = bd_VertexTexCoord0;
    bd_TexCoordStr1 = bd_VertexTexCoord1;
    bd_TexCoordStr2 = bd_VertexTexCoord2;
    bd_TexCoordStr3 = bd_VertexTexCoord3;
    bd_FogFragCoord = abs(dot(bd_EyeZ, bd_Vertex)); // eye-plane distance, as Mesa takes it
}
)";

// Texture environment GL_MODULATE on each enabled unit, colour sum, fog: the samplers and
// lookups of each unit's target (FixedProgram::samplers), then the rest.
std::string FixedFragmentBody(unsigned samplers) {
    std::string body;
    std::string lookups;
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        const TextureLookup& t = kTextureLookups[(samplers >> (3 * unit)) & 7];
        const std::string sampler = "bd_Texture" + std::to_string(unit);
        body += std::string("uniform ") + t.sampler + " " + sampler + ";\n";
        if (t.components == 3) body += "in vec3 " + TexCoord(unit, 3) + ";\n";
        lookups += std::string("    if (bd_TextureOn.") + "xyzw"[unit] + " > 0.5) color *= " +
                   LookupText(t.lookup, sampler, TexCoord(unit, t.components)) + ";\n";
    }
    return body + R"(uniform vec4 bd_TextureOn;
uniform bool bd_ColorSum;
uniform int bd_FogMode; // 0 off, 1 linear, 2 exp, 3 exp2
void main()
{
    vec4 color = bd_Color;
)" + lookups +
           R"(    if (bd_ColorSum)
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
}

// The units' samplers as FixedProgram keeps them: each unit's Target, 2D where it has none.
unsigned FixedSamplers() {
    unsigned samplers = 0;
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        const int target = UnitTarget(unit);
        samplers |= static_cast<unsigned>(target < 0 ? k2D : target) << (3 * unit);
    }
    return samplers;
}

unsigned AllTwoD() {
    unsigned samplers = 0;
    for (int unit = 0; unit < kTextureUnits; ++unit)
        samplers |= static_cast<unsigned>(k2D) << (3 * unit);
    return samplers;
}

GLuint Compile(GLenum type, const char* const* parts, GLsizei count) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, count, parts, nullptr);
    glCompileShader(shader);
    return shader;
}

ProgramInfo* FindProgram(GLuint id) {
    Programs& p = S.programs;
    if (p.last && p.last->id == id) return p.last;
    for (ProgramInfo& info : p.known)
        if (info.id == id) return p.last = &info;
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
    std::vector<ProgramInfo>& known = S.programs.known;
    S.programs.last = nullptr;
    known.erase(std::remove_if(known.begin(), known.end(),
                               [&](const ProgramInfo& p) { return p.id == id; }),
                known.end());
    known.push_back(info);
}

// Forgets a program and deletes its flat twin, if it has one.
void Forget(GLuint id) {
    std::vector<ProgramInfo>& known = S.programs.known;
    S.programs.last = nullptr;
    for (const ProgramInfo& p : known)
        if (p.twinOf == id) glDeleteProgram(p.id);
    known.erase(std::remove_if(known.begin(), known.end(),
                               [&](const ProgramInfo& p) { return p.id == id || p.twinOf == id; }),
                known.end());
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
        const char name[] = {
            'b', 'd', '_', 'T', 'e', 'x', 't', 'u', 'r', 'e', static_cast<char>('0' + unit), '\0'};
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
    const GLuint twin = LinkWith(S.programs.vertexShader[1], parts, 1);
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
        glGetActiveUniform(from, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        if (std::strncmp(name, "bd_", 3) == 0) continue; // the layer's own, loaded per draw
        const GLint source = glGetUniformLocation(from, name);
        const GLint target = glGetUniformLocation(to, name);
        if (source < 0 || target < 0) continue;
        if (type == GL_FLOAT_VEC4) {
            GLfloat v[4];
            glGetUniformfv(from, source, v);
            glUniform4fv(target, 1, v);
        } else if (type == GL_SAMPLER_2D || type == GL_SAMPLER_3D || type == GL_SAMPLER_CUBE ||
                   type == GL_INT || type == GL_BOOL) {
            GLint v = 0;
            glGetUniformiv(from, source, &v);
            glUniform1i(target, v);
        }
    }
}

// The layer's uniforms of the program in use, each only when what it shows has changed
// since it was last loaded into that program.
void LoadUniforms(ProgramInfo& p) {
    const Matrices& m = S.matrices;
    const Fixed& f = S.fixed;
    if (p.matrixSerial != m.serial) {
        if (p.modelViewProjection >= 0)
            glUniformMatrix4fv(p.modelViewProjection, 1, GL_FALSE, ModelViewProjection().m);
        p.matrixSerial = m.serial;
    }
    // The eye distance feeds fog alone: without fog it waits until fog is on.
    if (f.fog && p.eyeZ >= 0 && p.eyeZSerial != m.serial) {
        const Matrix& mv = m.matrix[0];
        glUniform4f(p.eyeZ, mv.m[2], mv.m[6], mv.m[10], mv.m[14]);
        p.eyeZSerial = m.serial;
    }
    if (p.fogSerial != f.fogSerial) {
        if (p.fogColor >= 0) glUniform4fv(p.fogColor, 1, f.fogColor);
        if (p.fog >= 0)
            glUniform4f(p.fog, f.fogDensity, f.fogStart, f.fogEnd, 1.0f / (f.fogEnd - f.fogStart));
        p.fogSerial = f.fogSerial;
    }
    if (p.textureOn >= 0 && p.fixedSerial != f.serial) {
        GLfloat on[kTextureUnits];
        for (int unit = 0; unit < kTextureUnits; ++unit)
            on[unit] = UnitTarget(unit) >= 0 ? 1.0f : 0.0f;
        glUniform4fv(p.textureOn, 1, on);
        glUniform1i(p.colorSum, f.colorSum ? 1 : 0);
        const GLint mode = !f.fog ? 0 : f.fogMode == GL_LINEAR ? 1 : f.fogMode == kExp ? 2 : 3;
        glUniform1i(p.fogMode, mode);
        p.fixedSerial = f.serial;
    }
}

void Bind(GLuint program) {
    if (S.es.program == program) return;
    glUseProgram(program);
    S.es.program = program;
}

// The fixed-function program for `samplers` and shading, made if the layer has none yet.
GLuint FixedProgramFor(unsigned samplers, bool flat) {
    Programs& p = S.programs;
    for (const FixedProgram& f : p.fixed)
        if (f.samplers == samplers && f.flat == flat) return f.id;
    const std::string prelude = flat ? FlatSource(kFragmentPrelude) : kFragmentPrelude;
    const std::string body = FixedFragmentBody(samplers);
    const char* fragmentParts[] = {prelude.c_str(), body.c_str()};
    const GLuint id = LinkWith(p.vertexShader[flat], fragmentParts, 2);
    SetSamplers(id);
    Remember(id);
    p.fixed.push_back({samplers, flat, id});
    S.es.program = id; // SetSamplers left it in use
    return id;
}

bool IsFixedProgram(GLuint program) {
    for (const FixedProgram& f : S.programs.fixed)
        if (f.id == program) return true;
    return false;
}

} // namespace

void CreatePrograms() {
    Programs& p = S.programs;
    const std::string smooth = kVertexShader, flat = FlatSource(kVertexShader);
    for (int f = 0; f < 2; ++f) {
        const char* vertexParts[] = {(f ? flat : smooth).c_str()};
        p.vertexShader[f] = Compile(GL_VERTEX_SHADER, vertexParts, 1);
    }
    // What GL 1.1 programs draw with, ready before the first draw.
    for (bool shading : {false, true})
        FixedProgramFor(AllTwoD(), shading);
    glUseProgram(0);
    S.es.program = 0;
}

GLuint ProgramForDraw() {
    const GLuint used = S.programs.used;
    const bool flat = S.fixed.flat;
    GLuint program = used ? used : FixedProgramFor(FixedSamplers(), flat);
    const bool twin = flat && used;
    if (twin) program = FlatTwin(used);
    Bind(program);
    if (twin && program != used) CopyUniforms(used, program);
    if (ProgramInfo* info = FindProgram(program)) LoadUniforms(*info);
    return program;
}

void AfterDraw(GLuint program) {
    // The caller's uniform calls go to the program it uses, not to the twin.
    const GLuint used = S.programs.used;
    if (used && program != used) {
        glUseProgram(used);
        S.es.program = used;
    }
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
    if (Compiling()) {
        std::vector<GLfloat> copy;
        if (count > 0 && value) copy.assign(value, value + 4 * static_cast<std::size_t>(count));
        if (Compiled([=] { Uniform4fv(location, count, copy.empty() ? value : copy.data()); }))
            return;
    }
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
    if (!hasVertexShader && count > 0) glAttachShader(program, S.programs.vertexShader[0]);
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
    S.programs.used = program;
    // Program 0 is bound lazily: the draw binds the fixed-function program if it comes to
    // that, and a caller that switches its program off and on between draws (the combiner
    // emulation, every frame) costs ES nothing.
    if (program != 0) Bind(program);
}

void GL_APIENTRY DeleteProgram(GLuint program) {
    if (Refused()) return;
    if (IsFixedProgram(program)) return Record(GL_INVALID_VALUE); // not the caller's name
    Forget(program);
    if (S.es.program == program && S.programs.used != program) {
        glUseProgram(0); // only kept bound lazily: let the deletion happen now
        S.es.program = 0;
    }
    glDeleteProgram(program);
}

} // namespace gles::gl
