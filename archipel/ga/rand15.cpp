#include "archipel/ga/rand15.h"

void seedRand15(Rand15State& generator, std::uint64_t seed) {
    generator.counter = seed;
    generator.output = 0;
    generator.remaining = 0;
}

DrawDivisor makeDrawDivisor(std::uint32_t divisor) {
    return DrawDivisor{divisor, ((std::uint64_t{1} << 32u) + divisor - 1u) / divisor};
}
