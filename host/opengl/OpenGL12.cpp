#include "host/opengl/OpenGL12.h"

#include "host/combiners/Emulation.h"

#include <cfenv>

#define BD_DEFINE_POINTER(prefix, ret, name, params, requirement)                                  \
    decltype(glapi::Table::name) bd_##prefix##name = nullptr;
BD_BINDING_FUNCTIONS(BD_DEFINE_POINTER)
#undef BD_DEFINE_POINTER

PFN_wglGetProcAddress bd_wglGetProcAddress = nullptr;

namespace {

// What the binding holds besides the entry points; unloading starts it afresh.
struct Binding {
    HMODULE gl = nullptr;
    HMODULE glu = nullptr;
    PFN_wglGetProcAddress nativeGetProcAddress = nullptr;
    bool emulating = false; // the combiner names are answered by the emulation
};
Binding B;

PROC WINAPI BindingGetProcAddress(LPCSTR name) {
    if (B.emulating) {
        if (void* entry = combiners::GetEntryPoint(name)) return reinterpret_cast<PROC>(entry);
    }
    return B.nativeGetProcAddress ? reinterpret_cast<PROC>(B.nativeGetProcAddress(name)) : nullptr;
}

using glapi::FunctionCast;

template <typename Pointer> void Resolve(Pointer& pointer, HMODULE library, const char* name) {
    pointer = FunctionCast<Pointer>(GetProcAddress(library, name));
}

template <typename Pointer> void ResolveExtension(Pointer& pointer, const char* name) {
    pointer = FunctionCast<Pointer>(B.nativeGetProcAddress(name));
}

void ForgetEntryPoints() {
#define BD_FORGET(prefix, ret, name, params, requirement) bd_##prefix##name = nullptr;
    BD_BINDING_FUNCTIONS(BD_FORGET)
#undef BD_FORGET
    bd_wglGetProcAddress = nullptr;
    B = Binding{};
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
    if (B.gl && B.glu) return true;
    UnloadOpenGLLibraries();
    B.gl = LoadLibraryA("OpenGL32.DLL");
    B.glu = LoadLibraryA("GLU32.DLL");
    if (!B.gl || !B.glu) {
        UnloadOpenGLLibraries();
        return false;
    }
#define BD_RESOLVE_GL(prefix, ret, name, params, requirement)                                      \
    Resolve(bd_##prefix##name, B.gl, #prefix #name);
#define BD_RESOLVE_GLU(prefix, ret, name, params, requirement)                                     \
    Resolve(bd_##prefix##name, B.glu, #prefix #name);
    BD_GL_CORE_FUNCTIONS(BD_RESOLVE_GL)
    BD_GLU_FUNCTIONS(BD_RESOLVE_GLU)
#undef BD_RESOLVE_GL
#undef BD_RESOLVE_GLU
    Resolve(B.nativeGetProcAddress, B.gl, "wglGetProcAddress");
    if (B.nativeGetProcAddress) bd_wglGetProcAddress = BindingGetProcAddress;
    return true;
}

void ReadExtensionEntryPoints() {
    // Once per run: a second pass would hand the emulation its own wrappers as the driver.
    if (!B.nativeGetProcAddress || B.emulating) return;
#define BD_RESOLVE_EXTENSION(prefix, ret, name, params, requirement)                               \
    ResolveExtension(bd_##prefix##name, #prefix #name);
    BD_ARB_MULTITEXTURE_FUNCTIONS(BD_RESOLVE_EXTENSION)
#undef BD_RESOLVE_EXTENSION

    // The driver's own combiners win; the emulation stands in only where they are missing.
    B.emulating = false;
    if (B.nativeGetProcAddress("glCombinerParameteriNV")) return;
    const combiners::DriverTable driver = DriverFunctions();
    if (!combiners::DriverCanEmulate(driver) || !combiners::Start(driver)) return;
    B.emulating = true;
#define BD_ROUTE(prefix, name) bd_##prefix##name = combiners::name;
    BD_COMBINERS_WRAPPED_CORE_FUNCTIONS(BD_ROUTE)
#undef BD_ROUTE
    // The active unit under the one name the binding has (the program's era spells it so).
    if (bd_glActiveTextureARB) bd_glActiveTextureARB = combiners::ActiveTextureARB;
}

void UnloadOpenGLLibraries() {
    if (B.gl) FreeLibrary(B.gl);
    if (B.glu) FreeLibrary(B.glu);
    ForgetEntryPoints();
}

bool CombinersEmulated() {
    return B.emulating;
}
