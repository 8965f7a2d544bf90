/*
 * Crosses two parents gene by gene, each gene with its own mask word.
 */
#include "archipel/ga/crossover.h"

void crossoverGenes(const Gene* first, const Gene* second, Gene* child, const std::uint32_t* mask,
                    std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        child[i] = crossGenes(first[i], second[i], mask[i]);
    }
}
