// The layer's functions under their published names, one per entry of the binding's lists: the
// GL 1.1 list and GLU answer for "OpenGL32.DLL" and "GLU32.DLL", the extension and later core
// lists for wglGetProcAddress. (The functions themselves, in the area files State.h names, see
// only the ES header.) A call a display list takes reaches its function through a recorder
// that compiles it into the list being compiled.
#include "host/gles/Gles.h"

#include "host/api/GLFunctions.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

#define BD_DECLARE(prefix, ret, name, params, requirement) ret APIENTRY name params;
namespace gles::gl {
BD_GL_CORE_FUNCTIONS(BD_DECLARE)
BD_GL_LATER_CORE_FUNCTIONS(BD_DECLARE)
BD_ARB_MULTITEXTURE_FUNCTIONS(BD_DECLARE)
BD_GLSL_FUNCTIONS(BD_DECLARE)
bool Compiled(std::function<void()> call); // Lists.cpp
} // namespace gles::gl
namespace gles::glu {
BD_GLU_FUNCTIONS(BD_DECLARE)
} // namespace gles::glu
#undef BD_DECLARE

namespace gles {

namespace {

struct Named {
    const char* name;
    void* address;
};

template <typename F> void* Address(F f) {
    return reinterpret_cast<void*>(f);
}

// How a display list treats a call, by GL's rule.
enum class InList {
    Runs,       // not compiled: queries, objects, pixel storage, the lists' own calls
    Compiled,   // compiled by its recorder below
    ListsItself // compiled by its own function, which copies the data it points to
};

constexpr InList InListOf(std::string_view name) {
    constexpr std::string_view runs[] = {
        "glIsEnabled", "glGetIntegerv", "glGetFloatv", "glGetBooleanv", "glGetError", "glGetString",
        "glGenTextures", "glDeleteTextures", "glPixelStorei", "glReadPixels", "glFinish",
        "glNewList", "glEndList", "glGenLists", "glDeleteLists", "glIsList", "glCreateShader",
        "glShaderSource", "glCompileShader", "glGetShaderiv", "glGetShaderInfoLog",
        "glDeleteShader", "glCreateProgram", "glAttachShader", "glLinkProgram", "glGetProgramiv",
        "glGetProgramInfoLog", "glDeleteProgram", "glGetUniformLocation",
        // its glTexImage2D calls are compiled, its pixel-storage calls run, as GLU's are
        "gluBuild2DMipmaps"};
    constexpr std::string_view itself[] = {"glFogfv",      "glTexImage1D", "glTexImage2D",
                                           "glTexImage3D", "glUniform4fv", "glCallLists"};
    for (std::string_view n : runs)
        if (n == name) return InList::Runs;
    for (std::string_view n : itself)
        if (n == name) return InList::ListsItself;
    return InList::Compiled;
}

// The recorder of a call that takes values only: the values are what the list keeps.
template <auto F> struct Recorder;
template <typename... A, void(APIENTRY* F)(A...)> struct Recorder<F> {
    static_assert(!(std::is_pointer_v<A> || ...),
                  "a call that points to data lists itself, copying the data");
    static void APIENTRY Call(A... args) {
        if (!gl::Compiled([=] { F(args...); })) F(args...);
    }
};

template <auto F, InList kind> void* EntryOf() {
    if constexpr (kind == InList::Compiled)
        return Address(&Recorder<F>::Call);
    else
        return Address(F);
}

#define BD_NAMED(prefix, ret, name, params, requirement)                                           \
    {#prefix #name, EntryOf<&prefix::name, InListOf(#prefix #name)>()},

const Named kCore[] = {BD_GL_CORE_FUNCTIONS(BD_NAMED)};
const Named kGlu[] = {BD_GLU_FUNCTIONS(BD_NAMED)};
const Named kExtensions[] = {BD_GL_LATER_CORE_FUNCTIONS(BD_NAMED) BD_ARB_MULTITEXTURE_FUNCTIONS(
    BD_NAMED) BD_GLSL_FUNCTIONS(BD_NAMED)};

#undef BD_NAMED

template <std::size_t N> void* Find(const Named (&table)[N], const char* name) {
    if (!name) return nullptr;
    for (const Named& n : table)
        if (std::strcmp(n.name, name) == 0) return n.address;
    return nullptr;
}

} // namespace

void* CoreProcAddress(const char* name) {
    return Find(kCore, name);
}
void* GluProcAddress(const char* name) {
    return Find(kGlu, name);
}
void* ExtensionProcAddress(const char* name) {
    return Find(kExtensions, name);
}

} // namespace gles
