// A combiner setup written out in the notation programmers of the extension's day wrote setups
// in, the "!!RC1.0" text: constants, one { rgb { ... } alpha { ... } } block per general stage,
// the final combiner's lines. Written from a program key, so it says what the generated program
// computes; outputs that nothing reads afterwards are left out.
#pragma once

#include "host/combiners/ProgramKey.h"

#include <string>

namespace combiners {

// Which outputs of each active stage are read afterwards, by a later stage or the final
// combiner (directly, through E x F or through spare0 + secondary): [stage][portion][output],
// portion 0 RGB and 1 alpha, output 0 AB, 1 CD, 2 the sum (or mux). A discarded output is never
// read.
struct ReadOutputs {
    bool read[kMaxGeneralCombiners][2][3];
};
ReadOutputs OutputsReadAfterwards(const ProgramKey& key);

// The setup of `key` with the constant colours of `state` it reads (a stage's own, with
// per-stage constants, at the top of its block), one assignment to a line.
std::string SetupScript(const ProgramKey& key, const CombinerState& state);

} // namespace combiners
