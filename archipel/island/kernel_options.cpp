#include "archipel/island/kernel_options.h"

#include "archipel/ga/gene.h"

std::string kernelBuildOptions(std::uint32_t geneBits) {
    if (geneBits == defaultGeneBits) return {};
    return "-DMAX_GENE=" + std::to_string(maxGeneOf(geneBits)) + "u";
}
