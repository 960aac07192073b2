// GL_NV_register_combiners and GL_NV_register_combiners2 on GLSL, for drivers that lack them.
//
// The binding (host/opengl) starts the emulation once a context is current, hands it the
// driver's own functions, and then routes a few core names through the wrappers below so the
// emulation sees its own tokens, the draw and the display lists before the driver does.
// Everything else goes to the driver untouched.
#pragma once

#include "host/api/GLFunctions.h"
#include "host/combiners/ProgramKey.h"
#include "host/combiners/TextureEnvironment.h"
#include "host/combiners/TextureShader.h"

#include <cstddef>
#include <type_traits>
#include <vector>

namespace combiners {

// The driver functions the emulation builds on, filled by whoever starts it.
using DriverTable = glapi::Table;

// The driver's functions the emulation stands in front of: whoever starts it routes these
// names through the wrappers of the same name below, so the emulation sees its own tokens, the
// enables it reads, the draw, the display lists and the active texture unit before the driver.
// With GetEntryPoint's names they are every name the emulation answers.
#define BD_COMBINERS_WRAPPED_CORE_FUNCTIONS(X)                                                     \
    X(gl, Enable)                                                                                  \
    X(gl, Disable)                                                                                 \
    X(gl, IsEnabled)                                                                               \
    X(gl, GetIntegerv)                                                                             \
    X(gl, GetFloatv)                                                                               \
    X(gl, GetBooleanv)                                                                             \
    X(gl, GetError)                                                                                \
    X(gl, Begin)                                                                                   \
    X(gl, End)                                                                                     \
    X(gl, NewList)                                                                                 \
    X(gl, EndList)                                                                                 \
    X(gl, CallList)                                                                                \
    X(gl, CallLists)                                                                               \
    X(gl, ListBase)                                                                                \
    X(gl, DeleteLists)                                                                             \
    X(gl, IsList)

// The active unit, under both its names; each wrapper calls whichever of the two the driver has.
#define BD_COMBINERS_WRAPPED_UNIT_FUNCTIONS(X)                                                     \
    X(gl, ActiveTextureARB)                                                                        \
    X(gl, ActiveTexture)

// Every other call that draws (glRect is a glBegin of its own; the pixel rectangles' fragments
// go through the combiners as any others do), each with the program for the state at that draw
// (also where it is compiled into a display list), and the attribute stack; the context may lack
// any of them.
#define BD_COMBINERS_WRAPPED_DRAW_FUNCTIONS(X)                                                     \
    X(gl, DrawArrays)                                                                              \
    X(gl, DrawElements)                                                                            \
    X(gl, DrawRangeElements)                                                                       \
    X(gl, MultiDrawArrays)                                                                         \
    X(gl, MultiDrawElements)                                                                       \
    X(gl, EvalMesh1)                                                                               \
    X(gl, EvalMesh2)                                                                               \
    X(gl, DrawArraysInstanced)                                                                     \
    X(gl, DrawElementsInstanced)                                                                   \
    X(gl, DrawElementsBaseVertex)                                                                  \
    X(gl, DrawRangeElementsBaseVertex)                                                             \
    X(gl, DrawElementsInstancedBaseVertex)                                                         \
    X(gl, MultiDrawElementsBaseVertex)                                                             \
    X(gl, DrawArraysInstancedBaseInstance)                                                         \
    X(gl, DrawElementsInstancedBaseInstance)                                                       \
    X(gl, DrawElementsInstancedBaseVertexBaseInstance)                                             \
    X(gl, Rectf)                                                                                   \
    X(gl, Rectd)                                                                                   \
    X(gl, Recti)                                                                                   \
    X(gl, Rects)                                                                                   \
    X(gl, Rectfv)                                                                                  \
    X(gl, Rectdv)                                                                                  \
    X(gl, Rectiv)                                                                                  \
    X(gl, Rectsv)                                                                                  \
    X(gl, DrawPixels)                                                                              \
    X(gl, Bitmap)                                                                                  \
    X(gl, CopyPixels)                                                                              \
    X(gl, PushAttrib)                                                                              \
    X(gl, PopAttrib)

// The texture environment: the texture shaders' state is set and read through it, with target
// GL_TEXTURE_SHADER_NV; every other target goes to the driver. The context may lack any of them.
#define BD_COMBINERS_WRAPPED_TEXTURE_ENV_FUNCTIONS(X)                                              \
    X(gl, TexEnvi)                                                                                 \
    X(gl, TexEnvf)                                                                                 \
    X(gl, TexEnvfv)                                                                                \
    X(gl, TexEnviv)                                                                                \
    X(gl, GetTexEnvfv)                                                                             \
    X(gl, GetTexEnviv)

// The textures: their bindings, images and parameters (and the pixel transfer's scales and biases
// of the HILO and DSDT components), for the texture shaders' signed, HILO and DSDT formats (held in the driver as RGBA8 textures of our own encoding) and for the stages'
// consistency, which reads each unit's textures' kinds and completeness. The driver's own formats
// go to it as they are. The context may lack any of them.
#define BD_COMBINERS_WRAPPED_TEXTURE_FUNCTIONS(X)                                                  \
    X(gl, BindTexture)                                                                             \
    X(gl, DeleteTextures)                                                                          \
    X(gl, TexParameteri)                                                                           \
    X(gl, TexParameterf)                                                                           \
    X(gl, TexParameteriv)                                                                          \
    X(gl, TexParameterfv)                                                                          \
    X(gl, TexImage1D)                                                                              \
    X(gl, TexImage2D)                                                                              \
    X(gl, TexImage3D)                                                                              \
    X(gl, TexSubImage1D)                                                                           \
    X(gl, TexSubImage2D)                                                                           \
    X(gl, TexSubImage3D)                                                                           \
    X(gl, CopyTexImage1D)                                                                          \
    X(gl, CopyTexImage2D)                                                                          \
    X(gl, CopyTexSubImage1D)                                                                       \
    X(gl, CopyTexSubImage2D)                                                                       \
    X(gl, CopyTexSubImage3D)                                                                       \
    X(gl, GetTexImage)                                                                             \
    X(gl, GetTexLevelParameteriv)                                                                  \
    X(gl, GetTexLevelParameterfv)                                                                  \
    X(gl, GenerateMipmap)                                                                          \
    X(gl, GetTexParameterfv)                                                                       \
    X(gl, GetTexParameteriv)                                                                       \
    X(gl, PixelTransferf)                                                                          \
    X(gl, PixelTransferi)

// The calls through which texture coordinates can get a q other than 1 (with glEnable's
// GL_TEXTURE_GEN_Q, a vertex program and the four-component evaluator maps): the first of them
// turns the context's lookups to the ones that divide by q, for good. glMatrixMode is tracked
// for the texture matrix. The context may lack any of them.
#define BD_COMBINERS_WRAPPED_Q_FUNCTIONS(X)                                                        \
    X(gl, MatrixMode)                                                                              \
    X(gl, TexCoord4f)                                                                              \
    X(gl, TexCoord4d)                                                                              \
    X(gl, TexCoord4i)                                                                              \
    X(gl, TexCoord4s)                                                                              \
    X(gl, TexCoord4fv)                                                                             \
    X(gl, TexCoord4dv)                                                                             \
    X(gl, TexCoord4iv)                                                                             \
    X(gl, TexCoord4sv)                                                                             \
    X(gl, MultiTexCoord4f)                                                                         \
    X(gl, MultiTexCoord4d)                                                                         \
    X(gl, MultiTexCoord4i)                                                                         \
    X(gl, MultiTexCoord4s)                                                                         \
    X(gl, MultiTexCoord4fv)                                                                        \
    X(gl, MultiTexCoord4dv)                                                                        \
    X(gl, MultiTexCoord4iv)                                                                        \
    X(gl, MultiTexCoord4sv)                                                                        \
    X(gl, TexCoordPointer)                                                                         \
    X(gl, TexCoordPointerEXT)                                                                      \
    X(gl, InterleavedArrays)                                                                       \
    X(gl, LoadMatrixf)                                                                             \
    X(gl, LoadMatrixd)                                                                             \
    X(gl, MultMatrixf)                                                                             \
    X(gl, MultMatrixd)                                                                             \
    X(gl, LoadTransposeMatrixf)                                                                    \
    X(gl, LoadTransposeMatrixd)                                                                    \
    X(gl, MultTransposeMatrixf)                                                                    \
    X(gl, MultTransposeMatrixd)                                                                    \
    X(gl, Frustum)

#define BD_COMBINERS_WRAPPED_FUNCTIONS(X)                                                          \
    BD_COMBINERS_WRAPPED_CORE_FUNCTIONS(X)                                                         \
    BD_COMBINERS_WRAPPED_UNIT_FUNCTIONS(X)                                                         \
    BD_COMBINERS_WRAPPED_DRAW_FUNCTIONS(X)                                                         \
    BD_COMBINERS_WRAPPED_TEXTURE_ENV_FUNCTIONS(X)                                                  \
    BD_COMBINERS_WRAPPED_TEXTURE_FUNCTIONS(X)                                                      \
    BD_COMBINERS_WRAPPED_Q_FUNCTIONS(X)

// The extensions the emulation gives a context it runs on: the texture shaders (all three
// texts, each complete: its operations, state, errors and formats) and the combiners.
inline constexpr const char* kExtensionNames[] = {
    "GL_NV_texture_shader", "GL_NV_texture_shader2", "GL_NV_texture_shader3",
    "GL_NV_register_combiners", "GL_NV_register_combiners2"};
// The first three: a driver with GL_NV_texture_shader keeps GL_TEXTURE_SHADER_NV (its enable,
// its glTexEnv target, its queries) and the emulation offers none of them.
inline constexpr std::size_t kTextureShaderExtensions = 3;

// True when the table has every core function the emulation wraps and every GLSL function.
bool DriverCanEmulate(const DriverTable& driver);

// One emulation per GL context. Every wrapper and entry point works on the calling thread's
// current one, which its caller makes current along with the GL context.
struct Context;

// A new emulation for the GL context current on this thread, with the extension's initial state;
// its display lists are those of `shareLists` and the contexts sharing them (null: lists of its
// own). Its lookups divide by q, as GL's do, once the context could have given q other than 1
// (BD_COMBINERS_WRAPPED_Q_FUNCTIONS). Null when the driver cannot run it. It is not made current.
Context* CreateContext(const DriverTable& driver, Context* shareLists);
// The calling thread's emulation from now on (null: none).
void MakeCurrent(Context* context);
Context* CurrentContext();
// Ends an emulation; with `glCurrent` (its GL context is current on this thread) it deletes
// its programs first, otherwise they went with the GL context.
void DestroyContext(Context* context, bool glCurrent);

// The names of kExtensionNames the emulation gives `context`: all, or without the texture
// shaders' where its driver has them.
std::vector<const char*> OfferedExtensions(const Context* context);

// For a caller with one context a thread (the binding's): starts an emulation on the current GL
// context and makes it the thread's current one, in place of the one before. False (and nothing
// changed) when the driver cannot run it.
bool Start(const DriverTable& driver);

// Ends the thread's current emulation, deleting its programs; the context must still be current.
void Stop();

bool Running();

// The arithmetic of the programs (State.h): Start takes it from BD_COMBINERS_PRECISION
// ("hardware", or "float", the default); this changes it for the draws that follow.
void SetPrecision(Precision precision);

// For a tool showing the setup (the page's panel), from the next draw on: one of unit `unit`'s
// texture shader parameters as glTexEnvfv on GL_TEXTURE_SHADER_NV sets it with that unit
// active, or with pname GL_TEXTURE_SHADER_NV the stages' enable (params[0] not 0). The GL
// error the call would raise is returned, not recorded: the program's error state stays its own.
GLenum SetTextureShader(int unit, GLenum pname, const GLfloat* params);

// The emulation's entry point for one of the extensions' function names
// ("glCombinerInputNV", "glCombinerStageParameterfvNV", ...); null for any other name.
void* GetEntryPoint(const char* name);

// The wrappers, each with the signature of the driver function it stands for.
#define BD_DECLARE_WRAPPER(prefix, name) std::remove_pointer_t<decltype(DriverTable::name)> name;
BD_COMBINERS_WRAPPED_FUNCTIONS(BD_DECLARE_WRAPPER)
#undef BD_DECLARE_WRAPPER

// Number of fragment programs the current emulation compiled (each distinct state compiles once).
unsigned ProgramsCompiled();
unsigned ProgramsCompiled(const Context* context);
// Number of programs the cache holds now (at most kProgramCacheCapacity, ProgramCache.h).
std::size_t ProgramsCached();

// What the entry points and the tracked enables have built up, for inspection (State.h).
const CombinerState& CurrentState();
// The texture shaders' state as glTexEnv and GL_TEXTURE_SHADER_NV's enable left it.
const TextureShaderState& CurrentTextureShaders();
// The units' texture environments as the emulation keeps them beside the driver.
const TextureEnvironment& CurrentTextureEnvironment();
const Environment& CurrentEnvironment();

struct CachedProgram;

// The setup the last draw (Begin or any other) was made with, for showing it (the page's panel).
// It is copied only when it differs from the one before, which `serial` then counts: a caller that
// issues the same setup every frame leaves it alone.
struct DrawnSetup {
    unsigned serial = 0;
    bool combiners = false; // drawn with the combiners, else with the fixed function
    CombinerState state{};
    Environment env{};
    // The texture shaders, and what their consistency read of the units' textures.
    TextureShaderState shaders{};
    ShaderTextures shaderTextures{};
    // With the combiners: the key of the program drawn with, its entry in the cache, and
    // whether the cache had it (rather than building it for this draw).
    ProgramKey key{};
    const CachedProgram* program = nullptr;
    bool fromCache = false;
};
const DrawnSetup& LastDrawn();

} // namespace combiners
