#pragma once
#include "archipel/ga/ga_parameters.h"
// Placeholder until the island is built.
void runIsland(const GaParameters& params, int rank, float* scratchRow);
