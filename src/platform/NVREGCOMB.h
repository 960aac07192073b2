// The register-combiner entry points the program calls, resolved by LoadCombinerEntryPoints
// once a rendering context is current. Null means the driver does not offer them.
#pragma once

#include "host/opengl/OpenGL12.h"

using PFN_glCombinerParameteriNV = void(APIENTRY*)(GLenum pname, GLint param);
using PFN_glCombinerInputNV = void(APIENTRY*)(GLenum stage, GLenum portion, GLenum variable,
                                              GLenum input, GLenum mapping, GLenum componentUsage);
using PFN_glCombinerOutputNV = void(APIENTRY*)(GLenum stage, GLenum portion, GLenum abOutput,
                                               GLenum cdOutput, GLenum sumOutput, GLenum scale,
                                               GLenum bias, GLboolean abDotProduct,
                                               GLboolean cdDotProduct, GLboolean muxSum);
using PFN_glFinalCombinerInputNV = void(APIENTRY*)(GLenum variable, GLenum input, GLenum mapping,
                                                   GLenum componentUsage);

extern PFN_glCombinerParameteriNV nv_glCombinerParameteriNV;
extern PFN_glCombinerInputNV nv_glCombinerInputNV;
extern PFN_glCombinerOutputNV nv_glCombinerOutputNV;
extern PFN_glFinalCombinerInputNV nv_glFinalCombinerInputNV;

#define glCombinerParameteriNV nv_glCombinerParameteriNV
#define glCombinerInputNV nv_glCombinerInputNV
#define glCombinerOutputNV nv_glCombinerOutputNV
#define glFinalCombinerInputNV nv_glFinalCombinerInputNV

// Resolves the four names above, in that order, through wglGetProcAddress.
void LoadCombinerEntryPoints();
