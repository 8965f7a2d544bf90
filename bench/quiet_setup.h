// The island's set-up for benchmarks that run islands in their own process:
// what the set-up prints (the island's announcement and platform name) is
// not a benchmark's figure, so it goes to /dev/null.
#pragma once

#include <cstdint>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/island_state.h"

// prepareIsland as island 1 with standard output silenced for its duration.
bool prepareIslandQuietly(IslandState& state, const GaParameters& params, std::uint64_t seed,
                          const char* kernelFile);
