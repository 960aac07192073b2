// kernel32 over the page: the program's own module handle, the libraries a page can load, the
// tick count from the page's clock, and Sleep as a return to the browser.
//
// "OpenGL32.DLL" and "GLU32.DLL" are the ES layer over WebGL 2, linked into the program and
// looked up by name; nothing else can be loaded in a page.
#include "host/api/Host.h"
#include "host/common/Libraries.h"
#include "host/gles/Gles.h"
#include "host/web/Inspect.h"
#include "host/web/WebHost.h"

#include <emscripten.h>

namespace {

char Self;

enum class Library { GL, GLU };

struct Module {
    Library library;
};

Module GL{Library::GL};
Module GLU{Library::GLU};

constexpr web::ContextObserver EsLayer{gles::MakeCurrent,   gles::ContextDeleted,
                                       gles::ContextLost,   gles::ContextRestored,
                                       gles::DrawingBuffer, inspect::Presenting};

} // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    return moduleName ? nullptr : reinterpret_cast<HMODULE>(&Self);
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    if (win32common::NamesLibrary(fileName, "OpenGL32")) {
        web::ObserveContexts(&EsLayer);
        gles::ContextsCanBeLost(true); // the browser may take the context away
        gles::AskForLossWith(web::CurrentContextLost);
        return reinterpret_cast<HMODULE>(&GL);
    }
    if (win32common::NamesLibrary(fileName, "GLU32")) return reinterpret_cast<HMODULE>(&GLU);
    return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    auto* m = reinterpret_cast<Module*>(module);
    if (!procName || (m != &GL && m != &GLU)) return nullptr;
    if (m == &GLU) return web::Entry<FARPROC>(gles::GluProcAddress(procName));
    // The WGL part of opengl32 is this layer.
    if (FARPROC wgl = win32common::WglExport(procName)) return wgl;
    return web::Entry<FARPROC>(gles::CoreProcAddress(procName));
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    auto* m = reinterpret_cast<Module*>(module);
    return m == &GL || m == &GLU ? TRUE : FALSE;
}

DWORD WINAPI GetTickCount() {
    // Milliseconds of the page's clock; wraps after 49.7 days, as on Win32.
    return static_cast<DWORD>(static_cast<unsigned long long>(emscripten_get_now()));
}

void WINAPI Sleep(DWORD milliseconds) {
    emscripten_sleep(milliseconds);
}

BD_HOST_DEFINES(BD_HOST_KERNEL32);
