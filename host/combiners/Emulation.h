// GL_NV_register_combiners on GLSL, for drivers that lack the extension.
//
// The binding (host/opengl) starts the emulation once a context is current, hands it the
// driver's own functions, and then routes a few core names through the wrappers below so the
// emulation sees its own tokens and the draw before the driver does. Everything else goes to
// the driver untouched.
#pragma once

#include "host/opengl/GLDefs.h"

namespace combiners {

// The driver functions the emulation builds on. Resolved by whoever starts it.
struct DriverTable {
    void(APIENTRY* Enable)(GLenum cap);
    void(APIENTRY* Disable)(GLenum cap);
    GLboolean(APIENTRY* IsEnabled)(GLenum cap);
    void(APIENTRY* GetIntegerv)(GLenum pname, GLint* params);
    void(APIENTRY* GetFloatv)(GLenum pname, GLfloat* params);
    void(APIENTRY* GetBooleanv)(GLenum pname, GLboolean* params);
    GLenum(APIENTRY* GetError)();
    void(APIENTRY* Begin)(GLenum mode);
    void(APIENTRY* ActiveTexture)(GLenum unit); // may be null: one texture unit

    GLuint(APIENTRY* CreateShader)(GLenum type);
    void(APIENTRY* ShaderSource)(GLuint shader, GLsizei count, const GLchar* const* strings,
                                 const GLint* lengths);
    void(APIENTRY* CompileShader)(GLuint shader);
    void(APIENTRY* GetShaderiv)(GLuint shader, GLenum pname, GLint* params);
    void(APIENTRY* GetShaderInfoLog)(GLuint shader, GLsizei maxLength, GLsizei* length,
                                     GLchar* log);
    void(APIENTRY* DeleteShader)(GLuint shader);
    GLuint(APIENTRY* CreateProgram)();
    void(APIENTRY* AttachShader)(GLuint program, GLuint shader);
    void(APIENTRY* LinkProgram)(GLuint program);
    void(APIENTRY* GetProgramiv)(GLuint program, GLenum pname, GLint* params);
    void(APIENTRY* GetProgramInfoLog)(GLuint program, GLsizei maxLength, GLsizei* length,
                                      GLchar* log);
    void(APIENTRY* DeleteProgram)(GLuint program);
    void(APIENTRY* UseProgram)(GLuint program);
    GLint(APIENTRY* GetUniformLocation)(GLuint program, const GLchar* name);
    void(APIENTRY* Uniform1i)(GLint location, GLint value);
    void(APIENTRY* Uniform4fv)(GLint location, GLsizei count, const GLfloat* value);

    // The driver speaks OpenGL ES: programs are generated in GLSL ES 3.00 for the ES layer.
    bool glslEs;
};

// True when every GLSL function the emulation needs is present in the table.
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

// Wrappers the binding installs in place of the driver's functions of the same meaning.
void APIENTRY Enable(GLenum cap);
void APIENTRY Disable(GLenum cap);
GLboolean APIENTRY IsEnabled(GLenum cap);
void APIENTRY GetIntegerv(GLenum pname, GLint* params);
void APIENTRY GetFloatv(GLenum pname, GLfloat* params);
void APIENTRY GetBooleanv(GLenum pname, GLboolean* params);
GLenum APIENTRY GetError();
void APIENTRY Begin(GLenum mode);
void APIENTRY ActiveTexture(GLenum unit);

// Number of fragment programs compiled since Start (each distinct state compiles once).
unsigned ProgramsCompiled();

// What the entry points and the tracked enables have built up, for inspection (State.h).
struct CombinerState;
struct Environment;
const CombinerState& CurrentState();
const Environment& CurrentEnvironment();

} // namespace combiners
