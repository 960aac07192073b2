// The four combiner pointers, for a build without the program's own entry-point module.
#include "platform/NVREGCOMB.h"

PFN_glCombinerParameteriNV nv_glCombinerParameteriNV = nullptr;
PFN_glCombinerInputNV nv_glCombinerInputNV = nullptr;
PFN_glCombinerOutputNV nv_glCombinerOutputNV = nullptr;
PFN_glFinalCombinerInputNV nv_glFinalCombinerInputNV = nullptr;
