// GL_NV_register_combiners on GLSL, for drivers that lack the extension.
//
// The binding (host/opengl) starts the emulation once a context is current, hands it the
// driver's own functions, and then routes a few core names through the wrappers below so the
// emulation sees its own tokens and the draw before the driver does. Everything else goes to
// the driver untouched.
#pragma once

#include "host/api/GLFunctions.h"
#include "host/combiners/ProgramKey.h"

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
const CombinerState& CurrentState();
const Environment& CurrentEnvironment();

struct CachedProgram;

// The setup the last draw (Begin) was made with, for showing it (the page's panel). It is
// copied only when it differs from the one before, which `serial` then counts: a caller that
// issues the same setup every frame leaves it alone.
struct DrawnSetup {
    unsigned serial = 0;
    bool combiners = false; // drawn with the combiners, else with the fixed function
    CombinerState state{};
    Environment env{};
    // With the combiners: the key of the program drawn with, its entry in the cache, and
    // whether the cache had it (rather than building it for this draw).
    ProgramKey key{};
    const CachedProgram* program = nullptr;
    bool fromCache = false;
};
const DrawnSetup& LastDrawn();

} // namespace combiners
