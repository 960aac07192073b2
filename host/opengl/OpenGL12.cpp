#include "host/opengl/OpenGL12.h"

#include "host/combiners/Emulation.h"

#include <cfenv>
#include <cstring>

#define BD_DEFINE_POINTER(ret, name, params) PFN_##name bd_##name = nullptr;
BD_GL_CORE_FUNCTIONS(BD_DEFINE_POINTER)
BD_GLU_FUNCTIONS(BD_DEFINE_POINTER)
BD_GL_EXTENSION_FUNCTIONS(BD_DEFINE_POINTER)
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

// Lookups answer one generic function type; going through void (*)(), the type compilers take as
// "any function", says the conversion to the real signature is meant.
template <typename Pointer, typename Generic> Pointer FunctionCast(Generic entry) {
    return reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(entry));
}

template <typename Pointer> void Resolve(Pointer& pointer, HMODULE library, const char* name) {
    pointer = FunctionCast<Pointer>(GetProcAddress(library, name));
}

template <typename Pointer> void ResolveExtension(Pointer& pointer, const char* name) {
    pointer = FunctionCast<Pointer>(NativeGetProcAddress(name));
}

void ForgetEntryPoints() {
#define BD_FORGET(ret, name, params) bd_##name = nullptr;
    BD_GL_CORE_FUNCTIONS(BD_FORGET)
    BD_GLU_FUNCTIONS(BD_FORGET)
    BD_GL_EXTENSION_FUNCTIONS(BD_FORGET)
#undef BD_FORGET
    bd_wglGetProcAddress = nullptr;
    NativeGetProcAddress = nullptr;
    Emulating = false;
}

// The driver's own functions, for the emulation to build on.
combiners::DriverTable DriverFunctions() {
    combiners::DriverTable t{};
    t.Enable = bd_glEnable;
    t.Disable = bd_glDisable;
    t.IsEnabled = bd_glIsEnabled;
    t.GetIntegerv = bd_glGetIntegerv;
    t.GetFloatv = bd_glGetFloatv;
    t.GetBooleanv = bd_glGetBooleanv;
    t.GetError = bd_glGetError;
    t.Begin = bd_glBegin;
    t.ActiveTexture = bd_glActiveTextureARB;
    ResolveExtension(t.CreateShader, "glCreateShader");
    ResolveExtension(t.ShaderSource, "glShaderSource");
    ResolveExtension(t.CompileShader, "glCompileShader");
    ResolveExtension(t.GetShaderiv, "glGetShaderiv");
    ResolveExtension(t.GetShaderInfoLog, "glGetShaderInfoLog");
    ResolveExtension(t.DeleteShader, "glDeleteShader");
    ResolveExtension(t.CreateProgram, "glCreateProgram");
    ResolveExtension(t.AttachShader, "glAttachShader");
    ResolveExtension(t.LinkProgram, "glLinkProgram");
    ResolveExtension(t.GetProgramiv, "glGetProgramiv");
    ResolveExtension(t.GetProgramInfoLog, "glGetProgramInfoLog");
    ResolveExtension(t.DeleteProgram, "glDeleteProgram");
    ResolveExtension(t.UseProgram, "glUseProgram");
    ResolveExtension(t.GetUniformLocation, "glGetUniformLocation");
    ResolveExtension(t.Uniform1i, "glUniform1i");
    ResolveExtension(t.Uniform4fv, "glUniform4fv");
    const GLubyte* version = bd_glGetString ? bd_glGetString(GL_VERSION) : nullptr;
    t.glslEs = version && std::strncmp(reinterpret_cast<const char*>(version), "OpenGL ES", 9) == 0;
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
#define BD_RESOLVE_GL(ret, name, params) Resolve(bd_##name, GLLibrary, #name);
#define BD_RESOLVE_GLU(ret, name, params) Resolve(bd_##name, GLULibrary, #name);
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
    ResolveExtension(bd_glActiveTextureARB, "glActiveTextureARB");
    ResolveExtension(bd_glMultiTexCoord2fARB, "glMultiTexCoord2fARB");

    // The driver's own combiners win; the emulation stands in only where they are missing.
    Emulating = false;
    if (NativeGetProcAddress("glCombinerParameteriNV")) return;
    const combiners::DriverTable driver = DriverFunctions();
    if (!combiners::DriverCanEmulate(driver) || !combiners::Start(driver)) return;
    Emulating = true;
    bd_glEnable = combiners::Enable;
    bd_glDisable = combiners::Disable;
    bd_glIsEnabled = combiners::IsEnabled;
    bd_glGetIntegerv = combiners::GetIntegerv;
    bd_glGetFloatv = combiners::GetFloatv;
    bd_glGetBooleanv = combiners::GetBooleanv;
    bd_glGetError = combiners::GetError;
    bd_glBegin = combiners::Begin;
    if (bd_glActiveTextureARB) bd_glActiveTextureARB = combiners::ActiveTexture;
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
