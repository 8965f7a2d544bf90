// The build options of the island's kernels for a run's gene width.
#pragma once

#include <cstdint>
#include <string>

// The kernel text masks genes with its own default MAX_GENE, the largest gene
// of defaultGeneBits: a run of that width builds with no options at all, as
// it always has; any other width sets "-DMAX_GENE=<maxGeneOf(geneBits)>u".
std::string kernelBuildOptions(std::uint32_t geneBits);
