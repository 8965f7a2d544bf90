// What an island's generation exchanged with the migration server: the
// generation loop's account of it, which the island's log counts.
#pragma once

#include <cstdint>

struct ExchangeOutcome {
    bool emigrated = false;
    bool requested = false;
    std::uint32_t migrantsReceived = 0;
    std::uint32_t migrantsTaken = 0;  // received migrants that replaced a parent
};
