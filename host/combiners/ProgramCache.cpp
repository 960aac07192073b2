#include "host/combiners/ProgramCache.h"

#include <algorithm>
#include <cstdio>

namespace combiners {

namespace {

// A shader's or a program's info log, through that object's two queries.
std::string InfoLog(GLuint object, decltype(glapi::Table::GetShaderiv) getiv,
                    decltype(glapi::Table::GetShaderInfoLog) getLog) {
    // The reported length counts the terminating NUL and is 0 when there is no log; max keeps the
    // buffer at one byte then. Returning c_str() cuts the string at its first NUL.
    GLint length = 0;
    getiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    getLog(object, length, nullptr, log.data());
    return log.c_str();
}

} // namespace

// Entries already held are forgotten without a GL call, so Clear has to run first, while their
// context is current.
void ProgramCache::Start(const glapi::Table& driver, ShadingLanguage shadingLanguage) {
    *this = ProgramCache{};
    gl = &driver;
    language = shadingLanguage;
}

// The class changes GL's binding only here, so bound matches GL as long as nothing else calls
// UseProgram.
void ProgramCache::Use(GLuint program) {
    gl->UseProgram(program);
    bound = program;
}

void ProgramCache::ReportFailure(const char* what, const std::string& log,
                                 const std::string& source) {
    if (failureReported) return;
    failureReported = true;
    std::fprintf(stderr,
                 "register combiners: the fragment program failed to %s; drawing without it\n"
                 "%s\n%s\n",
                 what, log.c_str(), source.c_str());
}

// Compiles and links the program of `key` and points its samplers at their units; bound
// afterwards, so the constants load into it next.
CachedProgram ProgramCache::Build(const ProgramKey& key) {
    ++compiled;
    CachedProgram entry{};
    entry.constantLocation[0] = entry.constantLocation[1] = -1;
    for (GLint& location : entry.texEnvColorLocation)
        location = -1;
    for (auto& stage : entry.stageConstantLocation)
        stage[0] = stage[1] = -1;
    entry.readsFogMode = key.fogMode != 0;
    entry.source = GenerateFragmentProgram(key, language);
    const std::string& source = entry.source;
    const GLuint shader = gl->CreateShader(GL_FRAGMENT_SHADER);
    const GLchar* text = source.c_str();
    gl->ShaderSource(shader, 1, &text, nullptr);
    gl->CompileShader(shader);
    GLint ok = 0;
    gl->GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        ReportFailure("compile", InfoLog(shader, gl->GetShaderiv, gl->GetShaderInfoLog), source);
        gl->DeleteShader(shader);
        return entry;
    }
    const GLuint program = gl->CreateProgram();
    gl->AttachShader(program, shader);
    gl->LinkProgram(program);
    gl->DeleteShader(shader); // freed with the program
    gl->GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        ReportFailure("link", InfoLog(program, gl->GetProgramiv, gl->GetProgramInfoLog), source);
        gl->DeleteProgram(program);
        return entry;
    }
    entry.program = program;
    Use(program);
    for (int unit = 0; unit < kMaxTextureUnits; ++unit)
        if (key.unitsSampled & (1u << unit))
            gl->Uniform1i(gl->GetUniformLocation(program, kSamplerUniform[unit]), unit);
    for (int c = 0; c < 2; ++c)
        entry.constantLocation[c] = gl->GetUniformLocation(program, kConstantColorUniform[c]);
    for (int unit = 0; unit < kMaxTextureUnits; ++unit) {
        const std::string names[3] = {ShaderOffsetUniform(unit), ShaderScaleUniform(unit),
                                      ShaderEyeUniform(unit)};
        for (int k = 0; k < 3; ++k)
            entry.shaderLocation[unit][k] =
                key.textureShaders ? gl->GetUniformLocation(program, names[k].c_str()) : -1;
    }
    for (int unit = 0; unit < kMaxTextureUnits; ++unit)
        entry.texEnvColorLocation[unit] =
            key.textureEnvironment
                ? gl->GetUniformLocation(program, TexEnvColorUniform(unit).c_str())
                : -1;
    if (key.perStageConstants)
        for (int s = 0; s < key.numStages; ++s)
            for (int c = 0; c < 2; ++c)
                entry.stageConstantLocation[s][c] =
                    gl->GetUniformLocation(program, StageConstantUniform(s, c).c_str());
    return entry;
}

void ProgramCache::Delete(const CachedProgram& entry) {
    if (entry.program == 0) return;
    // GL only flags a program for deletion while it is in use. Unbinding first frees it at once
    // and keeps bound from naming a deleted program.
    if (bound == entry.program) Use(0);
    gl->DeleteProgram(entry.program);
}

// Makes room for one more program. The current one was chosen last, so it is never the one.
void ProgramCache::EvictLeastRecentlyUsed() {
    auto oldest =
        std::min_element(programs.begin(), programs.end(), [](const auto& a, const auto& b) {
            return a.second.lastUsed < b.second.lastUsed;
        });
    if (oldest == programs.end()) return;
    // Both pointers refer into the map's node, so they are dropped before erase frees it.
    if (&oldest->second == current) {
        current = nullptr;
        currentKey = nullptr;
    }
    Delete(oldest->second);
    programs.erase(oldest);
}

void ProgramCache::Select(const ProgramKey& key) {
    auto it = programs.find(key);
    foundLast = it != programs.end();
    if (!foundLast) {
        // Evicting before the build keeps the map within its capacity: 64 entries become 63, then
        // 64 again. Failed entries take up room too.
        if (programs.size() >= kProgramCacheCapacity) EvictLeastRecentlyUsed();
        it = programs.emplace(key, Build(key)).first;
    }
    // Pointers to unordered_map elements survive rehashing, so these stay valid until their entry
    // is erased.
    current = &it->second;
    currentKey = &it->first;
    current->lastUsed = ++selections;
}

void ProgramCache::Bind(const CombinerState& state, unsigned serial,
                        const TextureShaderState* shaders, const TextureEnvironment* texEnv) {
    if (!current || current->program == 0) {
        Unbind();
        return;
    }
    if (bound != current->program) Use(current->program);
    if (current->constantsSerial != serial) {
        auto load = [this](GLint location, const GLfloat* rgba) {
            if (location >= 0) gl->Uniform4fv(location, 1, rgba);
        };
        for (int c = 0; c < 2; ++c) {
            load(current->constantLocation[c], state.constantColor[c]);
            for (int s = 0; s < kMaxGeneralCombiners; ++s)
                load(current->stageConstantLocation[s][c], state.stageConstantColor[s][c]);
        }
        if (shaders)
            for (int unit = 0; unit < kMaxTextureUnits; ++unit) {
                const ShaderUnit& u = shaders->unit[unit];
                const GLfloat scale[4] = {u.offsetScale, u.offsetBias, 0, 0};
                const GLfloat eye[4] = {u.constEye[0], u.constEye[1], u.constEye[2], 0};
                load(current->shaderLocation[unit][0], u.offsetMatrix);
                load(current->shaderLocation[unit][1], scale);
                load(current->shaderLocation[unit][2], eye);
            }
        if (texEnv)
            for (int unit = 0; unit < kMaxTextureUnits; ++unit)
                load(current->texEnvColorLocation[unit], texEnv->unit[unit].color);
        current->constantsSerial = serial;
    }
}

void ProgramCache::Unbind() {
    if (bound != 0) Use(0);
}

void ProgramCache::Clear() {
    for (auto& [key, entry] : programs)
        Delete(entry);
    programs.clear();
    current = nullptr;
    currentKey = nullptr;
}

} // namespace combiners
