// The fixed parameters of the genetic algorithm.
#pragma once

#include <cstdint>

#include "archipel/ga/gene.h"

struct GaParameters {
    int serverRank = 0;        // every other rank is an island
    int stagnationLimit = 20;  // generations without a new parent before asking for migrants
    int migrationPeriod = 20;  // generations between two emigrations of the first parent
    float min = -5.12f;        // lower bound of every variable
    float max = 5.12f;         // upper bound of every variable
    std::uint32_t geneBits = defaultGeneBits;
    std::uint32_t generations = 1000;
    std::uint32_t populationSize = 256;
    std::uint32_t dimension = 20;  // genes per chromosome = variables of the fitness function
    float max_int_value = 0.0f;    // largest gene value, derived from geneBits
};

// The parameters with max_int_value derived from geneBits.
GaParameters makeGaParameters();

// 2^geneBits - 1 as a float: the power in single precision (evaluated in
// double and rounded), the subtraction in double.
float deriveMaxIntValue(std::uint32_t geneBits);
