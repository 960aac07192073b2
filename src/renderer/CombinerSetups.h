// The register-combiner configuration of each shiny mode. Inputs: texture unit 0 = normal map
// with gloss in alpha, unit 1 = colour map, primary colour = light vector as (v + 1) / 2.
#pragma once

// Issues the combiner calls of one shiny mode (0 ... 3); nothing for any other value.
//   0: d*b   1: d*b + d^2   2: d*b + min(1, 3d^2)^2   3: d*b + clamp(3d^2 - 1/2)*g
// with d = clamp(N.L), b = colour map, g = gloss.
void SetupCombiners(int mode);
