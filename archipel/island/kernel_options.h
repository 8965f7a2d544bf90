// The build options of the island's program for a run: where the operators'
// header (archipel/kernels/operators.h) leaves a choice to the build, the
// run's parameters set it here, so that every device breeder builds the same
// operators from the same parameters.
#pragma once

#include <string>

#include "archipel/ga/ga_parameters.h"

// The operators' header masks genes with its own default MAX_GENE, the
// largest gene of defaultGeneBits: a run of that width builds with no
// options at all, as it always has; any other width sets
// "-DMAX_GENE=<maxGeneOf(geneBits)>u".
std::string kernelBuildOptions(const GaParameters& params);
