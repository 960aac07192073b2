// One emulation per context: looked at the first time it is current, started there where the
// driver lacks the extension and can run it, set aside while another context's runs, ended with
// its context. The combiner state and programs are a context's own, as GL's state is.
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

namespace layer {

namespace {

constexpr GLenum kExtensions = 0x1F03;
constexpr GLenum kNumExtensions = 0x821D;
constexpr GLenum kContextFlags = 0x821E;
constexpr GLenum kContextProfileMask = 0x9126;
constexpr GLint kCompatibilityProfileBit = 0x2;
constexpr GLint kForwardCompatibleBit = 0x1;

// The extensions the emulation gives a context.
constexpr const auto& kAdded = combiners::kExtensionNames;
constexpr GLint kAddedCount = static_cast<GLint>(std::size(kAdded));

std::string AddedNames() {
    std::string names;
    for (const char* name : kAdded) {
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
        std::fprintf(stderr, "libbdcombiners: %s left out: %s (OpenGL %s)\n", AddedNames().c_str(),
                     why, version);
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
    return t;
}

struct Contexts {
    std::mutex lock;
    // Every context seen current: what the layer keeps of it, or null where it stands aside.
    std::unordered_map<GLXContext, std::unique_ptr<Emulated>> seen;
    Emulated* running = nullptr; // the context whose emulation is the running one
};

// Lives as long as the process: GLX calls can come from exit handlers.
Contexts& All() {
    static Contexts* contexts = new Contexts;
    return *contexts;
}

} // namespace

struct Emulated {
    GLXContext context = nullptr;
    combiners::Suspended* suspended = nullptr; // its emulation while another's runs
    std::string extensions;                    // the driver's string with the added names
    GLint driverCount = 0;                     // the driver's GL_NUM_EXTENSIONS
    bool countsExtensions = false;
    unsigned compiled = 0; // programs compiled, as of its last suspension
};

namespace {

void SuspendRunning(Contexts& all) {
    if (!all.running) return;
    all.running->compiled = combiners::ProgramsCompiled();
    all.running->suspended = combiners::Suspend();
    all.running = nullptr;
}

// The context just made current for the first time: null where the layer stands aside.
std::unique_ptr<Emulated> Inspect(Contexts& all, GLXContext context) {
    const glapi::Table& d = Driver();
    if (!d.GetString || !d.GetIntegerv) return nullptr;
    const char* version = reinterpret_cast<const char*>(d.GetString(GL_VERSION));
    // An OpenGL ES context has no place for a desktop extension.
    if (!version || std::strncmp(version, "OpenGL ES", 9) == 0) return nullptr;
    const int gl = Version(version);
    const bool compatibilityQuery = gl >= 32;
    if (compatibilityQuery && !HasFixedFunction(d, gl, "")) return nullptr;
    const char* driverList = reinterpret_cast<const char*>(d.GetString(kExtensions));
    const std::string extensions = driverList ? driverList : "";
    if (!compatibilityQuery && !HasFixedFunction(d, gl, extensions)) return nullptr;
    if (HasExtension(extensions, "GL_NV_register_combiners")) {
        if (Verbose())
            std::fprintf(stderr, "libbdcombiners: context %p: the driver has the extension\n",
                         static_cast<void*>(context));
        return nullptr;
    }
    if (gl < 20) {
        LeftOut("the driver has no GLSL (OpenGL 2.0) to emulate them on", version);
        return nullptr;
    }
    const combiners::DriverTable table = Offered(d, gl, extensions);
    if (!combiners::DriverCanEmulate(table)) {
        LeftOut("the driver lacks functions the emulation builds on", version);
        return nullptr;
    }

    auto e = std::make_unique<Emulated>();
    e->context = context;
    e->countsExtensions = gl >= 30;
    if (e->countsExtensions) d.GetIntegerv(kNumExtensions, &e->driverCount);
    // Appended in place (GCC 12 at -O3 warns falsely of an overlapping copy in a + chain).
    e->extensions = extensions;
    if (!e->extensions.empty()) e->extensions += ' ';
    e->extensions += AddedNames();
    SuspendRunning(all);
    if (!combiners::Start(table)) {
        LeftOut("the emulation could not start", version);
        return nullptr;
    }
    all.running = e.get();
    if (Verbose())
        std::fprintf(stderr, "libbdcombiners: context %p: emulating %s on OpenGL %s\n",
                     static_cast<void*>(context), AddedNames().c_str(), version);
    return e;
}

} // namespace

void ContextCurrent(GLXContext context) {
    if (!context) {
        SetCurrent(nullptr);
        return;
    }
    Contexts& all = All();
    std::lock_guard<std::mutex> hold(all.lock);
    auto it = all.seen.find(context);
    if (it == all.seen.end()) it = all.seen.emplace(context, Inspect(all, context)).first;
    Emulated* e = it->second.get();
    if (e && all.running != e) {
        SuspendRunning(all);
        combiners::Resume(e->suspended);
        e->suspended = nullptr;
        all.running = e;
    }
    SetCurrent(e);
}

void ContextDestroyed(GLXContext context) {
    Contexts& all = All();
    std::lock_guard<std::mutex> hold(all.lock);
    const auto it = all.seen.find(context);
    if (it == all.seen.end()) return;
    Emulated* e = it->second.get();
    if (e) {
        unsigned compiled = e->compiled;
        if (all.running == e) {
            compiled = combiners::ProgramsCompiled();
            // Current here, it can still delete its programs; elsewhere they go with it.
            if (Current() == e)
                combiners::Stop();
            else
                combiners::Discard(combiners::Suspend());
            all.running = nullptr;
        } else {
            combiners::Discard(e->suspended);
        }
        if (Current() == e) SetCurrent(nullptr);
        if (Verbose())
            std::fprintf(stderr, "libbdcombiners: context %p destroyed: %u programs compiled\n",
                         static_cast<void*>(context), compiled);
    }
    all.seen.erase(it);
}

const GLubyte* ExtensionString(const Emulated& context) {
    return Bytes(context.extensions.c_str());
}

const GLubyte* ExtensionName(const Emulated& context, GLuint index) {
    const GLuint first = static_cast<GLuint>(context.driverCount);
    return index >= first && index - first < static_cast<GLuint>(kAddedCount)
               ? Bytes(kAdded[index - first])
               : nullptr;
}

GLint ExtensionCount(const Emulated& context) {
    return context.driverCount + kAddedCount;
}

bool CountsExtensions(const Emulated& context) {
    return context.countsExtensions;
}

} // namespace layer
