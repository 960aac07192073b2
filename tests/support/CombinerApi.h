// The emulation's entry points, typed, as a program would look them up by name.
#pragma once

#include "host/combiners/Emulation.h"

namespace nvapi {

using Api = glapi::RegisterCombiners;

inline Api Load() {
    Api a;
    glapi::Fill(a, [](const char* name, const char*) { return combiners::GetEntryPoint(name); });
    return a;
}

} // namespace nvapi
