// Where the windows' OpenGL comes from: the desktop driver (libGL and libGLU, a compatibility
// context) or the GL 1.1 layer over OpenGL ES 3 (host/gles). The build picks one of the two
// implementations; the rest of the Win32 layer is the same for both.
#pragma once

#include "host/api/Win32.h"

namespace glsource {

// The SDL attributes of the context kind, before the native window is made.
void SetContextAttributes();

// Stands in for "OpenGL32.DLL" (isGL) or "GLU32.DLL": a lookup by name, or null to open the
// system library.
using Lookup = FARPROC (*)(const char* name);
Lookup LibraryLookup(bool isGL, bool isGLU);

// wglGetProcAddress's answer, when this source gives it; false leaves the question to the
// driver (with the context's extension list and version vouching for the name).
bool ExtensionAddress(const char* name, PROC& address);

// A context just made current (null: none is current), and one about to be deleted.
void ContextCurrent(HGLRC context);
void ContextDeleted(HGLRC context);

} // namespace glsource
