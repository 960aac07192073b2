// What the emulation keeps for one GL context, shared by its own files (Emulation.cpp, the
// entry points and wrappers; DisplayLists.cpp, the lists). Callers go through Emulation.h.
#pragma once

#include "host/combiners/Emulation.h"
#include "host/combiners/ProgramCache.h"
#include "host/combiners/State.h"
#include "host/combiners/TextureEnvironment.h"
#include "host/combiners/TextureObjects.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

// Read at every call: on ELF the initial-exec model makes it one load (the preload library is
// loaded at start, so it has its place in the static TLS block).
#if defined(__ELF__)
#define BD_COMBINERS_THREAD __thread __attribute__((tls_model("initial-exec")))
#else
#define BD_COMBINERS_THREAD __thread
#endif

namespace combiners {

// ---- display lists

// A list holding calls of the emulation's is the driver's list of the same name cut into parts:
// where a call of ours must happen between the driver's calls (before a draw: the program for
// the state at that moment; a list called inside), the driver's part ends and another, of a
// name of our own, begins. Executing the list runs the parts in order with our calls between.
struct ListItem {
    GLuint part; // a list of the driver's, or 0 for a call of ours
    std::function<void()> call;
};

struct DisplayList {
    std::vector<ListItem> items;
    std::vector<GLuint> parts; // the driver lists of our own names it holds
};

struct Compilation {
    GLuint name;
    GLenum mode; // GL_COMPILE or GL_COMPILE_AND_EXECUTE
    DisplayList list;
};

// The parts' names start a quarter of the way up the name space, far above the names programs
// number their lists by hand; each is checked unused before it is taken.
constexpr GLuint kFirstPartName = 0x40000000u;

// The lists of one share group: every context made sharing lists with another sees the same
// ones, from any thread, so they are taken under the lock (recursive: a list calls lists).
struct ListSpace {
    std::recursive_mutex lock;
    std::unordered_map<GLuint, DisplayList> lists; // those holding calls of ours
    std::set<GLuint> partNames;                    // the names of their parts of our own
    GLuint nextPartName = kFirstPartName;
};

// What glPushAttrib saved of the emulation's state, for glPopAttrib.
struct SavedAttributes {
    GLbitfield mask;
    CombinerState state;
    Environment env;
    bool combinersEnabled;
    int activeUnit;
    TextureShaderState shaders;
    bool textureMatrix;
    GLuint boundTextures[kMaxTextureUnits][kBindingTargetCount] = {}; // GL_TEXTURE_BIT's too
    ShaderTransfer transfer;                                          // GL_PIXEL_MODE_BIT's
    TextureEnvironment texEnv;
};

// Everything one context's emulation holds between calls.
struct Context {
    DriverTable driver{};

    CombinerState state = InitialState();
    Environment env = InitialEnvironment(4);
    // The texture shaders, and what the stages' consistency reads of each unit's textures.
    TextureShaderState shaders = InitialTextureShaderState();
    ShaderTextures shaderTextures{};
    ContextTextures textures; // what shaderTextures is made from (Textures.cpp)
    // The units' conventional texture environments as glTexEnv gave them to the driver too, and
    // whether the driver adds the secondary colour (GL_COLOR_SUM, or lighting): what the stages
    // feed with the combiners off.
    TextureEnvironment texEnv = InitialTextureEnvironment();
    bool colorSum = false;
    bool es = false; // an OpenGL ES context (the ES layer's), which has no lighting
    // The driver has GL_NV_texture_shader: GL_TEXTURE_SHADER_NV is its own, not the emulation's.
    bool driverShaders = false;
    bool combinersEnabled = false;
    GLenum pendingError = GL_NO_ERROR;
    int activeUnit = 0;          // -1 while a unit beyond the emulated ones is active
    bool insideBeginEnd = false; // between a Begin the driver took and its End
    GLenum beginMode = 0;        // that Begin's
    bool textureMatrix = false;  // glMatrixMode is GL_TEXTURE

    // What the context offers: the texture targets whose enables it has, and the modes
    // glBegin takes (bit m for mode m).
    std::vector<GLenum> targets;
    unsigned primitiveModes = 0;

    // The program for the state as of the last draw stays valid until something it depends
    // on changes; re-issuing the same values leaves it alone.
    bool keyDirty = true;
    unsigned constantsSerial = 1;
    ProgramCache programs;

    // Count changes of the combiner state and of the environment it reads, so a draw can tell
    // with two comparisons whether the setup it shows is still the one it copied.
    unsigned stateSerial = 1;
    unsigned drawnStateSerial = 0;
    unsigned envSerial = 1;
    unsigned drawnEnvSerial = 0;
    DrawnSetup drawn;

    std::shared_ptr<ListSpace> lists = std::make_shared<ListSpace>();
    std::optional<Compilation> compiling;
    GLint maxListNesting = 64;
    int listDepth = 0; // lists being executed, one inside the other
    GLuint listBase = 0;

    std::vector<SavedAttributes> attributes; // glPushAttrib's stack, as far as it is ours
    GLint maxAttributeDepth = 16;
};

// The context current on the calling thread (null: none).
extern BD_COMBINERS_THREAD Context* E;

// Keeps the first error until glGetError reports it.
void Record(GLenum error);

// A call the display lists take: while one is compiled the call joins it (and runs as well when
// the list is compiled and executed); otherwise it runs (DisplayLists.cpp).
void Listed(const std::function<void()>& call);

// The list being compiled ends its driver part, takes `call` (which runs now too when the list
// is also executed), and opens its next driver part: so `call` happens between the driver's
// calls before it and after it, at every execution.
void BetweenParts(std::function<void()> call);

} // namespace combiners
