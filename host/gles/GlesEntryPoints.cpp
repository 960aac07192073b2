// The layer's functions under their published names, one per entry of the binding's lists: the
// GL 1.1 list and GLU answer for "OpenGL32.DLL" and "GLU32.DLL", the extension and later core
// lists for wglGetProcAddress. (The functions themselves, in the area files State.h names, see
// only the ES header.)
#include "host/gles/Gles.h"

#include "host/api/GLFunctions.h"

#include <cstring>

#define BD_DECLARE(prefix, ret, name, params, requirement) ret APIENTRY name params;
namespace gles::gl {
BD_GL_CORE_FUNCTIONS(BD_DECLARE)
BD_GL_LATER_CORE_FUNCTIONS(BD_DECLARE)
BD_ARB_MULTITEXTURE_FUNCTIONS(BD_DECLARE)
BD_GLSL_FUNCTIONS(BD_DECLARE)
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

#define BD_NAMED(prefix, ret, name, params, requirement) {#prefix #name, Address(&prefix::name)},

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
