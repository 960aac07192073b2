// Every GL and GLU entry point anything in this tree calls, one list per API. Each entry is
//
//     X(prefix, return type, name, (parameters), requirement)
//
// `prefix` and `name` together are the published name (gl + Clear); `name` alone is the member
// name in the tables below, so a consumer that uses `name` as it is never meets the binding's
// `glClear` -> `bd_glClear` aliases (OpenGL12.h); the published name is only ever formed with
// # (`#prefix #name`) or ## (`bd_##prefix##name`). `requirement` is the registry's name of what
// provides it: a core version (GL_VERSION_1_1) or an extension (GL_ARB_multitexture).
//
// Everything else is generated from these lists: the binding's pointers, the driver table the
// combiner emulation builds on, the emulation's own entry points, the host's table of names it
// vouches for, and the fakes and tables of the tests and benchmarks. A new backend implements a
// list either by answering names (Fill below, with its own lookup) or by defining one function
// per entry under the entry's `name` and generating its table from the list:
//
//     #define BD_IMPLEMENT(prefix, ret, name, params, requirement) table.name = mybackend::name;
//     BD_GL_CORE_FUNCTIONS(BD_IMPLEMENT)
//
// where a missing or mistyped function is a compile error.
#pragma once

#include "host/api/GLDefs.h"

#include <string_view>

// GL 1.1: exported by the GL library itself.
#define BD_GL_CORE_FUNCTIONS(X)                                                                    \
    X(gl, void, Clear, (GLbitfield mask), GL_VERSION_1_1)                                          \
    X(gl, void, ClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), GL_VERSION_1_1)      \
    X(gl, void, ClearDepth, (GLclampd depth), GL_VERSION_1_1)                                      \
    X(gl, void, ShadeModel, (GLenum mode), GL_VERSION_1_1)                                         \
    X(gl, void, Enable, (GLenum cap), GL_VERSION_1_1)                                              \
    X(gl, void, Disable, (GLenum cap), GL_VERSION_1_1)                                             \
    X(gl, GLboolean, IsEnabled, (GLenum cap), GL_VERSION_1_1)                                      \
    X(gl, void, DepthFunc, (GLenum func), GL_VERSION_1_1)                                          \
    X(gl, void, Hint, (GLenum target, GLenum mode), GL_VERSION_1_1)                                \
    X(gl, void, GetIntegerv, (GLenum pname, GLint * params), GL_VERSION_1_1)                       \
    X(gl, void, GetFloatv, (GLenum pname, GLfloat * params), GL_VERSION_1_1)                       \
    X(gl, void, GetBooleanv, (GLenum pname, GLboolean * params), GL_VERSION_1_1)                   \
    X(gl, GLenum, GetError, (), GL_VERSION_1_1)                                                    \
    X(gl, const GLubyte*, GetString, (GLenum name), GL_VERSION_1_1)                                \
    X(gl, void, LoadIdentity, (), GL_VERSION_1_1)                                                  \
    X(gl, void, Rotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), GL_VERSION_1_1)         \
    X(gl, void, Translatef, (GLfloat x, GLfloat y, GLfloat z), GL_VERSION_1_1)                     \
    X(gl, void, Ortho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f),   \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, Begin, (GLenum mode), GL_VERSION_1_1)                                              \
    X(gl, void, End, (), GL_VERSION_1_1)                                                           \
    X(gl, void, Color3f, (GLfloat r, GLfloat g, GLfloat b), GL_VERSION_1_1)                        \
    X(gl, void, Color4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), GL_VERSION_1_1)             \
    X(gl, void, Vertex3f, (GLfloat x, GLfloat y, GLfloat z), GL_VERSION_1_1)                       \
    X(gl, void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height), GL_VERSION_1_1)       \
    X(gl, void, MatrixMode, (GLenum mode), GL_VERSION_1_1)                                         \
    X(gl, void, GenTextures, (GLsizei n, GLuint * textures), GL_VERSION_1_1)                       \
    X(gl, void, DeleteTextures, (GLsizei n, const GLuint* textures), GL_VERSION_1_1)               \
    X(gl, void, BindTexture, (GLenum target, GLuint texture), GL_VERSION_1_1)                      \
    X(gl, void, TexEnvi, (GLenum target, GLenum pname, GLint param), GL_VERSION_1_1)               \
    X(gl, void, TexParameteri, (GLenum target, GLenum pname, GLint param), GL_VERSION_1_1)         \
    X(gl, void, TexImage2D,                                                                        \
      (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,            \
       GLint border, GLenum format, GLenum type, const GLvoid* pixels),                            \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, PixelStorei, (GLenum pname, GLint param), GL_VERSION_1_1)                          \
    X(gl, void, ReadPixels,                                                                        \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,                \
       GLvoid * pixels),                                                                           \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, Fogi, (GLenum pname, GLint param), GL_VERSION_1_1)                                 \
    X(gl, void, Fogf, (GLenum pname, GLfloat param), GL_VERSION_1_1)                               \
    X(gl, void, Fogfv, (GLenum pname, const GLfloat* params), GL_VERSION_1_1)                      \
    X(gl, void, Finish, (), GL_VERSION_1_1)                                                        \
    X(gl, void, TexImage1D,                                                                        \
      (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,              \
       GLenum format, GLenum type, const GLvoid* pixels),                                          \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, NewList, (GLuint list, GLenum mode), GL_VERSION_1_1)                               \
    X(gl, void, EndList, (), GL_VERSION_1_1)                                                       \
    X(gl, void, CallList, (GLuint list), GL_VERSION_1_1)                                           \
    X(gl, void, CallLists, (GLsizei n, GLenum type, const GLvoid* lists), GL_VERSION_1_1)          \
    X(gl, void, ListBase, (GLuint base), GL_VERSION_1_1)                                           \
    X(gl, GLuint, GenLists, (GLsizei range), GL_VERSION_1_1)                                       \
    X(gl, void, DeleteLists, (GLuint list, GLsizei range), GL_VERSION_1_1)                         \
    X(gl, GLboolean, IsList, (GLuint list), GL_VERSION_1_1)

// Later core functions, looked up by name once a context is current; only the tests draw with
// them (and programs of other eras call them, so the combiner emulation wraps glActiveTexture).
#define BD_GL_LATER_CORE_FUNCTIONS(X)                                                              \
    X(gl, void, SecondaryColor3f, (GLfloat r, GLfloat g, GLfloat b), GL_VERSION_1_4)               \
    X(gl, void, TexImage3D,                                                                        \
      (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,            \
       GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels),             \
      GL_VERSION_1_2)                                                                              \
    X(gl, void, ActiveTexture, (GLenum texture), GL_VERSION_1_3)                                   \
    X(gl, void, MultiTexCoord3f, (GLenum target, GLfloat s, GLfloat t, GLfloat r), GL_VERSION_1_3)

// The other calls that draw, and the attribute stack: programs of other eras call them, and the
// combiner emulation stands in front of them (nothing in this tree draws with them but tests).
#define BD_GL_DRAW_FUNCTIONS(X)                                                                    \
    X(gl, void, DrawArrays, (GLenum mode, GLint first, GLsizei count), GL_VERSION_1_1)             \
    X(gl, void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices),    \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, DrawRangeElements,                                                                 \
      (GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const GLvoid* indices),  \
      GL_VERSION_1_2)                                                                              \
    X(gl, void, MultiDrawArrays,                                                                   \
      (GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawcount), GL_VERSION_1_4)  \
    X(gl, void, MultiDrawElements,                                                                 \
      (GLenum mode, const GLsizei* count, GLenum type, const GLvoid* const* indices,               \
       GLsizei drawcount),                                                                         \
      GL_VERSION_1_4)                                                                              \
    X(gl, void, EvalMesh1, (GLenum mode, GLint i1, GLint i2), GL_VERSION_1_1)                      \
    X(gl, void, EvalMesh2, (GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2), GL_VERSION_1_1)  \
    X(gl, void, DrawArraysInstanced, (GLenum mode, GLint first, GLsizei count, GLsizei instances), \
      GL_VERSION_3_1)                                                                              \
    X(gl, void, DrawElementsInstanced,                                                             \
      (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices, GLsizei instances),         \
      GL_VERSION_3_1)                                                                              \
    X(gl, void, DrawElementsBaseVertex,                                                            \
      (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices, GLint baseVertex),          \
      GL_VERSION_3_2)                                                                              \
    X(gl, void, DrawRangeElementsBaseVertex,                                                       \
      (GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const GLvoid* indices,   \
       GLint baseVertex),                                                                          \
      GL_VERSION_3_2)                                                                              \
    X(gl, void, DrawElementsInstancedBaseVertex,                                                   \
      (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices, GLsizei instances,          \
       GLint baseVertex),                                                                          \
      GL_VERSION_3_2)                                                                              \
    X(gl, void, MultiDrawElementsBaseVertex,                                                       \
      (GLenum mode, const GLsizei* count, GLenum type, const GLvoid* const* indices,               \
       GLsizei drawcount, const GLint* baseVertex),                                                \
      GL_VERSION_3_2)                                                                              \
    X(gl, void, DrawArraysInstancedBaseInstance,                                                   \
      (GLenum mode, GLint first, GLsizei count, GLsizei instances, GLuint baseInstance),           \
      GL_VERSION_4_2)                                                                              \
    X(gl, void, DrawElementsInstancedBaseInstance,                                                 \
      (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices, GLsizei instances,          \
       GLuint baseInstance),                                                                       \
      GL_VERSION_4_2)                                                                              \
    X(gl, void, DrawElementsInstancedBaseVertexBaseInstance,                                       \
      (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices, GLsizei instances,          \
       GLint baseVertex, GLuint baseInstance),                                                     \
      GL_VERSION_4_2)                                                                              \
    X(gl, void, Rectf, (GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2), GL_VERSION_1_1)           \
    X(gl, void, Rectd, (GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2), GL_VERSION_1_1)       \
    X(gl, void, Recti, (GLint x1, GLint y1, GLint x2, GLint y2), GL_VERSION_1_1)                   \
    X(gl, void, Rects, (GLshort x1, GLshort y1, GLshort x2, GLshort y2), GL_VERSION_1_1)           \
    X(gl, void, Rectfv, (const GLfloat* v1, const GLfloat* v2), GL_VERSION_1_1)                    \
    X(gl, void, Rectdv, (const GLdouble* v1, const GLdouble* v2), GL_VERSION_1_1)                  \
    X(gl, void, Rectiv, (const GLint* v1, const GLint* v2), GL_VERSION_1_1)                        \
    X(gl, void, Rectsv, (const GLshort* v1, const GLshort* v2), GL_VERSION_1_1)                    \
    X(gl, void, DrawPixels,                                                                        \
      (GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels),           \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, Bitmap,                                                                            \
      (GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,  \
       const GLubyte* bitmap),                                                                     \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, CopyPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum type),        \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, PushAttrib, (GLbitfield mask), GL_VERSION_1_1)                                     \
    X(gl, void, PopAttrib, (), GL_VERSION_1_1)

// The calls through which a program's texture coordinates can get a q other than 1 (the combiner
// emulation watches them; nothing in this tree calls them but tests).
#define BD_GL_TEXCOORD_Q_FUNCTIONS(X)                                                              \
    X(gl, void, TexCoord4f, (GLfloat s, GLfloat t, GLfloat r, GLfloat q), GL_VERSION_1_1)          \
    X(gl, void, TexCoord4d, (GLdouble s, GLdouble t, GLdouble r, GLdouble q), GL_VERSION_1_1)      \
    X(gl, void, TexCoord4i, (GLint s, GLint t, GLint r, GLint q), GL_VERSION_1_1)                  \
    X(gl, void, TexCoord4s, (GLshort s, GLshort t, GLshort r, GLshort q), GL_VERSION_1_1)          \
    X(gl, void, TexCoord4fv, (const GLfloat* v), GL_VERSION_1_1)                                   \
    X(gl, void, TexCoord4dv, (const GLdouble* v), GL_VERSION_1_1)                                  \
    X(gl, void, TexCoord4iv, (const GLint* v), GL_VERSION_1_1)                                     \
    X(gl, void, TexCoord4sv, (const GLshort* v), GL_VERSION_1_1)                                   \
    X(gl, void, MultiTexCoord4f, (GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q),      \
      GL_VERSION_1_3)                                                                              \
    X(gl, void, MultiTexCoord4d, (GLenum target, GLdouble s, GLdouble t, GLdouble r, GLdouble q),  \
      GL_VERSION_1_3)                                                                              \
    X(gl, void, MultiTexCoord4i, (GLenum target, GLint s, GLint t, GLint r, GLint q),              \
      GL_VERSION_1_3)                                                                              \
    X(gl, void, MultiTexCoord4s, (GLenum target, GLshort s, GLshort t, GLshort r, GLshort q),      \
      GL_VERSION_1_3)                                                                              \
    X(gl, void, MultiTexCoord4fv, (GLenum target, const GLfloat* v), GL_VERSION_1_3)               \
    X(gl, void, MultiTexCoord4dv, (GLenum target, const GLdouble* v), GL_VERSION_1_3)              \
    X(gl, void, MultiTexCoord4iv, (GLenum target, const GLint* v), GL_VERSION_1_3)                 \
    X(gl, void, MultiTexCoord4sv, (GLenum target, const GLshort* v), GL_VERSION_1_3)               \
    X(gl, void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer), \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, TexCoordPointerEXT,                                                                \
      (GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid* pointer),             \
      GL_EXT_vertex_array)                                                                         \
    X(gl, void, InterleavedArrays, (GLenum format, GLsizei stride, const GLvoid* pointer),         \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, LoadMatrixf, (const GLfloat* m), GL_VERSION_1_1)                                   \
    X(gl, void, LoadMatrixd, (const GLdouble* m), GL_VERSION_1_1)                                  \
    X(gl, void, MultMatrixf, (const GLfloat* m), GL_VERSION_1_1)                                   \
    X(gl, void, MultMatrixd, (const GLdouble* m), GL_VERSION_1_1)                                  \
    X(gl, void, LoadTransposeMatrixf, (const GLfloat* m), GL_VERSION_1_3)                          \
    X(gl, void, LoadTransposeMatrixd, (const GLdouble* m), GL_VERSION_1_3)                         \
    X(gl, void, MultTransposeMatrixf, (const GLfloat* m), GL_VERSION_1_3)                          \
    X(gl, void, MultTransposeMatrixd, (const GLdouble* m), GL_VERSION_1_3)                         \
    X(gl, void, Frustum, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f), \
      GL_VERSION_1_1)

#define BD_GLU_FUNCTIONS(X)                                                                        \
    X(glu, void, Perspective, (GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar),     \
      GLU_VERSION_1_0)                                                                             \
    X(glu, GLint, Build2DMipmaps,                                                                  \
      (GLenum target, GLint internalFormat, GLsizei width, GLsizei height, GLenum format,          \
       GLenum type, const void* data),                                                             \
      GLU_VERSION_1_0)

#define BD_ARB_MULTITEXTURE_FUNCTIONS(X)                                                           \
    X(gl, void, ActiveTextureARB, (GLenum texture), GL_ARB_multitexture)                           \
    X(gl, void, MultiTexCoord2fARB, (GLenum target, GLfloat s, GLfloat t), GL_ARB_multitexture)

#define BD_NV_REGISTER_COMBINERS_FUNCTIONS(X)                                                      \
    X(gl, void, CombinerParameterfvNV, (GLenum pname, const GLfloat* params),                      \
      GL_NV_register_combiners)                                                                    \
    X(gl, void, CombinerParameterfNV, (GLenum pname, GLfloat param), GL_NV_register_combiners)     \
    X(gl, void, CombinerParameterivNV, (GLenum pname, const GLint* params),                        \
      GL_NV_register_combiners)                                                                    \
    X(gl, void, CombinerParameteriNV, (GLenum pname, GLint param), GL_NV_register_combiners)       \
    X(gl, void, CombinerInputNV,                                                                   \
      (GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping,                \
       GLenum componentUsage),                                                                     \
      GL_NV_register_combiners)                                                                    \
    X(gl, void, CombinerOutputNV,                                                                  \
      (GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput, GLenum sumOutput,           \
       GLenum scale, GLenum bias, GLboolean abDotProduct, GLboolean cdDotProduct,                  \
       GLboolean muxSum),                                                                          \
      GL_NV_register_combiners)                                                                    \
    X(gl, void, FinalCombinerInputNV,                                                              \
      (GLenum variable, GLenum input, GLenum mapping, GLenum componentUsage),                      \
      GL_NV_register_combiners)                                                                    \
    X(gl, void, GetCombinerInputParameterfvNV,                                                     \
      (GLenum stage, GLenum portion, GLenum variable, GLenum pname, GLfloat * params),             \
      GL_NV_register_combiners)                                                                    \
    X(gl, void, GetCombinerInputParameterivNV,                                                     \
      (GLenum stage, GLenum portion, GLenum variable, GLenum pname, GLint * params),               \
      GL_NV_register_combiners)                                                                    \
    X(gl, void, GetCombinerOutputParameterfvNV,                                                    \
      (GLenum stage, GLenum portion, GLenum pname, GLfloat * params), GL_NV_register_combiners)    \
    X(gl, void, GetCombinerOutputParameterivNV,                                                    \
      (GLenum stage, GLenum portion, GLenum pname, GLint * params), GL_NV_register_combiners)      \
    X(gl, void, GetFinalCombinerInputParameterfvNV,                                                \
      (GLenum variable, GLenum pname, GLfloat * params), GL_NV_register_combiners)                 \
    X(gl, void, GetFinalCombinerInputParameterivNV,                                                \
      (GLenum variable, GLenum pname, GLint * params), GL_NV_register_combiners)

// Per-stage constant colours, on top of the extension above.
#define BD_NV_REGISTER_COMBINERS2_FUNCTIONS(X)                                                     \
    X(gl, void, CombinerStageParameterfvNV, (GLenum stage, GLenum pname, const GLfloat* params),   \
      GL_NV_register_combiners2)                                                                   \
    X(gl, void, GetCombinerStageParameterfvNV, (GLenum stage, GLenum pname, GLfloat * params),     \
      GL_NV_register_combiners2)

// What the combiner emulation needs of GLSL (GL 2.0).
#define BD_GLSL_FUNCTIONS(X)                                                                       \
    X(gl, GLuint, CreateShader, (GLenum type), GL_VERSION_2_0)                                     \
    X(gl, void, ShaderSource,                                                                      \
      (GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths),          \
      GL_VERSION_2_0)                                                                              \
    X(gl, void, CompileShader, (GLuint shader), GL_VERSION_2_0)                                    \
    X(gl, void, GetShaderiv, (GLuint shader, GLenum pname, GLint * params), GL_VERSION_2_0)        \
    X(gl, void, GetShaderInfoLog,                                                                  \
      (GLuint shader, GLsizei maxLength, GLsizei * length, GLchar * log), GL_VERSION_2_0)          \
    X(gl, void, DeleteShader, (GLuint shader), GL_VERSION_2_0)                                     \
    X(gl, GLuint, CreateProgram, (), GL_VERSION_2_0)                                               \
    X(gl, void, AttachShader, (GLuint program, GLuint shader), GL_VERSION_2_0)                     \
    X(gl, void, LinkProgram, (GLuint program), GL_VERSION_2_0)                                     \
    X(gl, void, GetProgramiv, (GLuint program, GLenum pname, GLint * params), GL_VERSION_2_0)      \
    X(gl, void, GetProgramInfoLog,                                                                 \
      (GLuint program, GLsizei maxLength, GLsizei * length, GLchar * log), GL_VERSION_2_0)         \
    X(gl, void, DeleteProgram, (GLuint program), GL_VERSION_2_0)                                   \
    X(gl, void, UseProgram, (GLuint program), GL_VERSION_2_0)                                      \
    X(gl, GLint, GetUniformLocation, (GLuint program, const GLchar* name), GL_VERSION_2_0)         \
    X(gl, void, Uniform1i, (GLint location, GLint value), GL_VERSION_2_0)                          \
    X(gl, void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* value), GL_VERSION_2_0)

// The texture environment's forms besides glTexEnvi: programs of other eras set and read the
// texture shaders through them (the combiner emulation stands in front of them).
#define BD_GL_TEXTURE_ENV_FUNCTIONS(X)                                                             \
    X(gl, void, TexEnvf, (GLenum target, GLenum pname, GLfloat param), GL_VERSION_1_1)             \
    X(gl, void, TexEnvfv, (GLenum target, GLenum pname, const GLfloat* params), GL_VERSION_1_1)    \
    X(gl, void, TexEnviv, (GLenum target, GLenum pname, const GLint* params), GL_VERSION_1_1)      \
    X(gl, void, GetTexEnvfv, (GLenum target, GLenum pname, GLfloat * params), GL_VERSION_1_1)      \
    X(gl, void, GetTexEnviv, (GLenum target, GLenum pname, GLint * params), GL_VERSION_1_1)

// The texture image calls beside glTexImage1D/2D/3D, the texture parameters, and the buffer
// calls a pixel transfer may go through: programs of other eras call them, and the combiner
// emulation stands in front of them for the texture shaders' formats.
#define BD_GL_TEXTURE_IMAGE_FUNCTIONS(X)                                                           \
    X(gl, void, TexSubImage1D,                                                                     \
      (GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,       \
       const GLvoid* pixels),                                                                      \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, TexSubImage2D,                                                                     \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,    \
       GLenum format, GLenum type, const GLvoid* pixels),                                          \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, TexSubImage3D,                                                                     \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,     \
       GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels),           \
      GL_VERSION_1_2)                                                                              \
    X(gl, void, CopyTexImage1D,                                                                    \
      (GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,         \
       GLint border),                                                                              \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, CopyTexImage2D,                                                                    \
      (GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,         \
       GLsizei height, GLint border),                                                              \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, CopyTexSubImage1D,                                                                 \
      (GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width),                \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, CopyTexSubImage2D,                                                                 \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,  \
       GLsizei height),                                                                            \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, CopyTexSubImage3D,                                                                 \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x, GLint y,  \
       GLsizei width, GLsizei height),                                                             \
      GL_VERSION_1_2)                                                                              \
    X(gl, void, GetTexImage,                                                                       \
      (GLenum target, GLint level, GLenum format, GLenum type, GLvoid * pixels), GL_VERSION_1_1)   \
    X(gl, void, GetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint * params),\
      GL_VERSION_1_1)                                                                              \
    X(gl, void, GetTexLevelParameterfv,                                                            \
      (GLenum target, GLint level, GLenum pname, GLfloat * params), GL_VERSION_1_1)                \
    X(gl, void, TexParameterf, (GLenum target, GLenum pname, GLfloat param), GL_VERSION_1_1)       \
    X(gl, void, TexParameteriv, (GLenum target, GLenum pname, const GLint* params),                \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, TexParameterfv, (GLenum target, GLenum pname, const GLfloat* params),              \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, GenerateMipmap, (GLenum target), GL_VERSION_3_0)                                   \
    X(gl, void, GetTexParameterfv, (GLenum target, GLenum pname, GLfloat * params),               \
      GL_VERSION_1_1)                                                                              \
    X(gl, void, GetTexParameteriv, (GLenum target, GLenum pname, GLint * params), GL_VERSION_1_1)  \
    X(gl, void, PixelTransferf, (GLenum pname, GLfloat param), GL_VERSION_1_1)                     \
    X(gl, void, PixelTransferi, (GLenum pname, GLint param), GL_VERSION_1_1)                       \
    X(gl, void, BindBuffer, (GLenum target, GLuint buffer), GL_VERSION_1_5)                        \
    X(gl, void, GetBufferSubData,                                                                  \
      (GLenum target, GLintptr offset, GLsizeiptr size, GLvoid * data), GL_VERSION_1_5)            \
    X(gl, void, BufferSubData,                                                                     \
      (GLenum target, GLintptr offset, GLsizeiptr size, const GLvoid* data), GL_VERSION_1_5)

// Every list whose functions a context offers besides the combiners (what a driver table holds).
#define BD_DRIVER_FUNCTIONS(X)                                                                     \
    BD_GL_CORE_FUNCTIONS(X)                                                                        \
    BD_GL_LATER_CORE_FUNCTIONS(X)                                                                  \
    BD_GL_TEXTURE_ENV_FUNCTIONS(X)                                                                 \
    BD_GL_TEXTURE_IMAGE_FUNCTIONS(X)                                                               \
    BD_GL_DRAW_FUNCTIONS(X)                                                                        \
    BD_GL_TEXCOORD_Q_FUNCTIONS(X)                                                                  \
    BD_GLU_FUNCTIONS(X)                                                                            \
    BD_ARB_MULTITEXTURE_FUNCTIONS(X)                                                               \
    BD_GLSL_FUNCTIONS(X)

namespace glapi {

#define BD_TABLE_MEMBER(prefix, ret, name, params, requirement)                                    \
    ret(APIENTRY* name) params = nullptr;

// One pointer per function of the driver lists, null where the driver has none.
struct Table {
    BD_DRIVER_FUNCTIONS(BD_TABLE_MEMBER)
};

// The extensions' functions, as a program looks them up.
struct RegisterCombiners {
    BD_NV_REGISTER_COMBINERS_FUNCTIONS(BD_TABLE_MEMBER)
};
struct RegisterCombiners2 {
    BD_NV_REGISTER_COMBINERS2_FUNCTIONS(BD_TABLE_MEMBER)
};

#undef BD_TABLE_MEMBER

// A requirement's core version as major * 10 + minor ("GL_VERSION_2_0" -> 20); 0 for an
// extension.
constexpr int CoreVersion(std::string_view requirement) {
    constexpr std::string_view core = "GL_VERSION_";
    if (requirement.substr(0, core.size()) != core || requirement.size() != core.size() + 3)
        return 0;
    return (requirement[core.size()] - '0') * 10 + (requirement[core.size() + 2] - '0');
}
static_assert(CoreVersion("GL_VERSION_1_4") == 14 && CoreVersion("GL_ARB_multitexture") == 0);

constexpr bool IsGlu(std::string_view requirement) {
    return requirement.substr(0, 4) == "GLU_";
}

// Lookups answer one generic function type; going through void (*)(), the type compilers take
// as "any function", says the conversion to the real signature is meant.
template <typename Pointer, typename Generic> Pointer FunctionCast(Generic entry) {
    return reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(entry));
}

// Fills every member by name: lookup(name, requirement) answers an address or null.
template <typename Lookup> void Fill(Table& table, Lookup&& lookup) {
#define BD_FILL(prefix, ret, name, params, requirement)                                            \
    table.name = FunctionCast<decltype(table.name)>(lookup(#prefix #name, #requirement));
    BD_DRIVER_FUNCTIONS(BD_FILL)
}
template <typename Lookup> void Fill(RegisterCombiners& table, Lookup&& lookup) {
    BD_NV_REGISTER_COMBINERS_FUNCTIONS(BD_FILL)
}
template <typename Lookup> void Fill(RegisterCombiners2& table, Lookup&& lookup) {
    BD_NV_REGISTER_COMBINERS2_FUNCTIONS(BD_FILL)
#undef BD_FILL
}

} // namespace glapi
