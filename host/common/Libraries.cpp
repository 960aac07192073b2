/*
 * Matches library names and looks up the WGL entry points by name; a null name matches nothing and
 * an unknown one gives null.
 */
#include "host/common/Libraries.h"

#include "host/common/Strings.h"

#include <cstring>
#include <string>

namespace win32common {

bool NamesLibrary(const char* fileName, const char* base) {
    if (!fileName) return false;
    const std::string name = fileName;
    return SameName(name, base) || SameName(name, (std::string(base) + ".DLL").c_str());
}

// Export names must match exactly, case included, unlike the library names above: "WGLMAKECURRENT"
// gives null.
FARPROC WglExport(LPCSTR procName) {
    if (!procName) return nullptr;
    if (std::strcmp(procName, "wglGetProcAddress") == 0)
        return reinterpret_cast<FARPROC>(&wglGetProcAddress);
    if (std::strcmp(procName, "wglCreateContext") == 0)
        return reinterpret_cast<FARPROC>(&wglCreateContext);
    if (std::strcmp(procName, "wglMakeCurrent") == 0)
        return reinterpret_cast<FARPROC>(&wglMakeCurrent);
    if (std::strcmp(procName, "wglDeleteContext") == 0)
        return reinterpret_cast<FARPROC>(&wglDeleteContext);
    return nullptr;
}

} // namespace win32common
