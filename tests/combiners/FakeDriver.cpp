#include "FakeDriver.h"

#include "host/combiners/State.h"

#include <map>
#include <type_traits>

namespace fakedriver {

namespace {

Record R;
std::map<std::pair<int, GLenum>, bool> Enabled; // (unit, cap); unit -1 for non-texture caps
int Active = 0;
// Shaders and programs draw from this one counter, so their names never coincide. Reset leaves it
// running, so tests should not expect particular names.
GLuint NextName = 1;
GLuint Compiling = 0; // the list between NewList and EndList

// Every function of the driver lists, made from its signature: it does nothing and answers
// zero. The functions below with behaviour of their own replace some of them.
template <typename Signature> struct Inert;
template <typename R, typename... A> struct Inert<R(A...)> {
    static R APIENTRY Call(A...) {
        // A void function has nothing to return; the others give a value-initialised result, which
        // is zero or null. R here is the template's return type, not the Record.
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

int UnitOf(GLenum cap) {
    // Texture targets are enabled per unit: with Active at 2, a target is filed under {2, cap},
    // and switching to unit 0 makes IsEnabled look at a different entry.
    for (GLenum target : combiners::kTextureTargets)
        if (cap == target) return Active;
    return -1;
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
    if (pname == GL_MAX_LIST_NESTING) *v = R.maxListNesting;
}
const GLubyte* APIENTRY GetString(GLenum name) {
    const char* s = name == GL_VERSION ? R.version : name == GL_EXTENSIONS ? R.extensions : "";
    return reinterpret_cast<const GLubyte*>(s);
}
void APIENTRY Begin(GLenum) {
    ++R.begins;
}

void APIENTRY NewList(GLuint list, GLenum mode) {
    R.listCalls.push_back("NewList " + std::to_string(list) +
                          (mode == GL_COMPILE ? " COMPILE" : " COMPILE_AND_EXECUTE"));
    Compiling = list;
}
void APIENTRY EndList() {
    R.listCalls.push_back("EndList");
    if (Compiling) R.lists.insert(Compiling);
    Compiling = 0;
}
void APIENTRY CallList(GLuint list) {
    R.listCalls.push_back("CallList " + std::to_string(list));
}
// As the driver checks it: the type first, then the count; the names it is given counted.
void APIENTRY CallLists(GLsizei n, GLenum type, const GLvoid*) {
    if (type < GL_BYTE || type > GL_4_BYTES) return R.pendingErrors.push_back(GL_INVALID_ENUM);
    if (n < 0) return R.pendingErrors.push_back(GL_INVALID_VALUE);
    R.listCalls.push_back("CallLists " + std::to_string(n));
}
void APIENTRY DrawArrays(GLenum, GLint, GLsizei) {
    ++R.draws;
}
void APIENTRY DeleteLists(GLuint list, GLsizei range) {
    R.listCalls.push_back("DeleteLists " + std::to_string(list) + " " + std::to_string(range));
    const auto end = static_cast<unsigned long long>(list) + static_cast<unsigned long long>(range);
    R.lists.erase(R.lists.lower_bound(list),
                  end > 0xFFFFFFFFull ? R.lists.end() : R.lists.lower_bound(GLuint(end)));
}
GLboolean APIENTRY IsList(GLuint list) {
    return R.lists.count(list) ? 1 : 0;
}
void APIENTRY TexImage2D(GLenum, GLint, GLint internalFormat, GLsizei width, GLsizei height, GLint,
                         GLenum format, GLenum type, const GLvoid* pixels) {
    R.lastImage = {internalFormat, format, type, {}};
    if (pixels && type == GL_UNSIGNED_BYTE && format == GL_RGBA) {
        const auto* b = static_cast<const unsigned char*>(pixels);
        R.lastImage.bytes.assign(b, b + 4 * width * height);
    }
}
GLenum APIENTRY GetError() {
    if (R.pendingErrors.empty()) return GL_NO_ERROR;
    const GLenum e = R.pendingErrors.front();
    R.pendingErrors.erase(R.pendingErrors.begin());
    return e;
}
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
void APIENTRY GetShaderiv(GLuint, GLenum pname, GLint* v) {
    *v = pname == GL_COMPILE_STATUS ? (R.failCompile ? 0 : 1) : 0;
}
GLuint APIENTRY CreateProgram() {
    return NextName++;
}
void APIENTRY LinkProgram(GLuint) {
    ++R.programsLinked;
}
void APIENTRY GetProgramiv(GLuint, GLenum pname, GLint* v) {
    *v = pname == GL_LINK_STATUS;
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
void APIENTRY Uniform4fv(GLint, GLsizei, const GLfloat*) {
    ++R.uniformColorLoads;
}
void APIENTRY TexEnvi(GLenum target, GLenum, GLint) {
    R.texEnvTargets.push_back(target);
}
void APIENTRY TexEnvfv(GLenum target, GLenum, const GLfloat*) {
    R.texEnvTargets.push_back(target);
}

} // namespace

Record& Get() {
    return R;
}

combiners::DriverTable Reset() {
    R = Record{};
    Enabled.clear();
    Active = 0;
    Compiling = 0;
    combiners::DriverTable t{};
#define FAKE_INERT(prefix, ret, name, params, requirement)                                         \
    t.name = &Inert<std::remove_pointer_t<decltype(t.name)>>::Call;
    BD_DRIVER_FUNCTIONS(FAKE_INERT)
#undef FAKE_INERT
    t.Enable = Enable;
    t.Disable = Disable;
    t.IsEnabled = IsEnabled;
    t.GetIntegerv = GetIntegerv;
    t.GetError = GetError;
    t.GetString = GetString;
    t.Begin = Begin;
    t.NewList = NewList;
    t.EndList = EndList;
    t.CallList = CallList;
    t.CallLists = CallLists;
    t.DrawArrays = DrawArrays;
    t.DeleteLists = DeleteLists;
    t.IsList = IsList;
    t.ActiveTextureARB = ActiveTextureARB;
    t.CreateShader = CreateShader;
    t.ShaderSource = ShaderSource;
    t.GetShaderiv = GetShaderiv;
    t.CreateProgram = CreateProgram;
    t.LinkProgram = LinkProgram;
    t.GetProgramiv = GetProgramiv;
    t.DeleteProgram = DeleteProgram;
    t.UseProgram = UseProgram;
    t.GetUniformLocation = GetUniformLocation;
    t.Uniform4fv = Uniform4fv;
    t.TexEnvi = TexEnvi;
    t.TexImage2D = TexImage2D;
    t.TexEnvfv = TexEnvfv;
    return t;
}

} // namespace fakedriver
