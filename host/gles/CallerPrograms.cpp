// The callers' shaders and programs: names of the layer's, each with what makes it again
// (sources, attachments, uniform values) should ES lose the context; the GLSL calls go to ES's
// objects under those names. A program that brings no vertex shader links with the layer's
// (Programs.cpp).
#include "host/gles/State.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace gles::gl {
namespace {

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

// The layer hears of a program ES has just linked: its uniforms for the draws, and its
// fragment source for a flat twin, if it is one the layer gave its vertex shader.
void AfterLink(const ProgramObject& p) {
    GLint linked = GL_FALSE;
    glGetProgramiv(p.es, GL_LINK_STATUS, &linked);
    std::string fragment;
    for (GLuint name : p.attached) {
        const auto it = S.programs.shaders.find(name);
        if (it != S.programs.shaders.end() && it->second.type == GL_FRAGMENT_SHADER)
            fragment = it->second.source;
    }
    KnowCallerProgram(p.es, linked && p.withLayerVertexShader, fragment);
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
        if (program.withLayerVertexShader) glAttachShader(program.es, LayerVertexShader());
        if (!program.linked) continue;
        glLinkProgram(program.es);
        AfterLink(program);
        BindProgram(program.es);
        for (UniformValue& u : program.uniforms) {
            u.es = glGetUniformLocation(program.es, u.name.c_str());
            LoadValue(u);
        }
    }
    for (auto& [name, shader] : p.shaders)
        if (shader.deleted) glDeleteShader(shader.es);
    const ProgramObject* used = UsedProgram();
    p.usedEs = used ? used->es : 0;
    BindProgram(p.usedEs);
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
        glAttachShader(p->es, LayerVertexShader());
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
    if (p && Sent(p->es)) BindProgram(p->es);
}

void GL_APIENTRY DeleteProgram(GLuint program) {
    if (Refused() || program == 0) return;
    ProgramObject* p = ProgramNamed(program);
    if (!p) return Record(GL_INVALID_VALUE);
    const GLuint es = p->es;
    S.programs.objects.erase(program);
    DropDetachedShaders();
    if (!Sent(es)) return;
    ForgetCallerProgram(es);
    if (S.es.program == es && S.programs.used != program) {
        glUseProgram(0); // only kept bound lazily: let the deletion happen now
        S.es.program = 0;
    }
    glDeleteProgram(es);
}

} // namespace gles::gl
