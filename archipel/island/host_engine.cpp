#include "archipel/island/host_engine.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/gene_draws.h"
#include "archipel/ga/grid_lanes.h"
#include "archipel/ga/mutation.h"
#include "archipel/ga/mutation_draws.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/rand15.h"
#include "archipel/ga/variable_bounds.h"
#include "archipel/ga/vector_clones.h"
#include "archipel/island/island_state.h"
#include "common/byte_fields.h"

#if ARCHIPEL_AVX2_LANES
#include <immintrin.h>
#endif

namespace {

// Rows bred in one pass: their genes are a multiple of the widest vector's
// lanes whatever the dimension, so the pass leaves no remainder.
constexpr std::uint32_t rowsPerPass = 8;

// Rows bred, decoded and evaluated together while their genes and values are
// in L1: a multiple of the pass and the grid lanes' block.
constexpr std::uint32_t rowsPerBlock = smallGridBlockRows;
static_assert(rowsPerBlock % rowsPerPass == 0);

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

std::uint32_t hostBlockRows() {
    return rowsPerBlock;
}

// The parents repeated over the pass's rows, so that the pass reads them
// gene by gene like the masks.
void tileParents(HostEngine& engine, const Gene* firstParent, const Gene* secondParent,
                 std::uint32_t dimension) {
    for (std::uint32_t r = 0; r < rowsPerPass; ++r) {
        for (std::uint32_t j = 0; j < dimension; ++j) {
            engine.firstTiled[r * dimension + j] = firstParent[j];
            engine.secondTiled[r * dimension + j] = secondParent[j];
        }
    }
}

bool hostMutationAvailable(HostMutation mutation) {
    return mutation == HostMutation::everyGene || (ARCHIPEL_AVX2_LANES && cpuRunsAvx2());
}

HostEngine makeHostEngine(const GaParameters& params, const ProblemEvaluator* problem) {
    HostEngine engine;
    engine.maxGene = maxGeneOf(params.geneBits);
    engine.mutationRemainder = makeGeneRemainder(engine.maxGene);
    engine.decodedGenes.resize(std::size_t{engine.maxGene} + 1);
    for (Gene gene = 0; gene <= engine.maxGene; ++gene) {
        decodeRunGenes(params, &gene, &engine.decodedGenes[gene], 1);
    }
    engine.randomWords.resize(std::size_t{params.populationSize} * params.dimension);
    engine.firstTiled.resize(std::size_t{rowsPerPass} * params.dimension);
    engine.secondTiled.resize(std::size_t{rowsPerPass} * params.dimension);
    engine.triggered.resize(std::size_t{rowsPerBlock} * params.dimension);
    engine.triggeredGenes.resize(std::size_t{rowsPerBlock} * params.dimension);
    if (hostMutationAvailable(HostMutation::listedGenes))
        engine.mutation = HostMutation::listedGenes;
    engine.bredFitness.resize(params.populationSize);
    engine.crossover = params.operators.crossover;
    engine.mutationWords = drawsMutationWords(params.operators);
    engine.hashedPattern = params.operators.pattern == MutationPattern::hashed;
    if (engine.mutationWords) {
        engine.drawn.masks.resize(engine.randomWords.size());
        engine.drawn.mutationValues.resize(engine.randomWords.size());
    }
    // The grid's sums decode with the one domain min..max.
    if (problem && !params.bounds) {
        const GridSums sums = gridSumsOf(*problem, params.dimension);
        engine.sumsFromGenes = sums.lanes && gridIsTheEngines(*sums.lanes, engine);
    }
    return engine;
}

void HostBreeder::drawGeneration(const GaParameters& params) {
    if (engine_.mutationWords) {
        drawPackedMutationWords(processRandom, engine_.randomWords,
                                {engine_.drawn.masks, engine_.drawn.mutationValues}, params);
        return;
    }
    drawGenerationWords(processRandom, engine_.randomWords, params);
}

namespace {

// The crossover of one gene with its random word (crossGenes), brought
// into 0..maxGene, which also drops the word's flag.
inline Gene crossedGene(Gene first, Gene second, std::uint32_t word, Gene maxGene) {
    return crossGenes(first, second, word) & maxGene;
}

// mutationPattern in vector lanes: its remainder by maxGene without a
// division.
inline Gene lanesMutationPattern(std::uint32_t index, Gene gene, const GeneRemainder& remainder) {
    return 1u + geneRemainder(mixBits(index * 16u + gene), remainder);
}

// What a pass reads besides the random words, and where it lists the genes
// that mutate: the parents tiled over the pass's rows, and room for a
// position and a crossed gene per gene of the rows bred together.
struct PassArrays {
    const Gene* firstTiled;
    const Gene* secondTiled;
    std::uint32_t* triggered;
    Gene* triggeredGenes;
};

// Without branches, so that the compiler runs many genes side by side: every
// gene's pattern is computed and only the triggered ones take it.
ARCHIPEL_VECTOR_CLONES
void breedPassEveryGene(const HostEngine& engine, const Gene* __restrict firstTiled,
                        const Gene* __restrict secondTiled, const std::uint32_t* __restrict words,
                        std::uint32_t firstIndex, std::uint32_t count, Gene* __restrict children) {
    const Gene maxGene = engine.maxGene;
    const GeneRemainder remainder = engine.mutationRemainder;
    for (std::uint32_t k = 0; k < count; ++k) {
        const Gene first = firstTiled[k];
        const Gene second = secondTiled[k];
        const std::uint32_t word = words[k];
        const Gene gene = crossedGene(first, second, word, maxGene);
        const Gene pattern = lanesMutationPattern(firstIndex + k, gene, remainder);
        children[k] = gene ^ ((word & triggerFlag) != 0 ? pattern : 0u);
    }
}

// The breeding of a run whose crossover or mutation is not the default's,
// through crossGenesBy and mutationOfWord (the hashed pattern with its
// remainder in lanes, as mutationOfWord's), or the trigger flag and the
// hashed pattern where the mutation is the default's. Each combination is
// its own loop, with no test of the run's choices inside, so that the
// compiler runs it in vector lanes.
enum class MutationForm { triggered, hashedWords, drawnWords };

template <std::uint32_t crossover, MutationForm form>
[[gnu::always_inline]] inline void breedPassByOperators(
    Gene maxGene, GeneRemainder remainder, const Gene* __restrict firstTiled,
    const Gene* __restrict secondTiled, const std::uint32_t* __restrict words,
    std::uint32_t firstIndex, std::uint32_t count, Gene* __restrict children) {
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t word = words[k];
        const Gene gene = crossGenesBy(firstTiled[k], secondTiled[k], word, crossover) & maxGene;
        if constexpr (form == MutationForm::triggered) {
            const Gene pattern = lanesMutationPattern(firstIndex + k, gene, remainder);
            children[k] = gene ^ ((word & triggerFlag) != 0 ? pattern : 0u);
        } else if constexpr (form == MutationForm::hashedWords) {
            const std::uint32_t mutation = word >> mutationWordShift;
            const Gene pattern = lanesMutationPattern(firstIndex + k, gene, remainder);
            children[k] = gene ^ (mutation == HASHED_MUTATION ? pattern : mutation);
        } else {
            children[k] =
                gene ^ mutationOfWord(word >> mutationWordShift, firstIndex + k, gene, maxGene, 0u);
        }
    }
}

using OperatorPass = void (*)(Gene, GeneRemainder, const Gene*, const Gene*, const std::uint32_t*,
                              std::uint32_t, std::uint32_t, Gene*);

// Each combination in the widest lanes the CPU runs.
#define ARCHIPEL_OPERATOR_PASS(name, crossover, form)                                         \
    ARCHIPEL_VECTOR_CLONES void name(                                                         \
        Gene maxGene, GeneRemainder remainder, const Gene* __restrict firstTiled,             \
        const Gene* __restrict secondTiled, const std::uint32_t* __restrict words,            \
        std::uint32_t firstIndex, std::uint32_t count, Gene* __restrict children) {           \
        breedPassByOperators<crossover, MutationForm::form>(                                  \
            maxGene, remainder, firstTiled, secondTiled, words, firstIndex, count, children); \
    }
ARCHIPEL_OPERATOR_PASS(maskTriggered, CROSSOVER_MASK, triggered)
ARCHIPEL_OPERATOR_PASS(maskHashedWords, CROSSOVER_MASK, hashedWords)
ARCHIPEL_OPERATOR_PASS(maskDrawnWords, CROSSOVER_MASK, drawnWords)
ARCHIPEL_OPERATOR_PASS(uniformTriggered, CROSSOVER_UNIFORM, triggered)
ARCHIPEL_OPERATOR_PASS(uniformHashedWords, CROSSOVER_UNIFORM, hashedWords)
ARCHIPEL_OPERATOR_PASS(uniformDrawnWords, CROSSOVER_UNIFORM, drawnWords)
#undef ARCHIPEL_OPERATOR_PASS

OperatorPass operatorPassOf(const HostEngine& engine) {
    const bool uniform = engine.crossover == CrossoverKind::uniform;
    if (!engine.mutationWords) return uniform ? uniformTriggered : maskTriggered;
    if (engine.hashedPattern) return uniform ? uniformHashedWords : maskHashedWords;
    return uniform ? uniformDrawnWords : maskDrawnWords;
}

#if ARCHIPEL_AVX2_LANES

// For each mask of eight lanes, the numbers of its set lanes in order, one
// byte each from the lowest.
struct LaneLists {
    std::uint64_t lanes[256];
};

constexpr LaneLists makeLaneLists() {
    LaneLists lists{};
    for (std::uint32_t mask = 0; mask < 256; ++mask) {
        std::uint32_t listed = 0;
        for (std::uint64_t lane = 0; lane < 8; ++lane) {
            if ((mask >> lane & 1u) != 0) lists.lanes[mask] |= lane << (8 * listed++);
        }
    }
    return lists;
}

constexpr LaneLists laneLists = makeLaneLists();

static_assert(triggerFlag == 1u << 31, "the lanes' sign bits are the trigger flags");

ARCHIPEL_AVX2 inline __m256i loadLanes(const std::uint32_t* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

// The crossover of a pass eight genes at a time, and the genes that mutate
// listed without a branch, with their positions from the block's start
// (about one gene in dimension + 1 mutates, too few in too random places
// for a branch to be predicted): each step stores eight positions and genes
// after those listed and keeps as many as its words have flags. Returns how
// many are listed; never more than the block's genes crossed so far, so
// the lists stay inside the block.
ARCHIPEL_AVX2 std::uint32_t avx2CrossAndListPass(Gene maxGene, PassArrays pass,
                                                 const std::uint32_t* words, std::uint32_t count,
                                                 std::uint32_t offset, std::uint32_t listed,
                                                 Gene* children) {
    const __m256i maxGenes = _mm256_set1_epi32(static_cast<int>(maxGene));
    const __m256i step = _mm256_set1_epi32(8);
    __m256i base = _mm256_set1_epi32(static_cast<int>(offset));
    std::uint32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i first = loadLanes(pass.firstTiled + k),
                      second = loadLanes(pass.secondTiled + k);
        const __m256i word = loadLanes(words + k);
        const __m256i crossed =
            _mm256_or_si256(_mm256_and_si256(first, second),
                            _mm256_and_si256(_mm256_xor_si256(first, second), word));
        const __m256i genes = _mm256_and_si256(crossed, maxGenes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(children + k), genes);
        const auto flagged =
            static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(word)));
        const __m256i lanes = _mm256_cvtepu8_epi32(
            _mm_cvtsi64_si128(static_cast<long long>(laneLists.lanes[flagged])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pass.triggered + listed),
                            _mm256_add_epi32(base, lanes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pass.triggeredGenes + listed),
                            _mm256_permutevar8x32_epi32(genes, lanes));
        listed += static_cast<std::uint32_t>(std::popcount(flagged));
        base = _mm256_add_epi32(base, step);
    }
    for (; k < count; ++k) {
        children[k] = crossedGene(pass.firstTiled[k], pass.secondTiled[k], words[k], maxGene);
        pass.triggered[listed] = offset + k;
        pass.triggeredGenes[listed] = children[k];
        listed += words[k] >> 31u;
    }
    return listed;
}

// The listed genes of the rows bred together take their patterns side by
// side in the lanes, and are then put in place.
ARCHIPEL_VECTOR_CLONES
void mutateListed(GeneRemainder remainder, const std::uint32_t* __restrict triggered,
                  Gene* __restrict triggeredGenes, std::uint32_t listed, std::uint32_t firstIndex,
                  Gene* __restrict children) {
    for (std::uint32_t i = 0; i < listed; ++i) {
        const Gene gene = triggeredGenes[i];
        triggeredGenes[i] = gene ^ lanesMutationPattern(firstIndex + triggered[i], gene, remainder);
    }
    for (std::uint32_t i = 0; i < listed; ++i) children[triggered[i]] = triggeredGenes[i];
}

#endif

// Rows first..last of the children, a pass of rowsPerPass rows at a time;
// in the listed genes' way the rows' mutations then all at once, so that
// pass.triggered and pass.triggeredGenes need room for every gene of them.
void breedRows(const HostEngine& engine, PassArrays pass, const std::uint32_t* words,
               std::uint32_t first, std::uint32_t last, std::uint32_t dimension,
               Gene* chromosomes) {
    if (engine.mutationWords || engine.crossover != CrossoverKind::mask) {
        const OperatorPass breedPass = operatorPassOf(engine);
        for (std::uint32_t row = first; row < last; row += rowsPerPass) {
            const std::uint32_t begin = row * dimension;
            const std::uint32_t count = std::min(last - row, rowsPerPass) * dimension;
            breedPass(engine.maxGene, engine.mutationRemainder, pass.firstTiled, pass.secondTiled,
                      words + begin, begin, count, chromosomes + begin);
        }
        return;
    }
#if ARCHIPEL_AVX2_LANES
    if (engine.mutation == HostMutation::listedGenes) {
        const std::uint32_t rowsBegin = first * dimension;
        std::uint32_t listed = 0;
        for (std::uint32_t row = first; row < last; row += rowsPerPass) {
            const std::uint32_t begin = row * dimension;
            const std::uint32_t count = std::min(last - row, rowsPerPass) * dimension;
            listed = avx2CrossAndListPass(engine.maxGene, pass, words + begin, count,
                                          begin - rowsBegin, listed, chromosomes + begin);
        }
        mutateListed(engine.mutationRemainder, pass.triggered, pass.triggeredGenes, listed,
                     rowsBegin, chromosomes + rowsBegin);
        return;
    }
#endif
    for (std::uint32_t row = first; row < last; row += rowsPerPass) {
        const std::uint32_t begin = row * dimension;
        const std::uint32_t count = std::min(last - row, rowsPerPass) * dimension;
        breedPassEveryGene(engine, pass.firstTiled, pass.secondTiled, words + begin, begin, count,
                           chromosomes + begin);
    }
}

}  // namespace

void breedBlock(HostEngine& engine, const std::uint32_t* words, std::uint32_t first,
                std::uint32_t last, std::uint32_t dimension, Gene* chromosomes) {
    const PassArrays pass{engine.firstTiled.data(), engine.secondTiled.data(),
                          engine.triggered.data(), engine.triggeredGenes.data()};
    breedRows(engine, pass, words, first, last, dimension, chromosomes);
}

ARCHIPEL_VECTOR_CLONES
void decodeBredGenes(const HostEngine& engine, const Gene* __restrict genes, std::uint32_t count,
                     float* __restrict values) {
    const float* decoded = engine.decodedGenes.data();
    for (std::uint32_t k = 0; k < count; ++k) values[k] = decoded[genes[k]];
}

bool HostBreeder::open(IslandState& state, const GaParameters& params, int rank, const DevicePick*,
                       std::FILE* announcements) {
    engine_ = makeHostEngine(params, state.evaluator->builtInProblem());
    // One write, as printPlatformInfo's, so that no other process's output
    // splits the line.
    const std::string line = std::string(hostEngineLine) + "\n";
    if (announcements) std::fwrite(line.data(), 1, line.size(), announcements);
    if (params.verbose) std::fprintf(stderr, "rank %d: %s\n", rank, hostEngineLine);
    return true;
}

void HostBreeder::breed(IslandState& state, const GaParameters& params) {
    HostEngine& engine = engine_;
    const std::uint32_t rows = params.populationSize, dimension = params.dimension;
    const ProblemEvaluator* problem = state.evaluator->builtInProblem();
    const GridSums sums =
        problem && engine.sumsFromGenes ? gridSumsOf(*problem, dimension) : GridSums{};
    tileParents(engine, state.firstParent.data(), state.secondParent.data(), dimension);
    for (std::uint32_t row = 0; row < rows; row += rowsPerBlock) {
        const std::uint32_t count = std::min(rows - row, rowsPerBlock);
        const std::size_t begin = std::size_t{row} * dimension;
        Gene* genes = &state.chromosomes[begin];
        float* values = &state.floats[begin];
        breedBlock(engine, engine.randomWords.data(), row, row + count, dimension,
                   state.chromosomes.data());
        if (sums.lanes && count == smallGridBlockRows) {
            smallGridDecodeAndSum(*sums.lanes, sums.start, genes, dimension, values,
                                  &engine.bredFitness[row]);
            continue;
        }
        if (params.bounds && problem &&
            decodeAndSumFromPositionGrids(*problem, genes, count, dimension, values,
                                          &engine.bredFitness[row])) {
            continue;
        }
        if (params.bounds) {
            if (!problem || !decodeFromPositionGrids(*problem, genes, count, dimension, values)) {
                decodeRows(params, genes, values, count);
            }
        } else {
            decodeBredGenes(engine, genes, count * dimension, values);
        }
        if (problem) {
            state.evaluator->evaluateRows(genes, values, count, dimension,
                                          &engine.bredFitness[row]);
        }
    }
    // An objective outside the built-in problems (a Python function, say)
    // takes the whole population in one call, once every block is bred.
    if (!problem) {
        state.evaluator->evaluateRows(state.chromosomes.data(), state.floats.data(), rows,
                                      dimension, engine.bredFitness.data());
    }
    engine.bredFitnessReady = true;
}

bool HostBreeder::takeBredFitness(IslandState& state) {
    HostEngine& engine = engine_;
    if (!engine.bredFitnessReady) return false;
    state.fitness.swap(engine.bredFitness);
    engine.bredFitnessReady = false;
    return true;
}

std::vector<std::uint8_t> HostBreeder::keptAtBoundary() const {
    std::vector<std::uint8_t> bytes;
    ByteWriter out(bytes);
    out.u32(engine_.bredFitnessReady ? 1u : 0u);
    out.array(std::span<const float>(engine_.bredFitness));
    return bytes;
}

bool HostBreeder::restoreKeptAtBoundary(std::span<const std::uint8_t> bytes) {
    HostEngine& engine = engine_;
    if (bytes.size() != sizeof(std::uint32_t) + sizeof(float) * engine.bredFitness.size()) {
        return false;
    }
    ByteReader in(bytes);
    const std::uint32_t ready = in.u32();
    if (ready > 1) return false;
    in.array(std::span<float>(engine.bredFitness));
    engine.bredFitnessReady = ready == 1;
    return in.ok();
}
