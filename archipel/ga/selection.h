// Elite selection: the island's two parents are running records that are only
// ever replaced by strictly better individuals.
#pragma once

#include <cstdint>

#include "archipel/ga/gene.h"

// Copies count genes from source to destination, in index order.
void copyGenes(const Gene* source, Gene* destination, std::uint32_t count);

// Looks for individuals strictly better than the current parents and copies
// their rows into the parent rows. The first parent takes the lowest fitness
// below firstValue (the earliest index on ties); the second parent, chosen
// independently, the lowest below secondValue at any index but this call's
// new first parent. NaN never wins. Returns true when either value went down.
bool selectParents(const float* fitness, const Gene* chromosomes, Gene* firstParent,
                   Gene* secondParent, float& firstValue, float& secondValue, std::uint32_t count,
                   std::uint32_t dimension);
