// From a program key to the source of its GLSL fragment program. The generator works from the
// key alone, so equal keys always mean equal programs.
#pragma once

#include "host/combiners/ProgramKey.h"

#include <string>

namespace combiners {

// Uniform names the generated program uses.
inline constexpr const char* kConstantColorUniform[2] = {"ConstantColor0", "ConstantColor1"};
inline constexpr const char* kSamplerUniform[kMaxTextureUnits] = {
    "Texture0", "Texture1", "Texture2", "Texture3", "Texture4", "Texture5", "Texture6", "Texture7"};
// A general stage's own constant colour c, where the stages read constants of their own.
std::string StageConstantUniform(int stage, int c);
// A texture shader stage's offset matrix (a1 ... a4), its offset scale and bias (x, y), its
// constant eye (x, y, z).
std::string ShaderOffsetUniform(int unit);
std::string ShaderScaleUniform(int unit);
std::string ShaderEyeUniform(int unit);

// Desktop GLSL 1.10 reads the fixed-function built-ins; GLSL ES 3.00 reads what the ES layer's
// vertex shader passes on (host/api/ShaderInterface.h), whose coordinates never have a q. The
// arithmetic is the same. A desktop key with divideByQ divides the coordinates by q as GL does
// for every target but the cube map; without, it reads them as they are.
enum class ShadingLanguage { Glsl110, GlslEs300 };

std::string GenerateFragmentProgram(const ProgramKey& key,
                                    ShadingLanguage language = ShadingLanguage::Glsl110);

} // namespace combiners
