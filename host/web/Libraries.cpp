// The libraries of a page: "OpenGL32.DLL" and "GLU32.DLL" are the ES layer over WebGL 2,
// linked into the program and looked up by name. wglGetProcAddress answers what the layer
// offers beyond GL 1.1 (ARB_multitexture, the GLSL functions); the register-combiner names
// it leaves to the emulation, which the binding puts in their place.
#include "host/common/Libraries.h"
#include "host/common/Wgl.h"
#include "host/gles/Gles.h"
#include "host/web/Inspect.h"
#include "host/web/WebHost.h"

namespace {

enum class Library { GL, GLU };

struct Module {
    Library library;
};

Module GL{Library::GL};
Module GLU{Library::GLU};

constexpr web::ContextObserver EsLayer{gles::MakeCurrent,   gles::ContextDeleted,
                                       gles::ContextLost,     gles::ContextRestored,
                                       gles::DrawingBuffer,   inspect::Presenting};

template <typename Pointer> Pointer Entry(void* address) {
    return reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(address));
}

} // namespace

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    if (win32common::NamesLibrary(fileName, "OpenGL32")) {
        web::ObserveContexts(&EsLayer);
        gles::AskForLossWith(web::CurrentContextLost);
        return reinterpret_cast<HMODULE>(&GL);
    }
    if (win32common::NamesLibrary(fileName, "GLU32")) return reinterpret_cast<HMODULE>(&GLU);
    return nullptr; // nothing else can be loaded in a page
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    auto* m = reinterpret_cast<Module*>(module);
    if (!procName || (m != &GL && m != &GLU)) return nullptr;
    if (m == &GLU) return Entry<FARPROC>(gles::GluProcAddress(procName));
    // The WGL part of opengl32 is this layer.
    if (FARPROC wgl = win32common::WglExport(procName)) return wgl;
    return Entry<FARPROC>(gles::CoreProcAddress(procName));
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    auto* m = reinterpret_cast<Module*>(module);
    return m == &GL || m == &GLU ? TRUE : FALSE;
}

PROC WINAPI wglGetProcAddress(LPCSTR name) {
    if (!name || !win32common::CurrentContext()) return nullptr;
    return Entry<PROC>(gles::ExtensionProcAddress(name));
}
