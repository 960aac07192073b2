// What the layer answers for: every name the emulation wraps (BD_COMBINERS_WRAPPED_FUNCTIONS)
// and every entry point of its extensions, each exported under its GL name and handed out by
// every lookup; the extension strings; the GLX calls that make contexts current and destroy
// them; the lookups themselves; and the GL library opened by name. glvnd hands out a working
// stub for any name at all, so a name the layer did not answer would leave a program calling
// the driver's no-op.
//
// Each of those names goes to the emulation while the thread's current context is one the
// emulation runs on, and to the driver untouched otherwise.
#include "host/preload/Layer.h"

#include "host/combiners/Emulation.h"

#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <type_traits>

namespace layer {

namespace {

// Set only by the thread itself, read at every call of a layer's name.
__thread Emulated* CurrentContext __attribute__((tls_model("initial-exec"))) = nullptr;

// A call of one of the layer's names: to the emulation's function while an emulated context is
// current on this thread, to the driver's otherwise. Emulated() and Driver() give the two tables
// of the list the name belongs to.
template <typename Pointer> struct Route;
template <typename R, typename... A> struct Route<R(APIENTRY*)(A...)> {
    using Pointer = R(APIENTRY*)(A...);
    template <typename Table, Pointer Table::*member, const Table& (*emulated)(),
              const Table& (*driver)()>
    static R APIENTRY Call(A... a) {
        const Pointer f = CurrentContext ? emulated().*member : driver().*member;
        // A driver without the function: the call does nothing, as glvnd's stubs do.
        return f ? f(a...) : R();
    }
};

// ---- the emulation's side of each list

// GL_NUM_EXTENSIONS counts the added names; a query the driver refuses (inside Begin/End)
// leaves the answer alone.
void APIENTRY GetIntegervCountingExtensions(GLenum pname, GLint* params) {
    if (pname != kNumExtensions || !CountsExtensions(*CurrentContext))
        return combiners::GetIntegerv(pname, params);
    GLint driverCount = -1;
    combiners::GetIntegerv(pname, &driverCount);
    if (driverCount >= 0) *params = ExtensionCount(*CurrentContext);
}

// Where the layer adds to a wrapper of the emulation's.
template <typename Pointer> constexpr Pointer Layered(Pointer wrapper) {
    if constexpr (std::is_same_v<Pointer, decltype(&combiners::GetIntegerv)>)
        if (wrapper == &combiners::GetIntegerv) return &GetIntegervCountingExtensions;
    return wrapper;
}

constexpr glapi::Table EmulatedWrappers() {
    glapi::Table t{};
#define BD_EMULATED(prefix, name) t.name = Layered(&combiners::name);
    BD_COMBINERS_WRAPPED_FUNCTIONS(BD_EMULATED)
#undef BD_EMULATED
    return t;
}
constinit const glapi::Table Wrappers = EmulatedWrappers();
const glapi::Table& WrappersTable() {
    return Wrappers;
}

// The extensions' entry points, in one table of the layer's own.
#define BD_LAYER_ENTRY_POINTS(X)                                                                   \
    BD_NV_REGISTER_COMBINERS_FUNCTIONS(X)                                                          \
    BD_NV_REGISTER_COMBINERS2_FUNCTIONS(X)

struct EntryPoints {
#define BD_ENTRY_MEMBER(prefix, ret, name, params, requirement)                                    \
    ret(APIENTRY* name) params = nullptr;
    BD_LAYER_ENTRY_POINTS(BD_ENTRY_MEMBER)
#undef BD_ENTRY_MEMBER
};

template <typename Lookup> EntryPoints FillEntryPoints(Lookup lookup) {
    EntryPoints t;
#define BD_ENTRY_FILL(prefix, ret, name, params, requirement)                                      \
    t.name = glapi::FunctionCast<decltype(t.name)>(lookup(#prefix #name));
    BD_LAYER_ENTRY_POINTS(BD_ENTRY_FILL)
#undef BD_ENTRY_FILL
    return t;
}

// As the emulation answers them by name, and as the driver does.
const EntryPoints& EmulatedEntryPoints() {
    static const EntryPoints table = FillEntryPoints(combiners::GetEntryPoint);
    return table;
}
const EntryPoints& DriverEntryPoints() {
    static const EntryPoints table = FillEntryPoints(DriverProc);
    return table;
}

} // namespace

Emulated* Current() {
    return CurrentContext;
}

void SetCurrent(Emulated* context) {
    CurrentContext = context;
}

} // namespace layer

// ---- the exported names

// Each slot holds the call of one name; the name itself is exported as a jump through it, so the
// layer needs no signature of its own for a name a list gains.
#define BD_WRAPPED_SLOT(prefix, name)                                                              \
    extern "C" [[gnu::visibility("hidden"),                                                        \
                 gnu::used]] const decltype(glapi::Table::name) bd_slot_##prefix##name =           \
        &layer::Route<decltype(glapi::Table::name)>::Call<glapi::Table, &glapi::Table::name,       \
                                                          layer::WrappersTable, layer::Driver>;
#define BD_ENTRY_SLOT(prefix, ret, name, params, requirement)                                      \
    extern "C" [[gnu::visibility("hidden"),                                                        \
                 gnu::used]] const decltype(layer::EntryPoints::name) bd_slot_##prefix##name =     \
        &layer::Route<decltype(layer::EntryPoints::name)>::Call<                                   \
            layer::EntryPoints, &layer::EntryPoints::name, layer::EmulatedEntryPoints,             \
            layer::DriverEntryPoints>;
BD_COMBINERS_WRAPPED_FUNCTIONS(BD_WRAPPED_SLOT)
BD_LAYER_ENTRY_POINTS(BD_ENTRY_SLOT)
#undef BD_WRAPPED_SLOT
#undef BD_ENTRY_SLOT

// The other names a program may know a function by, each answered as the name it stands for:
// the ARB and EXT spellings of the core names wrapped, and every entry point of the extensions
// without its suffix (a program that asks for that first takes whatever it is given).
#define BD_LAYER_CORE_ALIASES(X)                                                                   \
    X(glDrawArraysEXT, glDrawArrays)                                                               \
    X(glDrawRangeElementsEXT, glDrawRangeElements)                                                 \
    X(glMultiDrawArraysEXT, glMultiDrawArrays)                                                     \
    X(glMultiDrawElementsEXT, glMultiDrawElements)                                                 \
    X(glDrawArraysInstancedARB, glDrawArraysInstanced)                                             \
    X(glDrawArraysInstancedEXT, glDrawArraysInstanced)                                             \
    X(glDrawElementsInstancedARB, glDrawElementsInstanced)                                         \
    X(glDrawElementsInstancedEXT, glDrawElementsInstanced)                                         \
    X(glMultiTexCoord4fARB, glMultiTexCoord4f)                                                     \
    X(glMultiTexCoord4fvARB, glMultiTexCoord4fv)                                                   \
    X(glMultiTexCoord4dARB, glMultiTexCoord4d)                                                     \
    X(glMultiTexCoord4dvARB, glMultiTexCoord4dv)                                                   \
    X(glMultiTexCoord4iARB, glMultiTexCoord4i)                                                     \
    X(glMultiTexCoord4ivARB, glMultiTexCoord4iv)                                                   \
    X(glMultiTexCoord4sARB, glMultiTexCoord4s)                                                     \
    X(glMultiTexCoord4svARB, glMultiTexCoord4sv)                                                   \
    X(glLoadTransposeMatrixfARB, glLoadTransposeMatrixf)                                           \
    X(glLoadTransposeMatrixdARB, glLoadTransposeMatrixd)                                           \
    X(glMultTransposeMatrixfARB, glMultTransposeMatrixf)                                           \
    X(glMultTransposeMatrixdARB, glMultTransposeMatrixd)

#define BD_LAYER_ENTRY_ALIASES(X)                                                                  \
    X(glCombinerParameterfv, glCombinerParameterfvNV)                                              \
    X(glCombinerParameterf, glCombinerParameterfNV)                                                \
    X(glCombinerParameteriv, glCombinerParameterivNV)                                              \
    X(glCombinerParameteri, glCombinerParameteriNV)                                                \
    X(glCombinerInput, glCombinerInputNV)                                                          \
    X(glCombinerOutput, glCombinerOutputNV)                                                        \
    X(glFinalCombinerInput, glFinalCombinerInputNV)                                                \
    X(glGetCombinerInputParameterfv, glGetCombinerInputParameterfvNV)                              \
    X(glGetCombinerInputParameteriv, glGetCombinerInputParameterivNV)                              \
    X(glGetCombinerOutputParameterfv, glGetCombinerOutputParameterfvNV)                            \
    X(glGetCombinerOutputParameteriv, glGetCombinerOutputParameterivNV)                            \
    X(glGetFinalCombinerInputParameterfv, glGetFinalCombinerInputParameterfvNV)                    \
    X(glGetFinalCombinerInputParameteriv, glGetFinalCombinerInputParameterivNV)                    \
    X(glCombinerStageParameterfv, glCombinerStageParameterfvNV)                                    \
    X(glGetCombinerStageParameterfv, glGetCombinerStageParameterfvNV)

#define BD_LAYER_ALIASES(X)                                                                        \
    BD_LAYER_CORE_ALIASES(X)                                                                       \
    BD_LAYER_ENTRY_ALIASES(X)

namespace layer {
namespace {

// An alias is its name's spelling with a suffix added or dropped; every entry point has its
// unsuffixed one.
constexpr bool Spells(std::string_view alias, std::string_view name) {
    for (std::string_view suffix : {"EXT", "ARB"})
        if (alias.size() == name.size() + suffix.size() && alias.substr(0, name.size()) == name &&
            alias.substr(name.size()) == suffix)
            return true;
    return name.size() == alias.size() + 2 && name.substr(0, alias.size()) == alias &&
           name.substr(alias.size()) == "NV";
}
#define BD_CHECK_ALIAS(alias, name) static_assert(Spells(#alias, #name));
BD_LAYER_ALIASES(BD_CHECK_ALIAS)
#undef BD_CHECK_ALIAS
#define BD_ONE(...) +1
static_assert(0 BD_LAYER_ENTRY_POINTS(BD_ONE) == 0 BD_LAYER_ENTRY_ALIASES(BD_ONE),
              "an alias without its suffix for every entry point");
#undef BD_ONE

} // namespace
} // namespace layer

// The exported symbol jumps through its slot, arguments untouched. x86-64 reaches the slot
// relative to the instruction; i386 finds it from the GOT's address, in %eax (neither an
// argument of the stack-based calling convention nor a register a callee must keep).
#if defined(__x86_64__)
#if defined(__CET__)
#define BD_BRANCH_TARGET "endbr64\n"
#else
#define BD_BRANCH_TARGET ""
#endif
#define BD_JUMP_THROUGH(slot) "jmp *bd_slot_" slot "(%rip)\n"
#elif defined(__i386__)
#if defined(__CET__)
#define BD_BRANCH_TARGET "endbr32\n"
#else
#define BD_BRANCH_TARGET ""
#endif
#define BD_JUMP_THROUGH(slot)                                                                      \
    "call 1f\n1:\npopl %eax\naddl $_GLOBAL_OFFSET_TABLE_+(.-1b), %eax\n"                           \
    "jmp *bd_slot_" slot "@GOTOFF(%eax)\n"
#else
#error "the layer's exported names are jumps written for x86-64 and i386"
#endif
#define BD_EXPORT_AS(symbol, slot)                                                                 \
    asm(".text\n.globl " symbol "\n.type " symbol ", @function\n.p2align 4\n" symbol               \
        ":\n" BD_BRANCH_TARGET BD_JUMP_THROUGH(slot) ".size " symbol ", .-" symbol "\n");
#define BD_EXPORT(symbol) BD_EXPORT_AS(symbol, symbol)
#define BD_EXPORT_WRAPPED(prefix, name) BD_EXPORT(#prefix #name)
#define BD_EXPORT_ENTRY(prefix, ret, name, params, requirement) BD_EXPORT(#prefix #name)
#define BD_EXPORT_ALIAS(alias, name) BD_EXPORT_AS(#alias, #name)
BD_COMBINERS_WRAPPED_FUNCTIONS(BD_EXPORT_WRAPPED)
BD_LAYER_ENTRY_POINTS(BD_EXPORT_ENTRY)
BD_LAYER_ALIASES(BD_EXPORT_ALIAS)
#undef BD_EXPORT_WRAPPED
#undef BD_EXPORT_ENTRY
#undef BD_EXPORT_ALIAS

namespace layer {
namespace {

using GetStringiFunction = const GLubyte*(APIENTRY*)(GLenum, GLuint);

GetStringiFunction DriverGetStringi() {
    static const auto real = glapi::FunctionCast<GetStringiFunction>(DriverProc("glGetStringi"));
    return real;
}

} // namespace
} // namespace layer

#define BD_PUBLIC extern "C" [[gnu::visibility("default")]]

BD_PUBLIC const GLubyte* APIENTRY glGetString(GLenum name) {
    const GLubyte* driver = layer::Driver().GetString(name);
    // The driver's answer first: inside Begin/End it refuses (null, with its error).
    if (!layer::Current() || name != layer::kExtensions || !driver) return driver;
    return layer::ExtensionString(*layer::Current());
}

BD_PUBLIC const GLubyte* APIENTRY glGetStringi(GLenum name, GLuint index) {
    const layer::GetStringiFunction driver = layer::DriverGetStringi();
    const layer::Emulated* context = layer::Current();
    const GLubyte* added =
        context && name == layer::kExtensions ? layer::ExtensionName(*context, index) : nullptr;
    if (!driver) return added;
    if (!added) return driver(name, index);
    // Inside Begin/End the driver refuses its own first name; so is an added one refused.
    return index == 0 || driver(name, 0) ? added : nullptr;
}

namespace layer {
namespace {

template <typename Make, typename... A> int MakeCurrent(Make make, GLXContext context, A... a) {
    if (!make) return 0;
    BeforeCurrent(context);
    const int made = make(a..., context);
    if (made) ContextCurrent(context);
    return made;
}

} // namespace
} // namespace layer

BD_PUBLIC int glXMakeCurrent(layer::XDisplay* display, layer::GLXDrawable drawable,
                             layer::GLXContext context) {
    return layer::MakeCurrent(layer::DriverMakeCurrent(), context, display, drawable);
}

BD_PUBLIC int glXMakeContextCurrent(layer::XDisplay* display, layer::GLXDrawable draw,
                                    layer::GLXDrawable read, layer::GLXContext context) {
    return layer::MakeCurrent(layer::DriverMakeContextCurrent(), context, display, draw, read);
}

BD_PUBLIC layer::GLXContext glXCreateContext(layer::XDisplay* display, void* visual,
                                             layer::GLXContext share, int direct) {
    const auto create = layer::DriverCreateContext();
    layer::GLXContext context = create ? create(display, visual, share, direct) : nullptr;
    layer::ContextCreated(context, share);
    return context;
}

BD_PUBLIC layer::GLXContext glXCreateNewContext(layer::XDisplay* display, void* config,
                                                int renderType, layer::GLXContext share,
                                                int direct) {
    const auto create = layer::DriverCreateNewContext();
    layer::GLXContext context =
        create ? create(display, config, renderType, share, direct) : nullptr;
    layer::ContextCreated(context, share);
    return context;
}

BD_PUBLIC layer::GLXContext glXCreateContextAttribsARB(layer::XDisplay* display, void* config,
                                                       layer::GLXContext share, int direct,
                                                       const int* attributes) {
    const auto create = layer::DriverCreateContextAttribs();
    layer::GLXContext context =
        create ? create(display, config, share, direct, attributes) : nullptr;
    layer::ContextCreated(context, share);
    return context;
}

BD_PUBLIC void glXDestroyContext(layer::XDisplay* display, layer::GLXContext context) {
    layer::ContextDestroyed(context);
    if (const auto destroy = layer::DriverDestroyContext()) destroy(display, context);
}

BD_PUBLIC void* glXGetProcAddressARB(const GLubyte* name) {
    const char* text = reinterpret_cast<const char*>(name);
    if (!text) return nullptr;
    if (void* own = layer::LayerProc(text)) return own;
    return layer::DriverProc(text);
}

BD_PUBLIC void* glXGetProcAddress(const GLubyte* name) {
    return glXGetProcAddressARB(name);
}

namespace layer {

void* LayerProc(const char* name) {
    struct Entry {
        const char* name;
        void* address;
    };
    auto address = [](auto function) { return reinterpret_cast<void*>(function); };
    static const Entry entries[] = {
#define BD_WRAPPED_ENTRY(prefix, name) {#prefix #name, address(bd_slot_##prefix##name)},
#define BD_ENTRY_ENTRY(prefix, ret, name, params, requirement)                                     \
    {#prefix #name, address(bd_slot_##prefix##name)},
#define BD_ALIAS_ENTRY(alias, name) {#alias, address(bd_slot_##name)},
        BD_COMBINERS_WRAPPED_FUNCTIONS(BD_WRAPPED_ENTRY) BD_LAYER_ENTRY_POINTS(BD_ENTRY_ENTRY)
            BD_LAYER_ALIASES(BD_ALIAS_ENTRY)
#undef BD_WRAPPED_ENTRY
#undef BD_ENTRY_ENTRY
#undef BD_ALIAS_ENTRY
                {"glGetString", address(&glGetString)},
        {"glGetStringi", address(&glGetStringi)},
        {"glXGetProcAddress", address(&glXGetProcAddress)},
        {"glXGetProcAddressARB", address(&glXGetProcAddressARB)},
        {"glXMakeCurrent", address(&glXMakeCurrent)},
        {"glXMakeContextCurrent", address(&glXMakeContextCurrent)},
        // GLX_SGI_make_current_read's spelling of glXMakeContextCurrent.
        {"glXMakeCurrentReadSGI", address(&glXMakeContextCurrent)},
        {"glXDestroyContext", address(&glXDestroyContext)},
        {"glXCreateContext", address(&glXCreateContext)},
        {"glXCreateNewContext", address(&glXCreateNewContext)},
        {"glXCreateContextAttribsARB", address(&glXCreateContextAttribsARB)},
    };
    for (const Entry& e : entries)
        if (std::strcmp(e.name, name) == 0) return e.address;
    return nullptr;
}

// ---- the GL library opened by name

namespace {

// The names a program opens the GL library by; glvnd's libOpenGL and libGLX hold the same
// functions as libGL, so the layer's handle answers for them too.
bool NamesGlLibrary(const char* file) {
    const char* slash = std::strrchr(file, '/');
    const char* base = slash ? slash + 1 : file;
    for (const char* name : {"libGL.so.1", "libGL.so", "libOpenGL.so.0", "libGLX.so.0"})
        if (std::strcmp(base, name) == 0) return true;
    return false;
}

// The same library as the one the layer stands in front of (a path may name another one).
bool IsTheGlLibrary(const char* file) {
    if (!NamesGlLibrary(file)) return false;
    if (!std::strchr(file, '/')) return true;
    void* named = RealDlopen()(file, RTLD_LAZY | RTLD_NOLOAD);
    void* ours = RealDlopen()("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    const bool same = named && named == ours;
    if (named) dlclose(named);
    if (ours) dlclose(ours);
    return same;
}

// The program opens the GL library: it is opened (as the program asked, so its count and its
// failure are the program's), and the layer's own handle is handed back in its place.
void* OpenGlLibrary(const char* file, int mode) {
    void* library = RealDlopen()(file, mode);
    if (!library) return nullptr;
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&OpenGlLibrary), &self) || !self.dli_fname) return library;
    void* layer = RealDlopen()(self.dli_fname, mode | RTLD_NOLOAD);
    return layer ? layer : library;
}

} // namespace
} // namespace layer

// The exported dlopen asks this where to go, then jumps there with the program's own return
// address, so the C library's dlopen still sees the program as its caller (its RUNPATH and
// $ORIGIN decide where a library is found) for every library but GL.
extern "C" [[gnu::visibility("hidden"), gnu::used]] void* bd_dlopen_target(const char* file, int) {
    if (file && layer::IsTheGlLibrary(file)) return reinterpret_cast<void*>(&layer::OpenGlLibrary);
    return reinterpret_cast<void*>(layer::RealDlopen());
}

#if defined(__x86_64__)
asm(".text\n.globl dlopen\n.type dlopen, @function\n.p2align 4\ndlopen:\n" BD_BRANCH_TARGET
    "push %rdi\n"
    "push %rsi\n"
    "sub $8, %rsp\n" // the stack aligned to 16 again for the call
    "call bd_dlopen_target\n"
    "add $8, %rsp\n"
    "pop %rsi\n"
    "pop %rdi\n"
    "jmp *%rax\n"
    ".size dlopen, .-dlopen\n");
#else
// The arguments stay on the stack where the program put them; copies go to the question.
asm(".text\n.globl dlopen\n.type dlopen, @function\n.p2align 4\ndlopen:\n" BD_BRANCH_TARGET
    "sub $4, %esp\n" // with the two copies, the stack aligned to 16 again for the call
    "push 12(%esp)\n"
    "push 12(%esp)\n"
    "call bd_dlopen_target\n"
    "add $12, %esp\n"
    "jmp *%eax\n"
    ".size dlopen, .-dlopen\n");
#endif
