// TGA texture loader: reads a 24 or 32 bit Truevision TGA file (uncompressed or run-length
// encoded) and makes a mipmapped texture of it. Failures are shown in a message box.
#pragma once

#include "host/api/GLDefs.h"

#include <cstdint>

// On success stores the new texture name in `texture` and returns true; on failure shows why,
// leaves `texture` as it was and returns false.
bool LoadTgaTexture(const char* fileName, GLuint& texture);

// A texture object from tightly packed R,G,B (GL_RGB) or R,G,B,A (GL_RGBA) bytes, with its
// mipmaps; it stays bound.
GLuint CreateMipmappedTexture(std::uint16_t width, std::uint16_t height, std::uint16_t format,
                              const std::uint8_t* pixels);
