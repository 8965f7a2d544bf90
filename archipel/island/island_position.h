// Where an island's generation loop stands at a generation boundary: what,
// with the island's arrays and generator, continues its run there.
#pragma once

#include <cstdint>

struct Countdowns {
    int migration = 0;   // generations until the next emigration
    int stagnation = 0;  // generations without a new parent until the next request
};

struct IslandPosition {
    std::uint32_t generation = 0;  // generations done
    Countdowns countdowns;
    std::uint64_t migrantsReceived = 0;  // since the run began, for its evaluation budget
};
