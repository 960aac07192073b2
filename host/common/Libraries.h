// What every host's LoadLibraryA and GetProcAddress share: library names as Windows reads them,
// and the WGL part of opengl32, which is the host's own WGL.
#pragma once

#include "host/api/Win32.h"

namespace win32common {

// True when fileName names the library `base` ("OpenGL32"), with or without ".DLL", in any case.
bool NamesLibrary(const char* fileName, const char* base);

// The host's wgl* entry point that opengl32 exports under procName; null for any other name.
FARPROC WglExport(LPCSTR procName);

} // namespace win32common
