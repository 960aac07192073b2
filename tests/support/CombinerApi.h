// The emulation's entry points, typed, as a program would look them up by name: both
// extensions' in one table.
#pragma once

#include "host/combiners/Emulation.h"

namespace nvapi {

struct Api : glapi::RegisterCombiners, glapi::RegisterCombiners2 {};

inline Api Load() {
    Api a;
    auto lookup = [](const char* name, const char*) { return combiners::GetEntryPoint(name); };
    glapi::Fill(static_cast<glapi::RegisterCombiners&>(a), lookup);
    glapi::Fill(static_cast<glapi::RegisterCombiners2&>(a), lookup);
    return a;
}

} // namespace nvapi
