// stb_image's implementation, compiled once for the benchmark (TGA only).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>
