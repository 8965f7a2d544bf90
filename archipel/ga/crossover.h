// Bitwise uniform crossover of the two parents, on the host: the reference
// that the device's crossover kernel is tested against.
#pragma once

#include <cstdint>

#include "archipel/ga/gene.h"
#include "archipel/kernels/operators.h"

// Bits on which the parents agree are kept, the others are taken from the
// mask. The device's crossover kernel computes the same from the same operands.
void crossoverGenes(const Gene* first, const Gene* second, Gene* child, const std::uint32_t* mask,
                    std::uint32_t count);
