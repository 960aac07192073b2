#include "host/combiners/Emulation.h"

namespace combiners {

namespace {
DriverTable Driver{};
bool Started = false;
} // namespace

bool DriverCanEmulate(const DriverTable& driver) {
    return driver.CreateShader && driver.ShaderSource && driver.CompileShader &&
           driver.GetShaderiv && driver.CreateProgram && driver.AttachShader &&
           driver.LinkProgram && driver.GetProgramiv && driver.UseProgram &&
           driver.GetUniformLocation && driver.Uniform1i && driver.Uniform4fv;
}

bool Start(const DriverTable& driver) {
    if (!DriverCanEmulate(driver)) return false;
    Driver = driver;
    Started = true;
    return true;
}

void Stop() { Started = false; }
bool Running() { return Started; }
void* GetEntryPoint(const char*) { return nullptr; }

void APIENTRY Enable(GLenum cap) { Driver.Enable(cap); }
void APIENTRY Disable(GLenum cap) { Driver.Disable(cap); }
GLboolean APIENTRY IsEnabled(GLenum cap) { return Driver.IsEnabled(cap); }
void APIENTRY GetIntegerv(GLenum pname, GLint* params) { Driver.GetIntegerv(pname, params); }
void APIENTRY GetFloatv(GLenum pname, GLfloat* params) { Driver.GetFloatv(pname, params); }
void APIENTRY GetBooleanv(GLenum pname, GLboolean* params) { Driver.GetBooleanv(pname, params); }
GLenum APIENTRY GetError() { return Driver.GetError(); }
void APIENTRY Begin(GLenum mode) { Driver.Begin(mode); }
void APIENTRY ActiveTexture(GLenum unit) {
    if (Driver.ActiveTexture) Driver.ActiveTexture(unit);
}

unsigned ProgramsCompiled() { return 0; }

} // namespace combiners
