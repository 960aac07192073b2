#include "platform/NVREGCOMB.h"

PFN_glCombinerParameteriNV nv_glCombinerParameteriNV = nullptr;
PFN_glCombinerInputNV nv_glCombinerInputNV = nullptr;
PFN_glCombinerOutputNV nv_glCombinerOutputNV = nullptr;
PFN_glFinalCombinerInputNV nv_glFinalCombinerInputNV = nullptr;

namespace {

// wglGetProcAddress answers one generic function type; going through void (*)(), the type
// compilers take as "any function", says the conversion to the real signature is meant.
template <typename Pointer> Pointer EntryPoint(const char* name) {
    if (!wglGetProcAddress) return nullptr; // no GL library loaded: nothing to ask
    return reinterpret_cast<Pointer>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

} // namespace

void LoadCombinerEntryPoints() {
    // Answers are only as good as the query: wglGetProcAddress yields null for what the
    // driver does not offer.
    glCombinerParameteriNV = EntryPoint<PFN_glCombinerParameteriNV>("glCombinerParameteriNV");
    glCombinerInputNV = EntryPoint<PFN_glCombinerInputNV>("glCombinerInputNV");
    glCombinerOutputNV = EntryPoint<PFN_glCombinerOutputNV>("glCombinerOutputNV");
    glFinalCombinerInputNV = EntryPoint<PFN_glFinalCombinerInputNV>("glFinalCombinerInputNV");
}
