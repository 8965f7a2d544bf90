/*
 * Applies the mutation rule gene by gene and prepares the constants with which geneRemainder
 * avoids a division.
 */
#include "archipel/ga/mutation.h"

void mutateGenes(Gene* genes, const std::uint32_t* randomMutate, std::uint32_t count,
                 Gene maxGene) {
    for (std::uint32_t i = 0; i < count; ++i) {
        genes[i] = mutateGene(genes[i], randomMutate[i], i, maxGene);
    }
}

GeneRemainder makeGeneRemainder(Gene divisor) {
    GeneRemainder r;
    r.divisor = static_cast<std::int32_t>(divisor);
    // For divisor 15 this is 65536 % 15 = 1.
    r.highWeight = (std::uint32_t{1} << 16u) % divisor;
    r.reciprocal = 1.0f / static_cast<float>(divisor);
    return r;
}
