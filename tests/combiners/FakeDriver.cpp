#include "FakeDriver.h"

#include <map>

namespace fakedriver {

namespace {

Record R;
std::map<std::pair<int, GLenum>, bool> Enabled; // (unit, cap); unit -1 for non-texture caps
int Active = 0;
GLuint NextName = 1;

int UnitOf(GLenum cap) {
    return cap == GL_TEXTURE_2D ? Active : -1;
}

void APIENTRY Enable(GLenum cap) {
    R.forwardedEnables.push_back(cap);
    Enabled[{UnitOf(cap), cap}] = true;
}
void APIENTRY Disable(GLenum cap) {
    R.forwardedEnables.push_back(cap);
    Enabled[{UnitOf(cap), cap}] = false;
}
GLboolean APIENTRY IsEnabled(GLenum cap) {
    return Enabled[{UnitOf(cap), cap}] ? 1 : 0;
}
void APIENTRY GetIntegerv(GLenum pname, GLint* v) {
    if (pname == GL_MAX_TEXTURE_UNITS_ARB) *v = R.textureUnits;
    if (pname == GL_ACTIVE_TEXTURE_ARB) *v = static_cast<GLint>(GL_TEXTURE0_ARB) + Active;
    if (pname == GL_FOG_MODE) *v = R.fogMode;
}
void APIENTRY GetFloatv(GLenum, GLfloat*) {}
void APIENTRY GetBooleanv(GLenum, GLboolean*) {}
GLenum APIENTRY GetError() {
    if (R.pendingErrors.empty()) return GL_NO_ERROR;
    const GLenum e = R.pendingErrors.front();
    R.pendingErrors.erase(R.pendingErrors.begin());
    return e;
}
void APIENTRY Begin(GLenum) {}
void APIENTRY End() {}
void APIENTRY ActiveTextureARB(GLenum unit) {
    Active = static_cast<int>(unit - GL_TEXTURE0_ARB);
}

GLuint APIENTRY CreateShader(GLenum) {
    ++R.shadersCreated;
    return NextName++;
}
void APIENTRY ShaderSource(GLuint, GLsizei count, const GLchar* const* strings, const GLint*) {
    std::string s;
    for (GLsizei i = 0; i < count; ++i)
        s += strings[i];
    R.sources.push_back(s);
}
void APIENTRY CompileShader(GLuint) {}
void APIENTRY GetShaderiv(GLuint, GLenum pname, GLint* v) {
    *v = pname == GL_COMPILE_STATUS ? (R.failCompile ? 0 : 1) : 0;
}
void APIENTRY GetShaderInfoLog(GLuint, GLsizei, GLsizei*, GLchar* log) {
    if (log) *log = '\0';
}
void APIENTRY DeleteShader(GLuint) {}
GLuint APIENTRY CreateProgram() {
    return NextName++;
}
void APIENTRY AttachShader(GLuint, GLuint) {}
void APIENTRY LinkProgram(GLuint) {
    ++R.programsLinked;
}
void APIENTRY GetProgramiv(GLuint, GLenum pname, GLint* v) {
    *v = pname == GL_LINK_STATUS;
}
void APIENTRY GetProgramInfoLog(GLuint, GLsizei, GLsizei*, GLchar* log) {
    if (log) *log = '\0';
}
void APIENTRY DeleteProgram(GLuint p) {
    R.deletedPrograms.push_back(p);
}
void APIENTRY UseProgram(GLuint p) {
    R.useProgram.push_back(p);
}
GLint APIENTRY GetUniformLocation(GLuint, const GLchar*) {
    return 1;
}
void APIENTRY Uniform1i(GLint, GLint) {}
void APIENTRY Uniform4fv(GLint, GLsizei, const GLfloat*) {
    ++R.uniformColorLoads;
}

} // namespace

Record& Get() {
    return R;
}

combiners::DriverTable Reset() {
    R = Record{};
    Enabled.clear();
    Active = 0;
    combiners::DriverTable t{};
#define FAKE_WRAPPED(prefix, name) t.name = name;
#define FAKE_GLSL(prefix, ret, name, params, requirement) t.name = name;
    BD_COMBINERS_WRAPPED_FUNCTIONS(FAKE_WRAPPED)
    BD_GLSL_FUNCTIONS(FAKE_GLSL)
#undef FAKE_WRAPPED
#undef FAKE_GLSL
    t.ActiveTextureARB = ActiveTextureARB;
    return t;
}

} // namespace fakedriver
