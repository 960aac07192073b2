// One emulation per context: looked at the first time it is current, started there where the
// driver lacks the extension and can run it, current on the thread the context is current on,
// ended with its context as GLX ends it (once no thread has it current). The combiner state and
// programs are a context's own, as GL's state is; its display lists are its share group's.
#include "host/preload/Layer.h"

#include "host/combiners/Emulation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace layer {

namespace {

constexpr GLenum kContextFlags = 0x821E;
constexpr GLenum kContextProfileMask = 0x9126;
constexpr GLint kCompatibilityProfileBit = 0x2;
constexpr GLint kForwardCompatibleBit = 0x1;

// The extensions the emulation gives a context (combiners::OfferedExtensions: the texture
// shaders' only where the driver lacks them), for the messages with the combiners first, what the
// layer is for, and the texture shaders after them.
std::vector<const char*> CombinersFirst(const std::vector<const char*>& added) {
    std::vector<const char*> names(added.end() - 2, added.end());
    names.insert(names.end(), added.begin(), added.end() - 2);
    return names;
}

std::string AddedNames(const std::vector<const char*>& added) {
    std::string names;
    for (const char* name : added) {
        if (!names.empty()) names += ' ';
        names += name;
    }
    return names;
}

bool Verbose() {
    static const bool verbose = [] {
        const char* v = std::getenv("BD_COMBINERS_VERBOSE");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return verbose;
}

// Why a program that asked for the layer goes without the extensions, said once a run.
void LeftOut(const char* why, const char* version) {
    static std::once_flag once;
    std::call_once(once, [&] {
        const std::vector<const char*> all(std::begin(combiners::kExtensionNames),
                                           std::end(combiners::kExtensionNames));
        std::fprintf(stderr, "libbdcombiners: %s left out: %s (OpenGL %s)\n",
                     AddedNames(CombinersFirst(all)).c_str(), why, version);
    });
}

int Version(const char* version) {
    int major = 0, minor = 0;
    if (std::sscanf(version, "%d.%d", &major, &minor) != 2) return 0;
    return major * 10 + minor;
}

// `name` as a whole word of the space-separated `list`.
bool HasExtension(const std::string& list, const char* name) {
    const std::size_t length = std::strlen(name);
    for (std::size_t at = list.find(name); at != std::string::npos; at = list.find(name, at + 1)) {
        const bool starts = at == 0 || list[at - 1] == ' ';
        const bool ends = at + length == list.size() || list[at + length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// The extension needs glBegin and fixed-function vertex processing: a core or forward-
// compatible context has neither.
bool HasFixedFunction(const glapi::Table& d, int gl, const std::string& extensions) {
    if (gl >= 32) {
        GLint mask = 0;
        d.GetIntegerv(kContextProfileMask, &mask);
        return (mask & kCompatibilityProfileBit) != 0;
    }
    if (gl >= 30) {
        GLint flags = 0;
        d.GetIntegerv(kContextFlags, &flags);
        if (flags & kForwardCompatibleBit) return false;
        if (gl == 31) return HasExtension(extensions, "GL_ARB_compatibility");
    }
    return true;
}

// The driver's functions this context really offers (glXGetProcAddressARB answers a stub for
// any name): those of its version and of its extensions.
combiners::DriverTable Offered(const glapi::Table& d, int gl, const std::string& extensions) {
    auto provided = [&](const char* requirement) {
        if (glapi::IsGlu(requirement)) return false;
        const int version = glapi::CoreVersion(requirement);
        return version ? gl >= version : HasExtension(extensions, requirement);
    };
    combiners::DriverTable t{};
#define BD_OFFERED(prefix, ret, name, params, requirement)                                         \
    t.name = provided(#requirement) ? d.name : nullptr;
    BD_DRIVER_FUNCTIONS(BD_OFFERED)
#undef BD_OFFERED
    // The draws the emulation only passes on go to the driver's as they are, also where the
    // context has them from an extension rather than its version (glDrawArraysInstanced of
    // GL_ARB_draw_instanced on 2.1): the driver then does with the call what it would have.
#define BD_PASSED_ON(prefix, ret, name, params, requirement) t.name = d.name;
    BD_GL_DRAW_FUNCTIONS(BD_PASSED_ON)
#undef BD_PASSED_ON
    return t;
}

struct Contexts {
    std::mutex lock;
    // Every context seen current: what the layer keeps of it, or null where it stands aside.
    std::unordered_map<GLXContext, std::unique_ptr<Emulated>> seen;
    // Destroyed while current on some thread: GLX keeps them until they are released.
    std::unordered_map<Emulated*, std::unique_ptr<Emulated>> lingering;
    // The share group of each context made (the contexts made sharing lists with one another
    // have the same), as long as it lives.
    std::unordered_map<GLXContext, unsigned> groups;
    unsigned nextGroup = 1;
};

// Lives as long as the process: GLX calls can come from exit handlers.
Contexts& All() {
    static Contexts* contexts = new Contexts;
    return *contexts;
}

unsigned GroupOf(Contexts& all, GLXContext context) {
    auto it = all.groups.find(context);
    if (it == all.groups.end()) it = all.groups.emplace(context, all.nextGroup++).first;
    return it->second;
}

// One line a context where the user asked for them.
void Say(GLXContext context, const char* what, const char* version) {
    if (Verbose())
        std::fprintf(stderr, "libbdcombiners: context %p: %s (OpenGL %s)\n",
                     static_cast<void*>(context), what, version ? version : "unknown");
}

} // namespace

struct Emulated {
    GLXContext context = nullptr;
    combiners::Context* emulation = nullptr;
    unsigned group = 0;
    std::vector<const char*> added; // the names the emulation gives it
    std::string extensions; // the driver's string with the added names
    GLint driverCount = 0;  // the driver's GL_NUM_EXTENSIONS
    bool countsExtensions = false;
    bool destroyed = false; // by the program, while current on a thread
    int currentOn = 0;      // threads it is current on (GLX allows one)
    unsigned compiled = 0;  // programs its emulation compiled, once it has ended
};

namespace {

// The context just made current for the first time: null where the layer stands aside.
std::unique_ptr<Emulated> Inspect(Contexts& all, GLXContext context) {
    const glapi::Table& d = Driver();
    if (!d.GetString || !d.GetIntegerv) return nullptr;
    const char* version = reinterpret_cast<const char*>(d.GetString(GL_VERSION));
    // An OpenGL ES context has no place for a desktop extension.
    if (!version || std::strncmp(version, "OpenGL ES", 9) == 0) {
        Say(context, "OpenGL ES, not offered", version);
        return nullptr;
    }
    const int gl = Version(version);
    // From 3.2 the profile says it, before GL_EXTENSIONS, which a core profile refuses.
    const bool compatibilityQuery = gl >= 32;
    const char* noFixedFunction =
        "no fixed-function pipeline (a core or forward-compatible profile), not offered";
    if (compatibilityQuery && !HasFixedFunction(d, gl, "")) {
        Say(context, noFixedFunction, version);
        return nullptr;
    }
    const char* driverList = reinterpret_cast<const char*>(d.GetString(kExtensions));
    const std::string extensions = driverList ? driverList : "";
    if (!compatibilityQuery && !HasFixedFunction(d, gl, extensions)) {
        Say(context, noFixedFunction, version);
        return nullptr;
    }
    if (HasExtension(extensions, "GL_NV_register_combiners")) {
        Say(context, "the driver has the extension", version);
        return nullptr;
    }
    if (gl < 20) {
        Say(context, "no GLSL, not offered", version);
        LeftOut("the driver has no GLSL (OpenGL 2.0) to emulate them on", version);
        return nullptr;
    }
    const combiners::DriverTable table = Offered(d, gl, extensions);
    if (!combiners::DriverCanEmulate(table)) {
        Say(context, "functions missing, not offered", version);
        LeftOut("the driver lacks functions the emulation builds on", version);
        return nullptr;
    }

    auto e = std::make_unique<Emulated>();
    e->context = context;
    e->group = GroupOf(all, context);
    // The lists of the contexts it shares them with, where one is emulated already.
    combiners::Context* shareLists = nullptr;
    for (const auto& [other, emulated] : all.seen)
        if (emulated && emulated->group == e->group) shareLists = emulated->emulation;
    e->emulation = combiners::CreateContext(table, shareLists);
    if (!e->emulation) {
        Say(context, "the emulation could not start", version);
        LeftOut("the emulation could not start", version);
        return nullptr;
    }
    e->countsExtensions = gl >= 30;
    if (e->countsExtensions) d.GetIntegerv(kNumExtensions, &e->driverCount);
    // Appended in place (GCC 12 at -O3 warns falsely of an overlapping copy in a + chain).
    e->added = combiners::OfferedExtensions(e->emulation);
    e->extensions = extensions;
    if (!e->extensions.empty()) e->extensions += ' ';
    e->extensions += AddedNames(e->added);
    if (Verbose()) {
        const std::string what = "emulating " + AddedNames(CombinersFirst(e->added));
        Say(context, what.c_str(), version);
    }
    return e;
}

// Its emulation ends; with `glCurrent` (its context current on this thread) its programs are
// deleted first.
void End(Emulated& e, bool glCurrent) {
    if (!e.emulation) return;
    e.compiled = combiners::ProgramsCompiled(e.emulation);
    combiners::DestroyContext(e.emulation, glCurrent);
    e.emulation = nullptr;
}

void SayDestroyed(Emulated& e) {
    End(e, false);
    if (Verbose())
        std::fprintf(stderr, "libbdcombiners: context %p destroyed: %u programs compiled\n",
                     static_cast<void*>(e.context), e.compiled);
}

} // namespace

void BeforeCurrent(GLXContext context) {
    Emulated* const e = Current();
    if (!e || e->context == context || !e->destroyed) return;
    // Destroyed, its last moment current: its programs can still be deleted (in a share group
    // they would outlive it), and GLX ends it with this call.
    Contexts& all = All();
    std::lock_guard<std::mutex> hold(all.lock);
    End(*e, true);
    SetCurrent(nullptr);
    combiners::MakeCurrent(nullptr);
    SayDestroyed(*e);
    all.lingering.erase(e);
}

void ContextCurrent(GLXContext context) {
    Contexts& all = All();
    std::lock_guard<std::mutex> hold(all.lock);
    Emulated* const before = Current();
    Emulated* e = nullptr;
    if (context) {
        auto it = all.seen.find(context);
        if (it == all.seen.end()) it = all.seen.emplace(context, Inspect(all, context)).first;
        e = it->second.get();
    }
    if (before == e) return;
    if (before && --before->currentOn == 0 && before->destroyed) {
        SayDestroyed(*before);
        all.lingering.erase(before);
    }
    if (e) ++e->currentOn;
    SetCurrent(e);
    combiners::MakeCurrent(e ? e->emulation : nullptr);
}

void ContextCreated(GLXContext context, GLXContext shareList) {
    if (!context) return;
    Contexts& all = All();
    std::lock_guard<std::mutex> hold(all.lock);
    all.groups[context] = shareList ? GroupOf(all, shareList) : all.nextGroup++;
}

void ContextDestroyed(GLXContext context) {
    Contexts& all = All();
    std::lock_guard<std::mutex> hold(all.lock);
    all.groups.erase(context);
    const auto it = all.seen.find(context);
    if (it == all.seen.end()) return;
    std::unique_ptr<Emulated> e = std::move(it->second);
    all.seen.erase(it);
    if (!e) return;
    if (e->currentOn > 0) {
        // GLX destroys it once no thread has it current; until then it draws as before.
        e->destroyed = true;
        Emulated* const key = e.get();
        all.lingering.emplace(key, std::move(e));
        return;
    }
    SayDestroyed(*e);
}
const GLubyte* ExtensionString(const Emulated& context) {
    return Bytes(context.extensions.c_str());
}

const GLubyte* ExtensionName(const Emulated& context, GLuint index) {
    const GLuint first = static_cast<GLuint>(context.driverCount);
    return index >= first && index - first < context.added.size()
               ? Bytes(context.added[index - first])
               : nullptr;
}

GLint ExtensionCount(const Emulated& context) {
    return context.driverCount + static_cast<GLint>(context.added.size());
}

bool CountsExtensions(const Emulated& context) {
    return context.countsExtensions;
}

} // namespace layer
