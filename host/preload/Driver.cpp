// The real GL library under the layer: opened by name through the C library's own dlopen (the
// program's dlopen is the layer's), its functions looked up through its own glXGetProcAddressARB.
#include "host/preload/Layer.h"

#include <dlfcn.h>

namespace layer {

namespace {

using GetProcAddressFunction = void* (*)(const GLubyte*);

struct Library {
    void* gl = nullptr;
    GetProcAddressFunction getProcAddress = nullptr;
    MakeCurrentFunction makeCurrent = nullptr;
    MakeContextCurrentFunction makeContextCurrent = nullptr;
    DestroyContextFunction destroyContext = nullptr;
    CreateContextFunction createContext = nullptr;
    CreateNewContextFunction createNewContext = nullptr;
    CreateContextAttribsFunction createContextAttribs = nullptr;
    glapi::Table table{};
};

template <typename Pointer> Pointer Symbol(void* library, const char* name) {
    return glapi::FunctionCast<Pointer>(dlsym(library, name));
}

Library Open() {
    Library l;
    // The layer's own dependency, so already loaded: this only takes a handle of it.
    l.gl = RealDlopen()("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!l.gl) return l;
    l.getProcAddress = Symbol<GetProcAddressFunction>(l.gl, "glXGetProcAddressARB");
    l.makeCurrent = Symbol<MakeCurrentFunction>(l.gl, "glXMakeCurrent");
    l.makeContextCurrent = Symbol<MakeContextCurrentFunction>(l.gl, "glXMakeContextCurrent");
    l.destroyContext = Symbol<DestroyContextFunction>(l.gl, "glXDestroyContext");
    l.createContext = Symbol<CreateContextFunction>(l.gl, "glXCreateContext");
    l.createNewContext = Symbol<CreateNewContextFunction>(l.gl, "glXCreateNewContext");
    if (!l.getProcAddress) return l;
    l.createContextAttribs = glapi::FunctionCast<CreateContextAttribsFunction>(
        l.getProcAddress(Bytes("glXCreateContextAttribsARB")));
    glapi::Fill(l.table, [&](const char* name, const char* requirement) {
        return glapi::IsGlu(requirement) ? nullptr : l.getProcAddress(Bytes(name));
    });
    return l;
}

const Library& Gl() {
    static const Library library = Open();
    return library;
}

} // namespace

DlopenFunction RealDlopen() {
    static const auto real = Symbol<DlopenFunction>(RTLD_NEXT, "dlopen");
    return real;
}

void* DriverProc(const char* name) {
    const Library& l = Gl();
    return l.getProcAddress ? l.getProcAddress(Bytes(name)) : nullptr;
}

const glapi::Table& Driver() {
    return Gl().table;
}

MakeCurrentFunction DriverMakeCurrent() {
    return Gl().makeCurrent;
}
MakeContextCurrentFunction DriverMakeContextCurrent() {
    return Gl().makeContextCurrent;
}
DestroyContextFunction DriverDestroyContext() {
    return Gl().destroyContext;
}
CreateContextFunction DriverCreateContext() {
    return Gl().createContext;
}
CreateNewContextFunction DriverCreateNewContext() {
    return Gl().createNewContext;
}
CreateContextAttribsFunction DriverCreateContextAttribs() {
    return Gl().createContextAttribs;
}

} // namespace layer
