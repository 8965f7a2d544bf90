#include "archipel/island/island.h"

#include <cstdio>

void runIsland(const GaParameters& params, int rank, float* scratchRow) {
    (void)params; (void)rank; (void)scratchRow;
    std::printf("Running OpenCL platform code\n");
}
