#pragma once
#include "archipel/ga/ga_parameters.h"
// Placeholder until the migration server is built.
void runServer(int size, const GaParameters& params, float* scratchRow);
