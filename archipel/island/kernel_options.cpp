/*
 * Turns a run's gene width into the build option its kernels need.
 */
#include "archipel/island/kernel_options.h"

#include "archipel/ga/gene.h"

std::string kernelBuildOptions(const GaParameters& params) {
    if (params.geneBits == defaultGeneBits) return {};
    return "-DMAX_GENE=" + std::to_string(maxGeneOf(params.geneBits)) + "u";
}
