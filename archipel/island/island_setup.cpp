/*
 * Brings an island from its parameters to the point where its first generation can start.
 * prepareIsland does this in a fixed order: arrays, breeder, evaluator, seed, initial population,
 * breeder opened, first evaluation, parents' values. The seed is chosen beforehand and passed in.
 * The draws advance one generator shared by the whole process, so a draw added, dropped or moved
 * gives another run for the same seed.
 */
#include "archipel/island/island_setup.h"

#include <cstdio>
#include <memory>

#include "archipel/ga/gene_draws.h"
#include "archipel/ga/mutation.h"
#include "archipel/ga/rand15.h"
#include "archipel/ga/selection.h"
#include "archipel/island/breeder_choice.h"
#include "archipel/island/kernel_guard.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/objective/user_objective.h"

std::uint32_t islandSeed(long long calendarSeconds, int rank) {
    // The sum is formed in 64 bits and then cut to its low 32, so a sum of 4294967296 + 5 gives
    // seed 5.
    return static_cast<std::uint32_t>(static_cast<unsigned long long>(calendarSeconds + rank));
}

std::uint64_t islandSeedFromUser(std::uint64_t userSeed, int rank) {
    std::uint64_t counter = userSeed + static_cast<std::uint64_t>(rank) * 0x9e3779b97f4a7c15ull;
    return splitMix64Next(counter);
}

std::uint64_t chooseIslandSeed(const GaParameters& params, int rank, long long calendarSeconds) {
    if (params.seed) return islandSeedFromUser(*params.seed, rank);
    return islandSeed(calendarSeconds, rank);
}

void allocateHostArrays(IslandState& state, const GaParameters& params) {
    // Widened before the multiplication, since 65536 x 65536 would come out as 0 in 32 bits.
    const std::size_t genes = std::size_t{params.populationSize} * params.dimension;
    state.floats.resize(genes);
    state.fitness.resize(params.populationSize);
    state.chromosomes.resize(genes);
    state.firstParent.resize(params.dimension);
    state.secondParent.resize(params.dimension);
    state.migrant.resize(params.dimension);
}

void drawInitialPopulation(IslandState& state, const GaParameters& params, RandomValues* kept) {
    const std::uint32_t dimension = params.dimension;
    for (std::uint32_t i = 0; i < params.populationSize; ++i) {
        for (std::uint32_t j = 0; j < dimension; ++j) {
            const std::uint32_t index = i * dimension + j;
            state.chromosomes[index] = drawInitialGene(processRandom, params);
            // Mask and mutation value are drawn even when kept is null, because skipping them
            // would shift the genes that follow and make the population depend on the breeder.
            const std::uint32_t mask = drawCrossoverMask(processRandom, params.geneBits);
            const std::uint32_t mutationValue = rand15() % mutationValueCount(dimension);
            if (kept) {
                kept->masks[index] = mask;
                kept->mutationValues[index] = mutationValue;
            }
        }
        const std::uint32_t row = i * dimension;
        decodeRows(params, &state.chromosomes[row], &state.floats[row], 1);
    }
    // Needs a population of at least two. The parents are copies in their own arrays, so
    // overwriting rows 0 and 1 later leaves them intact.
    copyGenes(&state.chromosomes[0], state.firstParent.data(), dimension);
    copyGenes(&state.chromosomes[dimension], state.secondParent.data(), dimension);
}

void takeInitialParentValues(IslandState& state) {
    state.firstValue = state.fitness[0];
    state.secondValue = state.fitness[1];
}

// A user's fitness may never return, in a kernel or in the user's library:
// its island is the only process that can notice, and the only one that can
// end it on a stop signal.
std::unique_ptr<GenerationWatchdog> watchUserFitness(const GaParameters& params, int rank) {
    const KernelDeadlines deadlines{params.timeLimitSeconds, params.kernelTimeoutSeconds};
    // With a user fitness a watchdog is made even when neither deadline is set, because it also
    // ends the island on a stop signal.
    if (params.fitnessFile.empty()) return nullptr;
    return std::make_unique<GenerationWatchdog>(params.fitnessFile, rank, deadlines);
}

bool prepareIsland(IslandState& state, const GaParameters& params, int rank, std::uint64_t seed,
                   const char* kernelFile, const DevicePick* pick, std::FILE* announcements) {
    allocateHostArrays(state, params);
    state.breeder = makeBreeder(params);
    state.evaluator =
        makeFitnessEvaluator(params, *state.breeder, rank, std::move(state.objective));
    // The evaluator is built on the breeder, so the breeder has to exist first; a null evaluator
    // stops here before anything is loaded.
    if (!state.evaluator || !state.breeder->load(params, rank, kernelFile)) return false;
    seedRand15(seed);
    drawInitialPopulation(state, params, state.breeder->initialRandomValues());
    if (!state.breeder->open(state, params, rank, pick, announcements)) return false;
    // From here on the driver runs the user's kernel: a crash in it is told
    // apart from one of the island's own.
    if (!params.fitnessFile.empty() && !isInProcessObjective(params.fitnessFile)) {
        noteDriverCrashes(params.fitnessFile, rank);
    }
    state.watchdog = watchUserFitness(params, rank);
    // Also starts the run's clock, so a first evaluation that hangs falls under the deadlines;
    // idle below disarms the watchdog and records how long the evaluation took.
    if (state.watchdog) state.watchdog->generationStarts();
    state.evaluator->evaluateInitialPopulation(state.chromosomes.data(), state.floats.data(),
                                               params.populationSize, params.dimension,
                                               state.fitness.data());
    if (state.watchdog) state.watchdog->idle();
    takeInitialParentValues(state);
    return !state.breeder->failed();
}

void awaitStart(const GaParameters& params, float firstValue) {
    sendValue(params.serverRank, TAG_START, firstValue);
    awaitMessage(params.serverRank, TAG_START);
}
