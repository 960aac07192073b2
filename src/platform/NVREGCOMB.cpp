#include "platform/NVREGCOMB.h"

PFN_glCombinerParameteriNV nv_glCombinerParameteriNV = nullptr;
PFN_glCombinerInputNV nv_glCombinerInputNV = nullptr;
PFN_glCombinerOutputNV nv_glCombinerOutputNV = nullptr;
PFN_glFinalCombinerInputNV nv_glFinalCombinerInputNV = nullptr;

void LoadCombinerEntryPoints() {
    // Answers are only as good as the query: wglGetProcAddress yields null for what the
    // driver does not offer.
    glCombinerParameteriNV = reinterpret_cast<PFN_glCombinerParameteriNV>(
        wglGetProcAddress("glCombinerParameteriNV"));
    glCombinerInputNV =
        reinterpret_cast<PFN_glCombinerInputNV>(wglGetProcAddress("glCombinerInputNV"));
    glCombinerOutputNV =
        reinterpret_cast<PFN_glCombinerOutputNV>(wglGetProcAddress("glCombinerOutputNV"));
    glFinalCombinerInputNV = reinterpret_cast<PFN_glFinalCombinerInputNV>(
        wglGetProcAddress("glFinalCombinerInputNV"));
}
