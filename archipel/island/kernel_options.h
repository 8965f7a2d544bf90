// The build options of the island's kernels for a run's gene width and
// operators.
#pragma once

#include <cstdint>
#include <string>

#include "archipel/ga/ga_parameters.h"

// The kernel text masks genes with its own default MAX_GENE, the largest gene
// of defaultGeneBits, and its operators default to the standard GA's: a run
// of that width and those operators builds with no options at all, as it
// always has; any other width sets "-DMAX_GENE=<maxGeneOf(geneBits)>u", and
// each operator that is not the default its macro (operators.h).
std::string kernelBuildOptions(const GaParameters& params);
