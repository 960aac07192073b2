// The layer's own programs: its vertex shader and fixed-function fragment programs (GL_MODULATE
// per enabled unit, of the target it reads, colour sum, fog), made when a draw first needs them;
// the callers' fragment programs as the layer links them with that vertex shader, their
// flat-shaded twins, and the uniforms each draw loads from the layer's state. The callers'
// names for their shaders and programs, and what makes those again, are CallerPrograms.cpp's.
#include "host/gles/State.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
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

// The layer's vertex shader, smooth or flat, compiled the first time it is needed.
GLuint VertexShader(bool flat) {
    GLuint& shader = S.programs.vertexShader[flat];
    if (!shader) {
        const std::string source = flat ? FlatSource(kVertexShader) : kVertexShader;
        const char* parts[] = {source.c_str()};
        shader = Compile(GL_VERTEX_SHADER, parts, 1);
    }
    return shader;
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

void Bind(GLuint program) {
    if (S.es.program == program) return;
    glUseProgram(program);
    S.es.program = program;
}

void SetSamplers(GLuint program) {
    Bind(program);
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        const char name[] = {
            'b', 'd', '_', 'T', 'e', 'x', 't', 'u', 'r', 'e', static_cast<char>('0' + unit), '\0'};
        glUniform1i(glGetUniformLocation(program, name), unit);
    }
}

// The fixed-function program for `samplers` and shading, made the first time a draw needs it.
GLuint FixedProgramFor(unsigned samplers, bool flat) {
    Programs& p = S.programs;
    for (const FixedProgram& f : p.fixed)
        if (f.samplers == samplers && f.flat == flat) return f.id;
    const std::string prelude = flat ? FlatSource(kFragmentPrelude) : kFragmentPrelude;
    const std::string body = FixedFragmentBody(samplers);
    const char* fragmentParts[] = {prelude.c_str(), body.c_str()};
    const GLuint id = LinkWith(VertexShader(flat), fragmentParts, 2);
    SetSamplers(id); // leaves it in use
    Remember(id);
    p.fixed.push_back({samplers, flat, id});
    return id;
}

// The flat twin of a caller's program, made the first time it is drawn with flat shading.
GLuint FlatTwin(GLuint program) {
    ProgramInfo* info = FindProgram(program);
    if (!info || info->fragmentSource.empty()) return program; // not one the layer linked
    if (info->twin) return info->twin;
    const std::string source = FlatSource(info->fragmentSource);
    const char* parts[] = {source.c_str()};
    const GLuint twin = LinkWith(VertexShader(true), parts, 1);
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

} // namespace

GLuint LayerVertexShader() {
    return VertexShader(false);
}

void BindProgram(GLuint program) {
    Bind(program);
}

void KnowCallerProgram(GLuint es, bool withLayerVertexShader, const std::string& fragmentSource) {
    Forget(es); // a relink replaces what was known of it, twin included
    if (!withLayerVertexShader) return;
    Remember(es);
    FindProgram(es)->fragmentSource = fragmentSource;
}

void ForgetCallerProgram(GLuint es) {
    Forget(es);
}

void CreatePrograms() {
    // The layer's own are made when a draw first needs them (most callers bring their own),
    // but the vertex shader the callers' programs link with: it is compiled now, without
    // waiting for it, so the GPU may compile it while the caller does its own work.
    Programs& p = S.programs;
    p.known.clear();
    p.last = nullptr;
    p.vertexShader[0] = p.vertexShader[1] = 0;
    p.fixed.clear();
    VertexShader(false);
}

GLuint ProgramForDraw() {
    const GLuint used = S.programs.usedEs;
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
    const GLuint used = S.programs.usedEs;
    if (used && program != used) Bind(used);
}

} // namespace gles::gl
