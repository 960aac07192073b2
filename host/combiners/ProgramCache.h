// Compiling the generated programs and keeping them. The program re-issues its state every
// frame, so a key is looked up at every draw and built only the first time it is seen; a key
// whose program fails to build is kept too, with no program, so it is never tried again.
#pragma once

#include "host/api/GLFunctions.h"
#include "host/combiners/Program.h"
#include "host/combiners/TextureEnvironment.h"
#include "host/combiners/TextureShader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace combiners {

// Programs kept compiled at once; the one used longest ago is deleted to make room.
constexpr std::size_t kProgramCacheCapacity = 64;

struct CachedProgram {
    GLuint program; // 0 when it failed to build: the fragment then takes the fixed-function path
    GLint constantLocation[2];
    GLint stageConstantLocation[kMaxGeneralCombiners][2]; // -1 for those it does not read
    // Each texture shader stage's offset matrix, offset scale and bias, and constant eye.
    GLint shaderLocation[kMaxTextureUnits][3];
    GLint texEnvColorLocation[kMaxTextureUnits]; // each unit's GL_TEXTURE_ENV_COLOR, where read
    unsigned constantsSerial; // the constant colours (and the stages' values) last loaded into it
    bool readsFogMode;
    std::uint64_t lastUsed; // the selection that last chose it, for eviction
    std::string source;     // the fragment program it was built from
};

class ProgramCache {
  public:
    // Empty, building with `driver` (kept by reference) in `language`.
    void Start(const glapi::Table& driver, ShadingLanguage language);

    // Makes the program of `key` the current one, built if the cache lacks it.
    void Select(const ProgramKey& key);
    // Binds the current program, holding the constant colours of `state` (global and per
    // stage), which `serial` names: they are loaded only into a program that last had others.
    // Without a program (it failed to build) the fragment takes the fixed-function path.
    void Bind(const CombinerState& state, unsigned serial,
              const TextureShaderState* shaders = nullptr,
              const TextureEnvironment* texEnv = nullptr);
    // Back to the fixed-function path.
    void Unbind();
    // Deletes every program; the context must still be current.
    void Clear();

    const CachedProgram* Current() const { return current; }
    const ProgramKey* CurrentKey() const { return currentKey; }
    // True when the last Select found its program in the cache rather than building it.
    bool FoundLast() const { return foundLast; }
    unsigned Compiled() const { return compiled; }
    std::size_t Size() const { return programs.size(); }

  private:
    CachedProgram Build(const ProgramKey& key);
    void Use(GLuint program);
    void Delete(const CachedProgram& entry);
    void EvictLeastRecentlyUsed();
    void ReportFailure(const char* what, const std::string& log, const std::string& source);

    const glapi::Table* gl = nullptr;
    ShadingLanguage language = ShadingLanguage::Glsl110;
    std::unordered_map<ProgramKey, CachedProgram, KeyHasher> programs;
    CachedProgram* current = nullptr;
    const ProgramKey* currentKey = nullptr;
    bool foundLast = false;
    std::uint64_t selections = 0;
    GLuint bound = 0;
    unsigned compiled = 0;
    bool failureReported = false;
};

} // namespace combiners
