// The OpenGL 1.1/1.2 and GLU binding. Every entry point is a nullable function pointer owned
// here and called under its published name: `glClear(...)` expands to a call through
// `bd_glClear`. Null means absent; nothing here checks for the caller.
#pragma once

#include "host/api/GLFunctions.h"
#include "host/api/Win32.h"

// The binding's entry points: GL 1.1 and GLU from the libraries at start-up, the multitexture
// extension through wglGetProcAddress once a context is current.
#define BD_BINDING_FUNCTIONS(X)                                                                    \
    BD_GL_CORE_FUNCTIONS(X)                                                                        \
    BD_GLU_FUNCTIONS(X)                                                                            \
    BD_ARB_MULTITEXTURE_FUNCTIONS(X)

#define BD_DECLARE_POINTER(prefix, ret, name, params, requirement)                                 \
    extern decltype(glapi::Table::name) bd_##prefix##name;
BD_BINDING_FUNCTIONS(BD_DECLARE_POINTER)
#undef BD_DECLARE_POINTER

// The program's procedure-address query. It is the platform's wglGetProcAddress, except that
// where the driver lacks GL_NV_register_combiners but has GLSL it answers the names of that
// extension and of GL_NV_register_combiners2 with the emulation's entry points.
using PFN_wglGetProcAddress = PROC(WINAPI*)(LPCSTR name);
extern PFN_wglGetProcAddress bd_wglGetProcAddress;

#define glClear bd_glClear
#define glClearColor bd_glClearColor
#define glClearDepth bd_glClearDepth
#define glShadeModel bd_glShadeModel
#define glEnable bd_glEnable
#define glDisable bd_glDisable
#define glIsEnabled bd_glIsEnabled
#define glDepthFunc bd_glDepthFunc
#define glHint bd_glHint
#define glGetIntegerv bd_glGetIntegerv
#define glGetFloatv bd_glGetFloatv
#define glGetBooleanv bd_glGetBooleanv
#define glGetError bd_glGetError
#define glGetString bd_glGetString
#define glLoadIdentity bd_glLoadIdentity
#define glRotatef bd_glRotatef
#define glTranslatef bd_glTranslatef
#define glOrtho bd_glOrtho
#define glBegin bd_glBegin
#define glEnd bd_glEnd
#define glColor3f bd_glColor3f
#define glColor4f bd_glColor4f
#define glVertex3f bd_glVertex3f
#define glViewport bd_glViewport
#define glMatrixMode bd_glMatrixMode
#define glGenTextures bd_glGenTextures
#define glDeleteTextures bd_glDeleteTextures
#define glBindTexture bd_glBindTexture
#define glTexEnvi bd_glTexEnvi
#define glTexParameteri bd_glTexParameteri
#define glTexImage2D bd_glTexImage2D
#define glPixelStorei bd_glPixelStorei
#define glReadPixels bd_glReadPixels
#define glFogi bd_glFogi
#define glFogf bd_glFogf
#define glFogfv bd_glFogfv
#define glFinish bd_glFinish
#define glTexImage1D bd_glTexImage1D
#define glNewList bd_glNewList
#define glEndList bd_glEndList
#define glCallList bd_glCallList
#define glCallLists bd_glCallLists
#define glListBase bd_glListBase
#define glGenLists bd_glGenLists
#define glDeleteLists bd_glDeleteLists
#define glIsList bd_glIsList
#define gluPerspective bd_gluPerspective
#define gluBuild2DMipmaps bd_gluBuild2DMipmaps
#define glActiveTextureARB bd_glActiveTextureARB
#define glMultiTexCoord2fARB bd_glMultiTexCoord2fARB
#define wglGetProcAddress bd_wglGetProcAddress

// Each alias must name its own pointer: a missing or mistyped one stops the build here.
#define BD_SPELLING(x) #x
#define BD_EXPANSION(x) BD_SPELLING(x)
#define BD_CHECK_ALIAS(prefix, ret, name, params, requirement)                                     \
    static_assert(std::string_view(BD_EXPANSION(prefix##name)) == "bd_" #prefix #name,             \
                  "the alias of " #prefix #name " is not bd_" #prefix #name);
BD_BINDING_FUNCTIONS(BD_CHECK_ALIAS)
static_assert(std::string_view(BD_EXPANSION(wglGetProcAddress)) == "bd_wglGetProcAddress");
#undef BD_CHECK_ALIAS

// Masks every floating-point exception for the rest of the run (the x87 control word 0x133F
// on 32-bit x86). Runs as part of the binding's initialisation, before any library is loaded.
void MaskFloatTraps();

// Loads "OpenGL32.DLL" and "GLU32.DLL" and resolves the core and GLU entry points. Does nothing
// when both are loaded already. False when either library is missing (all pointers stay null).
bool LoadOpenGLLibraries();

// Resolves the extension entry points; call with the rendering context current. Also decides
// whether the register combiners come from the driver or from the emulation.
void ReadExtensionEntryPoints();

// Frees both libraries and forgets every entry point.
void UnloadOpenGLLibraries();

// True when the register-combiner names are being answered by the GLSL emulation.
bool CombinersEmulated();
