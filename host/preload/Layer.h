// The preload layer: the combiner emulation of host/combiners offered to any GL program on a
// driver without GL_NV_register_combiners, as LD_PRELOAD=libbdcombiners.so program.
//
// It stands where the program meets libGL: the GL names the emulation wraps, the extensions'
// entry points, the extension strings, the GLX calls that make a context current or destroy it,
// the lookups (glXGetProcAddress, glXGetProcAddressARB) and the GL library opened by name
// (dlopen, as tracers do: the handle handed back is the layer's own, whose dependencies are the
// GL library, so dlsym finds the layer's names first and the driver's for everything else).
#pragma once

#include "host/api/GLFunctions.h"

namespace layer {

// GLX's handles, as the program passes them: a Display*, a GLXContext, a GLXDrawable (an XID).
using XDisplay = void;
using GLXContext = struct OpaqueGlxContext*;
using GLXDrawable = unsigned long;

// ---- the real library (Driver.cpp)

// The C library's dlopen (the program's is the layer's, Exports.cpp).
using DlopenFunction = void* (*)(const char* file, int mode);
DlopenFunction RealDlopen();

// glGetString's and glGetStringi's name of the extension list.
inline constexpr GLenum kExtensions = 0x1F03;
inline constexpr GLenum kNumExtensions = 0x821D;

inline const GLubyte* Bytes(const char* text) {
    return reinterpret_cast<const GLubyte*>(text);
}

// The driver's function of that name, as the real glXGetProcAddressARB answers it (a stub of
// glvnd's for any name it does not know); null only when no GL library could be opened.
void* DriverProc(const char* name);
// Every function of the GL lists, looked up once.
const glapi::Table& Driver();

using MakeCurrentFunction = int (*)(XDisplay*, GLXDrawable, GLXContext);
using MakeContextCurrentFunction = int (*)(XDisplay*, GLXDrawable, GLXDrawable, GLXContext);
using DestroyContextFunction = void (*)(XDisplay*, GLXContext);
using CreateContextFunction = GLXContext (*)(XDisplay*, void* visual, GLXContext share, int direct);
using CreateNewContextFunction = GLXContext (*)(XDisplay*, void* config, int renderType,
                                                GLXContext share, int direct);
using CreateContextAttribsFunction = GLXContext (*)(XDisplay*, void* config, GLXContext share,
                                                    int direct, const int* attributes);
MakeCurrentFunction DriverMakeCurrent();
MakeContextCurrentFunction DriverMakeContextCurrent();
DestroyContextFunction DriverDestroyContext();
CreateContextFunction DriverCreateContext();
CreateNewContextFunction DriverCreateNewContext();
CreateContextAttribsFunction DriverCreateContextAttribs();

// ---- contexts (Contexts.cpp)

// What the layer keeps of one context it emulates the extensions on.
struct Emulated;

// A context about to be made current on this thread (null: none), before the driver makes it.
void BeforeCurrent(GLXContext context);
// The context just made current on this thread (null: none), before the program sees the
// call return; the first time a context is current it is looked at and, where the driver
// lacks the extension and can run the emulation, the emulation starts on it.
void ContextCurrent(GLXContext context);
// A context just made, sharing display lists with `shareList` (null: with none).
void ContextCreated(GLXContext context, GLXContext shareList);
void ContextDestroyed(GLXContext context);

// The extension strings of an emulated context: the driver's with the emulation's names added.
const GLubyte* ExtensionString(const Emulated& context);
const GLubyte* ExtensionName(const Emulated& context, GLuint index);
GLint ExtensionCount(const Emulated& context);
// True when the context's GL has glGetStringi and GL_NUM_EXTENSIONS (3.0 on).
bool CountsExtensions(const Emulated& context);

// ---- dispatch (Exports.cpp)

// The emulated context current on this thread, or null: the layer's names then go to the
// driver untouched.
Emulated* Current();
void SetCurrent(Emulated* context);

// The address the layer answers for `name` (every lookup: glXGetProcAddress, dlsym on the GL
// library, direct calls), or null for a name that is the driver's alone.
void* LayerProc(const char* name);

} // namespace layer
