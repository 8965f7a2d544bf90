// Elite selection: the island's two parents are running records that are only
// ever replaced by strictly better individuals.
#pragma once

#include <cstdint>

// Copies count genes from source to destination, in index order.
void copyGenes(const std::uint32_t* source, std::uint32_t* destination, std::uint32_t count);

// Looks for individuals strictly better than the current parents and copies
// their rows into the parent rows. The first parent takes the lowest fitness
// below firstValue (the earliest index on ties); the second parent, chosen
// independently, the lowest below secondValue at any index but this call's
// new first parent. NaN never wins. Returns true when either value went down.
bool selectParents(const float* fitness, const std::uint32_t* chromosomes,
                   std::uint32_t* firstParent, std::uint32_t* secondParent, float& firstValue,
                   float& secondValue, std::uint32_t count, std::uint32_t dimension);

// Bitwise uniform crossover: bits on which the parents agree are kept, the
// others are taken from the mask. The device's crossover kernel computes the
// same from the same operands.
void crossoverGenes(const std::uint32_t* first, const std::uint32_t* second, std::uint32_t* child,
                    const std::uint32_t* mask, std::uint32_t count);
