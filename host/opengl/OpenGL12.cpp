#include "host/opengl/OpenGL12.h"

#include "host/combiners/Emulation.h"

#include <cfenv>

#define BD_DEFINE_POINTER(prefix, ret, name, params, requirement)                                  \
    decltype(glapi::Table::name) bd_##prefix##name = nullptr;
BD_BINDING_FUNCTIONS(BD_DEFINE_POINTER)
#undef BD_DEFINE_POINTER

PFN_wglGetProcAddress bd_wglGetProcAddress = nullptr;

namespace {

HMODULE GLLibrary = nullptr;
HMODULE GLULibrary = nullptr;
PFN_wglGetProcAddress NativeGetProcAddress = nullptr;
bool Emulating = false;

PROC WINAPI BindingGetProcAddress(LPCSTR name) {
    if (Emulating) {
        if (void* entry = combiners::GetEntryPoint(name)) return reinterpret_cast<PROC>(entry);
    }
    return NativeGetProcAddress ? reinterpret_cast<PROC>(NativeGetProcAddress(name)) : nullptr;
}

using glapi::FunctionCast;

template <typename Pointer> void Resolve(Pointer& pointer, HMODULE library, const char* name) {
    pointer = FunctionCast<Pointer>(GetProcAddress(library, name));
}

template <typename Pointer> void ResolveExtension(Pointer& pointer, const char* name) {
    pointer = FunctionCast<Pointer>(NativeGetProcAddress(name));
}

void ForgetEntryPoints() {
#define BD_FORGET(prefix, ret, name, params, requirement) bd_##prefix##name = nullptr;
    BD_BINDING_FUNCTIONS(BD_FORGET)
#undef BD_FORGET
    bd_wglGetProcAddress = nullptr;
    NativeGetProcAddress = nullptr;
    Emulating = false;
}

// The driver's own functions, for the emulation to build on: the binding's as they are, GLSL
// looked up by name.
combiners::DriverTable DriverFunctions() {
    combiners::DriverTable t{};
#define BD_FROM_BINDING(prefix, ret, name, params, requirement) t.name = bd_##prefix##name;
#define BD_LOOKUP(prefix, ret, name, params, requirement) ResolveExtension(t.name, #prefix #name);
    BD_BINDING_FUNCTIONS(BD_FROM_BINDING)
    BD_GLSL_FUNCTIONS(BD_LOOKUP)
#undef BD_FROM_BINDING
#undef BD_LOOKUP
    return t;
}

} // namespace

void MaskFloatTraps() {
    std::fenv_t environment;
    std::feholdexcept(&environment); // non-stop mode: every exception masked
#if defined(__i386__) && defined(__GNUC__)
    // 0x133F: all six x87 exceptions masked, 64-bit significand, round to nearest.
    const unsigned short controlWord = 0x133F;
    __asm__ volatile("fldcw %0" : : "m"(controlWord));
#endif
}

bool LoadOpenGLLibraries() {
    if (GLLibrary && GLULibrary) return true;
    UnloadOpenGLLibraries();
    GLLibrary = LoadLibraryA("OpenGL32.DLL");
    GLULibrary = LoadLibraryA("GLU32.DLL");
    if (!GLLibrary || !GLULibrary) {
        UnloadOpenGLLibraries();
        return false;
    }
#define BD_RESOLVE_GL(prefix, ret, name, params, requirement)                                      \
    Resolve(bd_##prefix##name, GLLibrary, #prefix #name);
#define BD_RESOLVE_GLU(prefix, ret, name, params, requirement)                                     \
    Resolve(bd_##prefix##name, GLULibrary, #prefix #name);
    BD_GL_CORE_FUNCTIONS(BD_RESOLVE_GL)
    BD_GLU_FUNCTIONS(BD_RESOLVE_GLU)
#undef BD_RESOLVE_GL
#undef BD_RESOLVE_GLU
    Resolve(NativeGetProcAddress, GLLibrary, "wglGetProcAddress");
    if (NativeGetProcAddress) bd_wglGetProcAddress = BindingGetProcAddress;
    return true;
}

void ReadExtensionEntryPoints() {
    // Once per run: a second pass would hand the emulation its own wrappers as the driver.
    if (!NativeGetProcAddress || Emulating) return;
#define BD_RESOLVE_EXTENSION(prefix, ret, name, params, requirement)                               \
    ResolveExtension(bd_##prefix##name, #prefix #name);
    BD_ARB_MULTITEXTURE_FUNCTIONS(BD_RESOLVE_EXTENSION)
#undef BD_RESOLVE_EXTENSION

    // The driver's own combiners win; the emulation stands in only where they are missing.
    Emulating = false;
    if (NativeGetProcAddress("glCombinerParameteriNV")) return;
    const combiners::DriverTable driver = DriverFunctions();
    if (!combiners::DriverCanEmulate(driver) || !combiners::Start(driver)) return;
    Emulating = true;
#define BD_ROUTE(prefix, name) bd_##prefix##name = combiners::name;
    BD_COMBINERS_WRAPPED_FUNCTIONS(BD_ROUTE)
#undef BD_ROUTE
    if (bd_glActiveTextureARB) bd_glActiveTextureARB = combiners::ActiveTextureARB;
}

void UnloadOpenGLLibraries() {
    if (GLLibrary) FreeLibrary(GLLibrary);
    if (GLULibrary) FreeLibrary(GLULibrary);
    GLLibrary = nullptr;
    GLULibrary = nullptr;
    ForgetEntryPoints();
}

bool CombinersEmulated() {
    return Emulating;
}
