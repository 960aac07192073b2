// The OpenGL 1.1/1.2 and GLU binding. Every entry point is a nullable function pointer owned
// here and called under its published name: `glClear(...)` expands to a call through
// `bd_glClear`. Null means absent; nothing here checks for the caller.
#pragma once

#include "host/win32/Win32.h"
#include "host/opengl/GLDefs.h"

// Core entry points, resolved from the GL library at start-up.
#define BD_GL_CORE_FUNCTIONS(X)                                                                    \
    X(void, glClear, (GLbitfield mask))                                                            \
    X(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a))                        \
    X(void, glClearDepth, (GLclampd depth))                                                        \
    X(void, glShadeModel, (GLenum mode))                                                           \
    X(void, glEnable, (GLenum cap))                                                                \
    X(void, glDisable, (GLenum cap))                                                               \
    X(GLboolean, glIsEnabled, (GLenum cap))                                                        \
    X(void, glDepthFunc, (GLenum func))                                                            \
    X(void, glHint, (GLenum target, GLenum mode))                                                  \
    X(void, glGetIntegerv, (GLenum pname, GLint * params))                                         \
    X(void, glGetFloatv, (GLenum pname, GLfloat * params))                                         \
    X(void, glGetBooleanv, (GLenum pname, GLboolean * params))                                     \
    X(GLenum, glGetError, ())                                                                      \
    X(const GLubyte*, glGetString, (GLenum name))                                                  \
    X(void, glLoadIdentity, ())                                                                    \
    X(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z))                           \
    X(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z))                                       \
    X(void, glScalef, (GLfloat x, GLfloat y, GLfloat z))                                           \
    X(void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f))     \
    X(void, glPushMatrix, ())                                                                      \
    X(void, glPopMatrix, ())                                                                       \
    X(void, glBegin, (GLenum mode))                                                                \
    X(void, glEnd, ())                                                                             \
    X(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b))                                          \
    X(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                               \
    X(void, glVertex2f, (GLfloat x, GLfloat y))                                                    \
    X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z))                                         \
    X(void, glTexCoord2f, (GLfloat s, GLfloat t))                                                  \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height))                         \
    X(void, glMatrixMode, (GLenum mode))                                                           \
    X(void, glGenTextures, (GLsizei n, GLuint * textures))                                         \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* textures))                                 \
    X(void, glBindTexture, (GLenum target, GLuint texture))                                        \
    X(void, glTexEnvi, (GLenum target, GLenum pname, GLint param))                                 \
    X(void, glTexEnvfv, (GLenum target, GLenum pname, const GLfloat* params))                      \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param))                           \
    X(void, glTexImage2D,                                                                          \
      (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,            \
       GLint border, GLenum format, GLenum type, const GLvoid* pixels))                            \
    X(void, glGetTexImage,                                                                         \
      (GLenum target, GLint level, GLenum format, GLenum type, GLvoid * pixels))                   \
    X(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint * params))  \
    X(void, glPixelStorei, (GLenum pname, GLint param))                                            \
    X(void, glReadPixels,                                                                          \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,                \
       GLvoid * pixels))                                                                           \
    X(void, glFogi, (GLenum pname, GLint param))                                                   \
    X(void, glFogf, (GLenum pname, GLfloat param))                                                 \
    X(void, glFogfv, (GLenum pname, const GLfloat* params))                                        \
    X(void, glFinish, ())                                                                          \
    X(void, glFlush, ())

#define BD_GLU_FUNCTIONS(X)                                                                        \
    X(void, gluPerspective, (GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar))       \
    X(GLint, gluBuild2DMipmaps,                                                                    \
      (GLenum target, GLint internalFormat, GLsizei width, GLsizei height, GLenum format,          \
       GLenum type, const void* data))

// Extension entry points, resolved through wglGetProcAddress once a context is current.
#define BD_GL_EXTENSION_FUNCTIONS(X)                                                               \
    X(void, glActiveTextureARB, (GLenum texture))                                                  \
    X(void, glMultiTexCoord2fARB, (GLenum target, GLfloat s, GLfloat t))

#define BD_DECLARE_POINTER(ret, name, params)                                                      \
    using PFN_##name = ret(APIENTRY*) params;                                                      \
    extern PFN_##name bd_##name;
BD_GL_CORE_FUNCTIONS(BD_DECLARE_POINTER)
BD_GLU_FUNCTIONS(BD_DECLARE_POINTER)
BD_GL_EXTENSION_FUNCTIONS(BD_DECLARE_POINTER)
#undef BD_DECLARE_POINTER

// The program's procedure-address query. It is the platform's wglGetProcAddress, except that
// where the driver lacks GL_NV_register_combiners but has GLSL it answers the combiner names
// with the emulation's entry points.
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
#define glScalef bd_glScalef
#define glOrtho bd_glOrtho
#define glPushMatrix bd_glPushMatrix
#define glPopMatrix bd_glPopMatrix
#define glBegin bd_glBegin
#define glEnd bd_glEnd
#define glColor3f bd_glColor3f
#define glColor4f bd_glColor4f
#define glVertex2f bd_glVertex2f
#define glVertex3f bd_glVertex3f
#define glTexCoord2f bd_glTexCoord2f
#define glViewport bd_glViewport
#define glMatrixMode bd_glMatrixMode
#define glGenTextures bd_glGenTextures
#define glDeleteTextures bd_glDeleteTextures
#define glBindTexture bd_glBindTexture
#define glTexEnvi bd_glTexEnvi
#define glTexEnvfv bd_glTexEnvfv
#define glTexParameteri bd_glTexParameteri
#define glTexImage2D bd_glTexImage2D
#define glGetTexImage bd_glGetTexImage
#define glGetTexLevelParameteriv bd_glGetTexLevelParameteriv
#define glPixelStorei bd_glPixelStorei
#define glReadPixels bd_glReadPixels
#define glFogi bd_glFogi
#define glFogf bd_glFogf
#define glFogfv bd_glFogfv
#define glFinish bd_glFinish
#define glFlush bd_glFlush
#define gluPerspective bd_gluPerspective
#define gluBuild2DMipmaps bd_gluBuild2DMipmaps
#define glActiveTextureARB bd_glActiveTextureARB
#define glMultiTexCoord2fARB bd_glMultiTexCoord2fARB
#define wglGetProcAddress bd_wglGetProcAddress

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
