// A host's whole job: host/common's hooks (host/common/Hooks.h), and beyond them the Win32
// functions whose work is all the platform's, listed here by part. A host defines each part's
// functions in the file named for the part (Kernel32.cpp, User32.cpp, Gdi32.cpp; WGL's hooks
// are in Wgl.cpp, the box's in MessageBox.cpp) and ends that file with
// BD_HOST_DEFINES(BD_HOST_<PART>): a function of the part the file does not define is then a
// compile error that names it. The rest of the Win32 subset (host/api/Win32.h) is
// host/common's.
#pragma once

#include "host/api/Win32.h"

// kernel32: the program's module handle (GetModuleHandleA(nullptr)); "OpenGL32.DLL" and
// "GLU32.DLL" found by LoadLibraryA in any case, with or without ".DLL" (NamesLibrary), their
// entry points and the WGL part of opengl32 (WglExport) by GetProcAddress; FreeLibrary;
// GetTickCount in milliseconds, wrapping as Win32's does; Sleep.
#define BD_HOST_KERNEL32(X)                                                                        \
    X(GetModuleHandleA) X(LoadLibraryA) X(GetProcAddress) X(FreeLibrary) X(GetTickCount) X(Sleep)

// user32, beyond the window hooks: raising a window, the native side of the keyboard focus
// (the records' focus is MoveFocus), and full-screen display modes.
#define BD_HOST_USER32(X) X(SetForegroundWindow) X(SetFocus) X(ChangeDisplaySettingsA)

// gdi32: the pixel format (format 1, ChoosePixelFormat's, set once per window) and presenting
// the frame.
#define BD_HOST_GDI32(X) X(SetPixelFormat) X(SwapBuffers)

// An alias of the function needs its definition in the same file.
#define BD_HOST_DEFINED_HERE(name)                                                                 \
    namespace host_defines {                                                                       \
    decltype(::name) name [[gnu::alias(#name)]];                                                   \
    }
#define BD_HOST_DEFINES(part) part(BD_HOST_DEFINED_HERE) static_assert(true)
