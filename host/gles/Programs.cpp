// Programs: the layer's vertex shader and fixed-function fragment programs (GL_MODULATE per
// enabled unit, of the target it reads, colour sum, fog), made when a draw first needs them;
// the callers' fragment programs linked with that vertex shader, their flat-shaded twins, and
// the uniforms each draw loads from the layer's state. The callers' shaders and programs have
// names of the layer's, each with what makes it again (sources, attachments, uniform values)
// should ES lose the context; the GLSL calls go to ES's objects under those names.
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

// ---- the callers' names and what makes each shader and program again

ShaderObject* ShaderNamed(GLuint name) {
    auto it = S.programs.shaders.find(name);
    return it == S.programs.shaders.end() ? nullptr : &it->second;
}

ProgramObject* ProgramNamed(GLuint name) {
    auto it = S.programs.objects.find(name);
    return it == S.programs.objects.end() ? nullptr : &it->second;
}

// Shaders and programs share their names, as in GL.
GLuint NewName() {
    Programs& p = S.programs;
    while (p.shaders.count(p.nextName) || p.objects.count(p.nextName))
        ++p.nextName;
    return p.nextName++;
}

// ES has an object for it: the context is there, and it was not made while the context was
// lost.
bool Sent(GLuint es) {
    return !S.lost && es != 0;
}

UniformValue* UniformAt(ProgramObject& p, GLint location) {
    for (UniformValue& u : p.uniforms)
        if (u.location == location) return &u;
    return nullptr;
}

// The caller's program in use, if it has one.
ProgramObject* UsedProgram() {
    return S.programs.used ? ProgramNamed(S.programs.used) : nullptr;
}

// Into ES's program in use.
void LoadValue(const UniformValue& u) {
    if (u.type == GL_INT) glUniform1i(u.es, u.integer);
    if (u.type == GL_FLOAT_VEC4)
        glUniform4fv(u.es, static_cast<GLsizei>(u.vectors.size() / 4), u.vectors.data());
}

// What the layer keeps of a program ES has just linked: its uniforms for the draws, and its
// fragment source for a flat twin, if it is one the layer gave its vertex shader.
void AfterLink(const ProgramObject& p) {
    GLint linked = GL_FALSE;
    glGetProgramiv(p.es, GL_LINK_STATUS, &linked);
    Forget(p.es); // a relink replaces what was known of it, twin included
    if (!linked || !p.withLayerVertexShader) return;
    Remember(p.es);
    for (GLuint name : p.attached) {
        const auto it = S.programs.shaders.find(name);
        if (it != S.programs.shaders.end() && it->second.type == GL_FRAGMENT_SHADER)
            FindProgram(p.es)->fragmentSource = it->second.source;
    }
}

// Drops the deleted shaders no program has attached any more.
void DropDetachedShaders() {
    auto& shaders = S.programs.shaders;
    for (auto it = shaders.begin(); it != shaders.end();) {
        bool attached = false;
        for (const auto& [name, program] : S.programs.objects)
            attached |= std::find(program.attached.begin(), program.attached.end(), it->first) !=
                        program.attached.end();
        it = it->second.deleted && !attached ? shaders.erase(it) : std::next(it);
    }
}

} // namespace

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

void RemakePrograms() {
    Programs& p = S.programs;
    for (auto& [name, shader] : p.shaders) {
        shader.es = glCreateShader(shader.type);
        const char* text = shader.source.c_str();
        glShaderSource(shader.es, 1, &text, nullptr);
        if (shader.compiled) glCompileShader(shader.es);
    }
    for (auto& [name, program] : p.objects) {
        program.es = glCreateProgram();
        for (GLuint shader : program.attached)
            glAttachShader(program.es, p.shaders.at(shader).es);
        if (program.withLayerVertexShader) glAttachShader(program.es, VertexShader(false));
        if (!program.linked) continue;
        glLinkProgram(program.es);
        AfterLink(program);
        Bind(program.es);
        for (UniformValue& u : program.uniforms) {
            u.es = glGetUniformLocation(program.es, u.name.c_str());
            LoadValue(u);
        }
    }
    for (auto& [name, shader] : p.shaders)
        if (shader.deleted) glDeleteShader(shader.es);
    const ProgramObject* used = UsedProgram();
    p.usedEs = used ? used->es : 0;
    Bind(p.usedEs);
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

// ---- GLSL, as wglGetProcAddress hands it out: ES 3.0's, on ES's objects under the layer's
// names; linking and using programs go through the layer. While the context is lost the calls
// are kept, and what they ask answered from what was kept.

GLuint GL_APIENTRY CreateShader(GLenum type) {
    if (Refused()) return 0;
    if (type != GL_VERTEX_SHADER && type != GL_FRAGMENT_SHADER) {
        Record(GL_INVALID_ENUM);
        return 0;
    }
    ShaderObject shader;
    shader.type = type;
    if (!S.lost) shader.es = glCreateShader(type);
    const GLuint name = NewName();
    S.programs.shaders.emplace(name, std::move(shader));
    return name;
}

void GL_APIENTRY ShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings,
                              const GLint* lengths) {
    if (Refused()) return;
    ShaderObject* s = ShaderNamed(shader);
    if (!s) return Record(GL_INVALID_VALUE);
    if (count < 0) return Record(GL_INVALID_VALUE);
    s->source.clear();
    for (GLsizei i = 0; i < count; ++i) {
        if (lengths && lengths[i] >= 0)
            s->source.append(strings[i], static_cast<std::size_t>(lengths[i]));
        else
            s->source.append(strings[i]);
    }
    s->compiled = false;
    const char* text = s->source.c_str();
    if (Sent(s->es)) glShaderSource(s->es, 1, &text, nullptr);
}

void GL_APIENTRY CompileShader(GLuint shader) {
    if (Refused()) return;
    ShaderObject* s = ShaderNamed(shader);
    if (!s) return Record(GL_INVALID_VALUE);
    s->compiled = true;
    if (Sent(s->es)) glCompileShader(s->es);
}

void GL_APIENTRY GetShaderiv(GLuint shader, GLenum pname, GLint* params) {
    if (Refused()) return;
    ShaderObject* s = ShaderNamed(shader);
    if (!s) return Record(GL_INVALID_VALUE);
    if (Sent(s->es)) {
        glGetShaderiv(s->es, pname, params);
        if (pname != GL_COMPILE_STATUS || *params != GL_FALSE || !LostMeanwhile()) return;
    }
    // Without ES: a shader compiles as it will when ES is back, as it did before.
    switch (pname) {
    case GL_SHADER_TYPE:
        *params = static_cast<GLint>(s->type);
        return;
    case GL_COMPILE_STATUS:
        *params = s->compiled ? GL_TRUE : GL_FALSE;
        return;
    case GL_DELETE_STATUS:
        *params = s->deleted ? GL_TRUE : GL_FALSE;
        return;
    case GL_INFO_LOG_LENGTH:
        *params = 0;
        return;
    case GL_SHADER_SOURCE_LENGTH:
        *params = static_cast<GLint>(s->source.size() + 1);
        return;
    default:
        return Record(GL_INVALID_ENUM);
    }
}

void GL_APIENTRY GetShaderInfoLog(GLuint shader, GLsizei maxLength, GLsizei* length, GLchar* log) {
    if (Refused()) return;
    ShaderObject* s = ShaderNamed(shader);
    if (!s) return Record(GL_INVALID_VALUE);
    if (Sent(s->es)) return glGetShaderInfoLog(s->es, maxLength, length, log);
    if (length) *length = 0;
    if (log && maxLength > 0) log[0] = '\0';
}

void GL_APIENTRY DeleteShader(GLuint shader) {
    if (Refused() || shader == 0) return;
    ShaderObject* s = ShaderNamed(shader);
    if (!s) return Record(GL_INVALID_VALUE);
    if (s->deleted) return;
    if (Sent(s->es)) glDeleteShader(s->es);
    s->deleted = true; // goes when no program has it attached
    DropDetachedShaders();
}

GLuint GL_APIENTRY CreateProgram() {
    if (Refused()) return 0;
    ProgramObject program;
    if (!S.lost) program.es = glCreateProgram();
    const GLuint name = NewName();
    S.programs.objects.emplace(name, std::move(program));
    return name;
}

void GL_APIENTRY AttachShader(GLuint program, GLuint shader) {
    if (Refused()) return;
    ProgramObject* p = ProgramNamed(program);
    ShaderObject* s = ShaderNamed(shader);
    if (!p || !s) return Record(GL_INVALID_VALUE);
    if (std::find(p->attached.begin(), p->attached.end(), shader) != p->attached.end())
        return Record(GL_INVALID_OPERATION);
    p->attached.push_back(shader);
    if (Sent(p->es) && s->es) glAttachShader(p->es, s->es);
}

void GL_APIENTRY GetProgramiv(GLuint program, GLenum pname, GLint* params) {
    if (Refused()) return;
    ProgramObject* p = ProgramNamed(program);
    if (!p) return Record(GL_INVALID_VALUE);
    if (Sent(p->es)) {
        glGetProgramiv(p->es, pname, params);
        if (pname != GL_LINK_STATUS || *params != GL_FALSE || !LostMeanwhile()) return;
    }
    switch (pname) {
    case GL_LINK_STATUS:
        *params = p->linked ? GL_TRUE : GL_FALSE;
        return;
    case GL_ATTACHED_SHADERS:
        *params = static_cast<GLint>(p->attached.size());
        return;
    case GL_DELETE_STATUS:
    case GL_VALIDATE_STATUS:
    case GL_INFO_LOG_LENGTH:
    case GL_ACTIVE_UNIFORMS:
    case GL_ACTIVE_ATTRIBUTES:
        *params = 0;
        return;
    default:
        return Record(GL_INVALID_ENUM);
    }
}

void GL_APIENTRY GetProgramInfoLog(GLuint program, GLsizei maxLength, GLsizei* length,
                                   GLchar* log) {
    if (Refused()) return;
    ProgramObject* p = ProgramNamed(program);
    if (!p) return Record(GL_INVALID_VALUE);
    if (Sent(p->es)) return glGetProgramInfoLog(p->es, maxLength, length, log);
    if (length) *length = 0;
    if (log && maxLength > 0) log[0] = '\0';
}

GLint GL_APIENTRY GetUniformLocation(GLuint program, const GLchar* name) {
    if (Refused()) return -1;
    ProgramObject* p = ProgramNamed(program);
    if (!p) {
        Record(GL_INVALID_VALUE);
        return -1;
    }
    for (const UniformValue& u : p->uniforms)
        if (u.name == name) return u.location;
    // Without ES the uniform is given a place, found in ES's program when it is back.
    const GLint es = Sent(p->es) ? glGetUniformLocation(p->es, name) : -1;
    if (es < 0 && Sent(p->es) && !LostMeanwhile()) return es; // not an active uniform
    GLint location = es;
    if (es < 0 || UniformAt(*p, es)) {
        location = 0; // a place no other uniform of it has
        for (const UniformValue& u : p->uniforms)
            location = std::max(location, u.location + 1);
    }
    UniformValue u;
    u.name = name;
    u.location = location;
    u.es = es;
    p->uniforms.push_back(std::move(u));
    return location;
}

void GL_APIENTRY Uniform1i(GLint location, GLint value) {
    if (Refused() || location == -1) return;
    ProgramObject* p = UsedProgram();
    if (!p) return Record(GL_INVALID_OPERATION);
    UniformValue* u = UniformAt(*p, location);
    if (u) {
        u->type = GL_INT;
        u->integer = value;
    }
    if (Sent(p->es)) glUniform1i(u ? u->es : location, value);
}

void GL_APIENTRY Uniform4fv(GLint location, GLsizei count, const GLfloat* value) {
    if (Compiling()) {
        std::vector<GLfloat> copy;
        if (count > 0 && value) copy.assign(value, value + 4 * static_cast<std::size_t>(count));
        if (Compiled([=] { Uniform4fv(location, count, copy.empty() ? value : copy.data()); }))
            return;
    }
    if (Refused() || location == -1) return;
    if (count < 0) return Record(GL_INVALID_VALUE);
    ProgramObject* p = UsedProgram();
    if (!p) return Record(GL_INVALID_OPERATION);
    UniformValue* u = UniformAt(*p, location);
    if (u) {
        u->type = GL_FLOAT_VEC4;
        u->vectors.assign(value, value + 4 * count);
    }
    if (Sent(p->es)) glUniform4fv(u ? u->es : location, count, value);
}

void GL_APIENTRY LinkProgram(GLuint program) {
    if (Refused()) return;
    ProgramObject* p = ProgramNamed(program);
    if (!p) return Record(GL_INVALID_VALUE);
    bool hasVertexShader = false;
    for (GLuint name : p->attached)
        hasVertexShader |= S.programs.shaders.at(name).type == GL_VERTEX_SHADER;
    // A fragment program alone meant fixed-function vertex processing: the layer's.
    const bool layers = !hasVertexShader && !p->attached.empty();
    if (layers && !p->withLayerVertexShader && Sent(p->es))
        glAttachShader(p->es, VertexShader(false));
    p->withLayerVertexShader = layers;
    p->linked = true;
    p->uniforms.clear(); // a link places them anew
    if (!Sent(p->es)) return;
    glLinkProgram(p->es);
    AfterLink(*p);
}

void GL_APIENTRY UseProgram(GLuint program) {
    if (Refused()) return;
    ProgramObject* p = program ? ProgramNamed(program) : nullptr;
    if (program && !p) return Record(GL_INVALID_VALUE);
    S.programs.used = program;
    S.programs.usedEs = p ? p->es : 0;
    // Program 0 is bound lazily: the draw binds the fixed-function program if it comes to
    // that, and a caller that switches its program off and on between draws (the combiner
    // emulation, every frame) costs ES nothing.
    if (p && Sent(p->es)) Bind(p->es);
}

void GL_APIENTRY DeleteProgram(GLuint program) {
    if (Refused() || program == 0) return;
    ProgramObject* p = ProgramNamed(program);
    if (!p) return Record(GL_INVALID_VALUE);
    const GLuint es = p->es;
    S.programs.objects.erase(program);
    DropDetachedShaders();
    if (!Sent(es)) return;
    Forget(es);
    if (S.es.program == es && S.programs.used != program) {
        glUseProgram(0); // only kept bound lazily: let the deletion happen now
        S.es.program = 0;
    }
    glDeleteProgram(es);
}

} // namespace gles::gl
