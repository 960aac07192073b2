// kernel32: the process's standard handles, modules and libraries over dlopen, the tick count
// and Sleep.
#include "host/api/Host.h"
#include "host/common/Libraries.h"
#include "host/sdl/GlSource.h"

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

// A process started without standard input, output or error (as some launchers and service
// managers start one) would hand those numbers to the next descriptors it opens: the box
// helper's socket and SDL's X connections, and the fallback text meant for standard error
// would go into the X protocol stream. On Win32 such a process simply has no standard handles
// and what it writes there goes nowhere; here /dev/null takes each closed one. This runs from
// the executable's pre-initialisers, before any library initialiser can open a descriptor.
void OpenClosedStandardDescriptors(int, char**, char**) {
    for (int fd = 0; fd <= 2; ++fd) {
        // open takes the lowest free number: this one, as those below it are open by now.
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
    }
}

[[gnu::used, gnu::section(".preinit_array")]] void (*OpenStandardDescriptorsFirst)(
    int, char**, char**) = OpenClosedStandardDescriptors;

struct Module {
    void* library;
    bool isGL;
    glsource::Lookup lookup; // set when the GL source stands in for the library
};

} // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    static Module self{nullptr, false, nullptr};
    if (!moduleName) return reinterpret_cast<HMODULE>(&self);
    return nullptr;
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    if (!fileName) return nullptr;
    const bool isGL = win32common::NamesLibrary(fileName, "OpenGL32");
    const bool isGLU = win32common::NamesLibrary(fileName, "GLU32");
    if (glsource::Lookup lookup = glsource::LibraryLookup(isGL, isGLU))
        return reinterpret_cast<HMODULE>(new Module{nullptr, isGL, lookup});
    // libGL.so.1 rather than glvnd's split libraries, so GL tracers see every call.
    const char* path = isGL ? "libGL.so.1" : isGLU ? "libGLU.so.1" : fileName;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    return reinterpret_cast<HMODULE>(new Module{library, isGL, nullptr});
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    auto* m = reinterpret_cast<Module*>(module);
    if (!m || !procName) return nullptr;
    // On this system the WGL part of opengl32 is this layer.
    if (m->isGL)
        if (FARPROC wgl = win32common::WglExport(procName)) return wgl;
    if (m->lookup) return m->lookup(procName);
    void* handle = m->library ? m->library : RTLD_DEFAULT;
    return reinterpret_cast<FARPROC>(dlsym(handle, procName));
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    auto* m = reinterpret_cast<Module*>(module);
    if (!m || (!m->library && !m->lookup)) return FALSE;
    if (m->library) dlclose(m->library);
    delete m;
    return TRUE;
}

DWORD WINAPI GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long ms =
        static_cast<unsigned long long>(now.tv_sec) * 1000ull + now.tv_nsec / 1000000;
    return static_cast<DWORD>(ms); // wraps after 49.7 days, as on Win32
}

void WINAPI Sleep(DWORD milliseconds) {
    timespec delay{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
}

BD_HOST_DEFINES(BD_HOST_KERNEL32);
