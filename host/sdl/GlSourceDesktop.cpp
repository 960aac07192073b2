// The desktop driver: SDL's default (compatibility) context, the system libraries.
#include "host/sdl/GlSource.h"

namespace glsource {

void SetContextAttributes() {}

Lookup LibraryLookup(bool, bool) {
    return nullptr;
}

bool ExtensionAddress(const char*, PROC&) {
    return false;
}

void ContextCurrent(HGLRC) {}
void ContextDeleted(HGLRC) {}

} // namespace glsource
