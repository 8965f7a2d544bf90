// An island of a test or a benchmark without a server: its generations are
// selection and breeding alone, and its device (if its breeder has one) is
// looked at directly.
#pragma once

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/device_island.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_state.h"

// One generation with nothing exchanged. Returns whether selection found a
// better parent.
inline bool evolveIslandAlone(IslandState& state, const GaParameters& params) {
    const bool improved = selectFromPopulation(state, params);
    breedNextPopulation(state, params);
    return improved;
}

// The device of an island whose breeder breeds on one.
inline DeviceIsland& deviceOf(IslandState& state) {
    return *state.breeder->device();
}
