#include "archipel/ga/rand15.h"

void seedRand15(Rand15State& generator, std::uint32_t seed) {
    // PCG's reference seeding: step once from zero, add the seed, step again.
    generator.state = 0;
    (void)rand15(generator);
    generator.state += seed;
    (void)rand15(generator);
}
