#include "archipel/island/host_engine.h"

#include <algorithm>
#include <vector>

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

namespace {

// Rows bred in one pass: their genes are a multiple of the widest vector's
// lanes whatever the dimension, so the pass leaves no remainder.
constexpr std::uint32_t rowsPerPass = 8;

// The parents repeated over the pass's rows, so that the pass reads them
// gene by gene like the masks.
void tileParents(const Gene* firstParent, const Gene* secondParent, std::uint32_t dimension,
                 Gene* firstTiled, Gene* secondTiled) {
    for (std::uint32_t r = 0; r < rowsPerPass; ++r) {
        for (std::uint32_t j = 0; j < dimension; ++j) {
            firstTiled[r * dimension + j] = firstParent[j];
            secondTiled[r * dimension + j] = secondParent[j];
        }
    }
}

// Without branches, so that the compiler runs many genes side by side: every
// gene's pattern is computed and only the triggered ones take it.
ARCHIPEL_VECTOR_CLONES
void breedPass(const HostEngine& engine, const Gene* __restrict firstTiled,
               const Gene* __restrict secondTiled, const std::uint32_t* __restrict cross,
               const std::uint32_t* __restrict mutate, std::uint32_t firstIndex,
               std::uint32_t count, Gene* __restrict children) {
    const Gene maxGene = engine.maxGene;
    const GeneRemainder remainder = engine.mutationRemainder;
    for (std::uint32_t k = 0; k < count; ++k) {
        const Gene first = firstTiled[k];
        const Gene second = secondTiled[k];
        const Gene gene = ((first & second) | ((first ^ second) & cross[k])) & maxGene;
        const std::uint32_t index = firstIndex + k;
        const Gene pattern = 1u + geneRemainder(mixBits(index * 16u + gene), remainder);
        children[k] = gene ^ (mutate[k] == mutationTrigger ? pattern : 0u);
    }
}

}  // namespace

void breedGenes(const HostEngine& engine, const Gene* firstParent, const Gene* secondParent,
                const std::uint32_t* randomCross, const std::uint32_t* randomMutate,
                std::uint32_t rows, std::uint32_t dimension, Gene* chromosomes) {
    const std::uint32_t passGenes = rowsPerPass * dimension;
    std::vector<Gene> firstTiled(passGenes), secondTiled(passGenes);
    tileParents(firstParent, secondParent, dimension, firstTiled.data(), secondTiled.data());
    for (std::uint32_t row = 0; row < rows; row += rowsPerPass) {
        const std::uint32_t begin = row * dimension;
        const std::uint32_t count = std::min(rows - row, rowsPerPass) * dimension;
        breedPass(engine, firstTiled.data(), secondTiled.data(), randomCross + begin,
                  randomMutate + begin, begin, count, chromosomes + begin);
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
