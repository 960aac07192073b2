// GL_NV_register_combiners on GLSL, for drivers that lack the extension.
//
// The binding (host/opengl) starts the emulation once a context is current, hands it the
// driver's own functions, and then routes a few core names through the wrappers below so the
// emulation sees its own tokens and the draw before the driver does. Everything else goes to
// the driver untouched.
#pragma once

#include "host/api/GLFunctions.h"

#include <cstddef>
#include <type_traits>

namespace combiners {

// The driver functions the emulation builds on, filled by whoever starts it.
using DriverTable = glapi::Table;

// The driver's functions the emulation stands in front of: the binding routes these names
// through the wrappers of the same name below (ActiveTextureARB too, where the driver has it),
// so the emulation sees its own tokens, the enables it reads, and the draw, before the driver.
#define BD_COMBINERS_WRAPPED_FUNCTIONS(X)                                                          \
    X(gl, Enable)                                                                                  \
    X(gl, Disable)                                                                                 \
    X(gl, IsEnabled)                                                                               \
    X(gl, GetIntegerv)                                                                             \
    X(gl, GetFloatv)                                                                               \
    X(gl, GetBooleanv)                                                                             \
    X(gl, GetError)                                                                                \
    X(gl, Begin)                                                                                   \
    X(gl, End)

// True when the table has every function the emulation wraps and every GLSL function.
bool DriverCanEmulate(const DriverTable& driver);

// Starts the emulation on the current context with the extension's initial state.
// False (and nothing started) when the driver cannot run it.
bool Start(const DriverTable& driver);

// Deletes the generated programs; the context must still be current.
void Stop();

bool Running();

// One emulation per context, for a caller that serves several (the preload layer). Suspend
// takes the running emulation away whole, without a GL call, and leaves none running (null
// when none was); Resume brings a suspended one back once its context is current again, with
// none running; Discard forgets one whose context is gone (its programs went with it).
struct Suspended;
Suspended* Suspend();
void Resume(Suspended* emulation);
void Discard(Suspended* emulation);

// The emulation's entry point for one of the extension's function names
// ("glCombinerInputNV", ...); null for any other name.
void* GetEntryPoint(const char* name);

// The wrappers, each with the signature of the driver function it stands for.
#define BD_DECLARE_WRAPPER(prefix, name) std::remove_pointer_t<decltype(DriverTable::name)> name;
BD_COMBINERS_WRAPPED_FUNCTIONS(BD_DECLARE_WRAPPER)
BD_DECLARE_WRAPPER(gl, ActiveTextureARB)
#undef BD_DECLARE_WRAPPER

// Number of fragment programs compiled since Start (each distinct state compiles once).
unsigned ProgramsCompiled();
// Number of programs the cache holds now (at most kProgramCacheCapacity, ProgramCache.h).
std::size_t ProgramsCached();

// What the entry points and the tracked enables have built up, for inspection (State.h).
struct CombinerState;
struct Environment;
const CombinerState& CurrentState();
const Environment& CurrentEnvironment();

} // namespace combiners
