#include "archipel/island/host_engine.h"

#include "archipel/ga/encoding.h"
#include "archipel/ga/mutation.h"
#include "archipel/ga/vector_clones.h"

HostEngine makeHostEngine(const GaParameters& params) {
    HostEngine engine;
    engine.maxGene = maxGeneOf(params.geneBits);
    engine.mutationRemainder = makeGeneRemainder(engine.maxGene);
    engine.decodedGenes.resize(std::size_t{engine.maxGene} + 1);
    for (Gene gene = 0; gene <= engine.maxGene; ++gene) {
        decodeGenes(&gene, &engine.decodedGenes[gene], 1, params.min, params.max,
                    params.max_int_value);
    }
    return engine;
}

// Without branches, so that the compiler runs many genes side by side: every
// gene's pattern is computed and only the triggered ones take it.
ARCHIPEL_VECTOR_CLONES
void breedGenes(const HostEngine& engine, const Gene* __restrict firstParent,
                const Gene* __restrict secondParent, const std::uint32_t* __restrict randomCross,
                const std::uint32_t* __restrict randomMutate, std::uint32_t rows,
                std::uint32_t dimension, Gene* __restrict chromosomes) {
    const Gene maxGene = engine.maxGene;
    const GeneRemainder remainder = engine.mutationRemainder;
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::size_t row = std::size_t{i} * dimension;
        const std::uint32_t* cross = randomCross + row;
        const std::uint32_t* mutate = randomMutate + row;
        Gene* children = chromosomes + row;
        const auto firstIndex = static_cast<std::uint32_t>(row);
        for (std::uint32_t j = 0; j < dimension; ++j) {
            const Gene first = firstParent[j];
            const Gene second = secondParent[j];
            const Gene gene = ((first & second) | ((first ^ second) & cross[j])) & maxGene;
            const std::uint32_t index = firstIndex + j;
            const Gene pattern = 1u + geneRemainder(mixBits(index * 16u + gene), remainder);
            children[j] = gene ^ (mutate[j] == mutationTrigger ? pattern : 0u);
        }
    }
}

ARCHIPEL_VECTOR_CLONES
void decodeBredGenes(const HostEngine& engine, const Gene* __restrict genes, std::uint32_t count,
                     float* __restrict values) {
    const float* decoded = engine.decodedGenes.data();
    for (std::uint32_t k = 0; k < count; ++k) values[k] = decoded[genes[k]];
}

void breedOnHost(IslandState& state, const GaParameters& params) {
    breedGenes(state.hostEngine, state.firstParent.data(), state.secondParent.data(),
               state.randomCross.data(), state.randomMutate.data(), params.populationSize,
               params.dimension, state.chromosomes.data());
    decodeBredGenes(state.hostEngine, state.chromosomes.data(),
                    params.populationSize * params.dimension, state.floats.data());
}
