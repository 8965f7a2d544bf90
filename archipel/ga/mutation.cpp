#include "archipel/ga/mutation.h"

namespace {

std::uint32_t mixBits(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

}  // namespace

Gene mutateGene(Gene gene, std::uint32_t randomValue, std::uint32_t index, Gene maxGene) {
    gene &= maxGene;
    if (randomValue == mutationTrigger) gene ^= 1u + mixBits(index * 16u + gene) % maxGene;
    return gene;
}

void mutateGenes(Gene* genes, const std::uint32_t* randomMutate, std::uint32_t count,
                 Gene maxGene) {
    for (std::uint32_t i = 0; i < count; ++i) {
        genes[i] = mutateGene(genes[i], randomMutate[i], i, maxGene);
    }
}
