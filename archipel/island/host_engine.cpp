#include "archipel/island/host_engine.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/gene_draws.h"
#include "archipel/ga/grid_lanes.h"
#include "archipel/ga/mutation.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/rand15.h"
#include "archipel/ga/vector_clones.h"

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

// Bred genes are at most maxGene, so where the evaluator's grid is the
// engine's (the same points, the same decoded values) the fitness can come
// straight from the genes, with no check of the values.
bool gridIsTheEngines(const SmallGrid& grid, const HostEngine& engine) {
    if (grid.geneMask != engine.maxGene) return false;
    for (Gene gene = 0; gene <= engine.maxGene; ++gene) {
        if (grid.valueBits[gene] != std::bit_cast<std::uint32_t>(engine.decodedGenes[gene])) {
            return false;
        }
    }
    return true;
}

}  // namespace

HostEngine makeHostEngine(const GaParameters& params, const ProblemEvaluator* evaluator) {
    HostEngine engine;
    engine.maxGene = maxGeneOf(params.geneBits);
    engine.mutationRemainder = makeGeneRemainder(engine.maxGene);
    engine.decodedGenes.resize(std::size_t{engine.maxGene} + 1);
    for (Gene gene = 0; gene <= engine.maxGene; ++gene) {
        decodeGenes(&gene, &engine.decodedGenes[gene], 1, params.min, params.max,
                    params.max_int_value);
    }
    engine.randomWords.resize(std::size_t{params.populationSize} * params.dimension);
    engine.firstTiled.resize(std::size_t{rowsPerPass} * params.dimension);
    engine.secondTiled.resize(std::size_t{rowsPerPass} * params.dimension);
    engine.bredFitness.resize(params.populationSize);
    if (evaluator) {
        const GridSums sums = gridSumsOf(*evaluator, params.dimension);
        engine.sumsFromGenes = sums.lanes && gridIsTheEngines(*sums.lanes, engine);
    }
    return engine;
}

// The flagged draws mark a zero mutation value, and the masks' high bits of
// wide genes stay below the flag.
static_assert(mutationTrigger == 0, "the trigger flag marks a mutation value of zero");
static_assert(hostTriggerFlag >> (2 * rand15Bits) > 1, "the flag is above every mask bit");

void drawHostRandomWords(IslandState& state, const GaParameters& params) {
    const std::uint32_t genes = params.populationSize * params.dimension;
    std::uint32_t* words = state.hostEngine.randomWords.data();
    rand15FlaggedPairs(processRandom, words, genes, makeDrawDivisor(params.dimension + 1),
                       hostTriggerFlag);
    drawMaskHighBits(processRandom, words, genes, params.geneBits);
}

namespace {

// Without branches, so that the compiler runs many genes side by side: every
// gene's pattern is computed and only the triggered ones take it. The
// crossover's maxGene drops the word's flag with the mask's other high bits.
ARCHIPEL_VECTOR_CLONES
void breedPass(const HostEngine& engine, const Gene* __restrict firstTiled,
               const Gene* __restrict secondTiled, const std::uint32_t* __restrict words,
               std::uint32_t firstIndex, std::uint32_t count, Gene* __restrict children) {
    const Gene maxGene = engine.maxGene;
    const GeneRemainder remainder = engine.mutationRemainder;
    for (std::uint32_t k = 0; k < count; ++k) {
        const Gene first = firstTiled[k];
        const Gene second = secondTiled[k];
        const std::uint32_t word = words[k];
        const Gene gene = ((first & second) | ((first ^ second) & word)) & maxGene;
        const std::uint32_t index = firstIndex + k;
        const Gene pattern = 1u + geneRemainder(mixBits(index * 16u + gene), remainder);
        children[k] = gene ^ ((word & hostTriggerFlag) != 0 ? pattern : 0u);
    }
}

}  // namespace

namespace {

// Rows first..last of the children, a pass of rowsPerPass rows at a time.
void breedRows(const HostEngine& engine, const Gene* firstTiled, const Gene* secondTiled,
               const std::uint32_t* words, std::uint32_t first, std::uint32_t last,
               std::uint32_t dimension, Gene* chromosomes) {
    for (std::uint32_t row = first; row < last; row += rowsPerPass) {
        const std::uint32_t begin = row * dimension;
        const std::uint32_t count = std::min(last - row, rowsPerPass) * dimension;
        breedPass(engine, firstTiled, secondTiled, words + begin, begin, count,
                  chromosomes + begin);
    }
}

// The random words of separate masks and mutation values; a mask's bit 31,
// which the crossover never reads, does not pass for the flag.
std::vector<std::uint32_t> flaggedWordsOf(const std::uint32_t* randomCross,
                                          const std::uint32_t* randomMutate, std::uint32_t count) {
    std::vector<std::uint32_t> words(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t flag = randomMutate[k] == mutationTrigger ? hostTriggerFlag : 0u;
        words[k] = (randomCross[k] & ~hostTriggerFlag) | flag;
    }
    return words;
}

// Rows bred, decoded and evaluated together while their genes and values are
// in L1: a multiple of the pass and the grid lanes' block.
constexpr std::uint32_t rowsPerBlock = smallGridBlockRows;
static_assert(rowsPerBlock % rowsPerPass == 0);

}  // namespace

void breedGenes(const HostEngine& engine, const Gene* firstParent, const Gene* secondParent,
                const std::uint32_t* randomCross, const std::uint32_t* randomMutate,
                std::uint32_t rows, std::uint32_t dimension, Gene* chromosomes) {
    std::vector<Gene> firstTiled(rowsPerPass * dimension), secondTiled(rowsPerPass * dimension);
    tileParents(firstParent, secondParent, dimension, firstTiled.data(), secondTiled.data());
    const std::vector<std::uint32_t> words =
        flaggedWordsOf(randomCross, randomMutate, rows * dimension);
    breedRows(engine, firstTiled.data(), secondTiled.data(), words.data(), 0, rows, dimension,
              chromosomes);
}

ARCHIPEL_VECTOR_CLONES
void decodeBredGenes(const HostEngine& engine, const Gene* __restrict genes, std::uint32_t count,
                     float* __restrict values) {
    const float* decoded = engine.decodedGenes.data();
    for (std::uint32_t k = 0; k < count; ++k) values[k] = decoded[genes[k]];
}

void breedOnHost(IslandState& state, const GaParameters& params) {
    HostEngine& engine = state.hostEngine;
    const std::uint32_t rows = params.populationSize, dimension = params.dimension;
    const bool evaluate = state.evaluation == Evaluation::host;
    const GridSums sums =
        evaluate && engine.sumsFromGenes ? gridSumsOf(state.evaluator, dimension) : GridSums{};
    tileParents(state.firstParent.data(), state.secondParent.data(), dimension,
                engine.firstTiled.data(), engine.secondTiled.data());
    for (std::uint32_t row = 0; row < rows; row += rowsPerBlock) {
        const std::uint32_t count = std::min(rows - row, rowsPerBlock);
        const std::size_t begin = std::size_t{row} * dimension;
        Gene* genes = &state.chromosomes[begin];
        float* values = &state.floats[begin];
        breedRows(engine, engine.firstTiled.data(), engine.secondTiled.data(),
                  engine.randomWords.data(), row, row + count, dimension, state.chromosomes.data());
        if (sums.lanes && count == smallGridBlockRows) {
            smallGridDecodeAndSum(*sums.lanes, sums.start, genes, dimension, values,
                                  &engine.bredFitness[row]);
            continue;
        }
        decodeBredGenes(engine, genes, count * dimension, values);
        if (evaluate) {
            evaluateRows(state.evaluator, genes, values, count, dimension,
                         &engine.bredFitness[row]);
        }
    }
    engine.bredFitnessReady = evaluate;
}

bool takeBredFitness(IslandState& state) {
    HostEngine& engine = state.hostEngine;
    if (!engine.bredFitnessReady) return false;
    state.fitness.swap(engine.bredFitness);
    engine.bredFitnessReady = false;
    return true;
}
