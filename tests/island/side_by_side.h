// Two islands of one seed run side by side on the real driver, each with the
// process's one generator put back in its own state before its generation:
// two ways of breeding that should be the same breed the same populations
// every generation exactly when they draw alike and compute alike.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/rand15.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "tests/support/island_alone.h"

// The default run's parameters on a built-in problem over its usual domain,
// at a gene width.
inline GaParameters problemParameters(const char* problem, std::uint32_t geneBits) {
    GaParameters params = makeGaParameters();
    params.geneBits = geneBits;
    params.max_int_value = deriveMaxIntValue(geneBits);
    params.problem = problem;
    params.min = findProblem(problem)->min;
    params.max = findProblem(problem)->max;
    return params;
}

struct Contender {
    const GaParameters& params;
    const char* kernelFile;
};

// What selection and breeding left: the genes, decoded values and fitness of
// the children, and the parents with their values.
inline void expectSameIsland(const IslandState& reference, const IslandState& other) {
    EXPECT_EQ(other.chromosomes, reference.chromosomes);
    EXPECT_EQ(other.floats, reference.floats);
    EXPECT_EQ(other.fitness, reference.fitness);
    EXPECT_EQ(other.firstParent, reference.firstParent);
    EXPECT_EQ(other.secondParent, reference.secondParent);
    EXPECT_EQ(other.firstValue, reference.firstValue);
    EXPECT_EQ(other.secondValue, reference.secondValue);
}

inline void expectSameGenerator(const Rand15State& reference, const Rand15State& other) {
    EXPECT_EQ(other.counter, reference.counter);
    EXPECT_EQ(other.output, reference.output);
    EXPECT_EQ(other.remaining, reference.remaining);
}

// Runs both islands for generations from seed, comparing islands and
// generators after the set-up and after every generation, and stops at the
// first difference. Gives how often the reference's parents improved, so
// that a caller can check the runs went somewhere.
inline std::uint32_t evolveSideBySide(const Contender& reference, const Contender& other,
                                      std::uint64_t seed, std::uint32_t generations) {
    IslandState referenceIsland, otherIsland;
    std::uint32_t improvements = 0;
    const bool prepared = prepareIsland(referenceIsland, reference.params, 1, seed,
                                        reference.kernelFile, nullptr, nullptr);
    Rand15State referenceDraws = processRandom;
    EXPECT_TRUE(prepared && prepareIsland(otherIsland, other.params, 1, seed, other.kernelFile,
                                          nullptr, nullptr));
    Rand15State otherDraws = processRandom;
    if (!testing::Test::HasFailure()) expectSameIsland(referenceIsland, otherIsland);
    for (std::uint32_t generation = 1; generation <= generations && !testing::Test::HasFailure();
         ++generation) {
        SCOPED_TRACE("generation " + std::to_string(generation));
        processRandom = referenceDraws;
        const bool improved = evolveIslandAlone(referenceIsland, reference.params);
        EXPECT_FALSE(referenceIsland.breeder->failed());
        referenceDraws = processRandom;
        processRandom = otherDraws;
        EXPECT_EQ(evolveIslandAlone(otherIsland, other.params), improved);
        EXPECT_FALSE(otherIsland.breeder->failed());
        otherDraws = processRandom;
        expectSameGenerator(referenceDraws, otherDraws);
        expectSameIsland(referenceIsland, otherIsland);
        improvements += improved;
    }
    tearDownIsland(referenceIsland);
    tearDownIsland(otherIsland);
    return improvements;
}
