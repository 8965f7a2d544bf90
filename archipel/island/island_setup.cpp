#include "archipel/island/island_setup.h"

#include <cstdio>
#include <string>

#include "archipel/ga/gene_draws.h"
#include "archipel/ga/rand15.h"
#include "archipel/ga/selection.h"
#include "archipel/island/fused_breeding.h"
#include "archipel/island/host_engine.h"
#include "archipel/island/island_buffers.h"
#include "archipel/island/kernel_options.h"
#include "archipel/island/user_fitness.h"
#include "archipel/messaging/message_layer.h"
#include "common/device_inventory.h"

std::uint32_t islandSeed(long long calendarSeconds, int rank) {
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
    state.evaluation = params.fitnessFile.empty() ? Evaluation::host : Evaluation::device;
    state.engine = params.engine;
    const std::size_t genes = std::size_t{params.populationSize} * params.dimension;
    state.floats.resize(genes);
    state.fitness.resize(params.populationSize);
    state.chromosomes.resize(genes);
    state.randomCross.resize(genes);
    state.randomMutate.resize(genes);
    state.firstParent.resize(params.dimension);
    state.secondParent.resize(params.dimension);
    state.migrant.resize(params.dimension);
    state.evaluator = makeProblemEvaluator(problemOf(params), params.min, params.max,
                                           params.max_int_value, params.dimension);
    if (state.engine == Engine::host) state.hostEngine = makeHostEngine(params, &state.evaluator);
    if (state.engine == Engine::device) state.deviceSequence = params.deviceSequence;
    if (state.deviceSequence == DeviceSequence::fused) allocateFusedArrays(state, params);
}

void drawInitialPopulation(IslandState& state, const GaParameters& params) {
    const std::uint32_t dimension = params.dimension;
    for (std::uint32_t i = 0; i < params.populationSize; ++i) {
        for (std::uint32_t j = 0; j < dimension; ++j) {
            const std::uint32_t index = i * dimension + j;
            state.chromosomes[index] = drawInitialGene(processRandom, params);
            state.randomCross[index] = drawCrossoverMask(processRandom, params.geneBits);
            state.randomMutate[index] = rand15() % (dimension + 1);
        }
        const std::uint32_t row = i * dimension;
        decodeGenes(&state.chromosomes[row], &state.floats[row], dimension, params.min, params.max,
                    params.max_int_value);
        if (state.evaluation == Evaluation::host) {
            state.fitness[i] = chromosomeFitness(params, &state.floats[row]);
        }
    }
    copyGenes(&state.chromosomes[0], state.firstParent.data(), dimension);
    copyGenes(&state.chromosomes[dimension], state.secondParent.data(), dimension);
    takeInitialParentValues(state);
}

void takeInitialParentValues(IslandState& state) {
    state.firstValue = state.fitness[0];
    state.secondValue = state.fitness[1];
}

void evaluateInitialPopulationOnDevice(IslandState& state, const GaParameters& params) {
    launchFitness(state, params.populationSize);
    checkCl(
        state.device,
        clEnqueueReadBuffer(state.device.command_queue, state.buffers[fitnessBuffer], CL_TRUE, 0,
                            bytesOf(state.fitness), state.fitness.data(), 0, nullptr, nullptr),
        "clEnqueueReadBuffer");
    countNaNAsWorst(state.fitness.data(), state.fitness.size());
    takeInitialParentValues(state);
}

std::vector<const char*> kernelNamesOf(Evaluation evaluation, DeviceSequence sequence) {
    std::vector<const char*> names = {"crossover", "calculateFloats", "mutation"};
    if (evaluation == Evaluation::device) names.push_back("evaluateFitness");
    if (sequence == DeviceSequence::fused) {
        names.push_back(decodeTableKernelName);
        names.push_back(fusedKernelName);
    }
    return names;
}

void openIslandDevice(IslandState& state, const GaParameters& params, int rank,
                      const DevicePick* pick) {
    state.device = openClDevice(rank, 0, pick);
    if (state.device.failed) return;
    if (params.verbose) {
        std::fprintf(stderr, "rank %d: %s\n", rank, describeOpenedDevice(state.device).c_str());
    }
    createIslandBuffers(state, params);
    if (state.device.failed) return;
    uploadInitialBuffers(state, params);
    const std::vector<const char*> names = kernelNamesOf(state.evaluation, state.deviceSequence);
    state.program =
        buildKernels(state.device, state.source, names, kernelBuildOptions(params.geneBits));
    if (state.deviceSequence == DeviceSequence::fused) {
        state.fused.tableKernel = names.size() - 2;
        state.fused.kernel = names.size() - 1;
    }
    if (state.device.failed) {
        if (state.evaluation == Evaluation::device) {
            reportUserFitnessBuildFailure(params.fitnessFile, rank);
        }
        return;
    }
    bindIslandBuffers(state);
    if (state.deviceSequence == DeviceSequence::fused) prepareFusedBreeding(state);
    state.global_work_size[0] = std::size_t{params.populationSize} * params.dimension;
    state.global_work_size[1] = 0;
    state.global_work_size[2] = 0;
    checkCl(state.device, clFinish(state.device.command_queue), "clFinish");
}

namespace {

// The host engine's line stands where a device's platform name would be; one
// write, as printPlatformInfo's, so that no other process's output splits it.
void prepareHostEngine(IslandState& state, const GaParameters& params, int rank,
                       std::uint64_t seed) {
    seedRand15(seed);
    drawInitialPopulation(state, params);
    const std::string line = std::string(hostEngineLine) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    if (params.verbose) std::fprintf(stderr, "rank %d: %s\n", rank, hostEngineLine);
}

}  // namespace

bool prepareIsland(IslandState& state, const GaParameters& params, int rank, std::uint64_t seed,
                   const char* kernelFile, const DevicePick* pick) {
    std::printf("Running OpenCL platform code\n");
    allocateHostArrays(state, params);
    if (state.engine == Engine::host) {
        // The options refuse the pair; a caller that sets both gets no island.
        if (state.evaluation == Evaluation::device) {
            std::fprintf(stderr,
                         "rank %d: a user fitness (%s) runs on a device, not on the host "
                         "engine\n",
                         rank, params.fitnessFile.c_str());
            return false;
        }
        prepareHostEngine(state, params, rank, seed);
        return true;
    }
    state.source = loadKernelSource(kernelFile);
    if (!state.source.loaded) return false;
    if (state.evaluation == Evaluation::device &&
        !appendUserFitness(state.source, params.fitnessFile, rank)) {
        freeKernelSource(state.source);
        return false;
    }
    if (state.deviceSequence == DeviceSequence::fused && !appendFusedKernel(state.source, rank)) {
        freeKernelSource(state.source);
        return false;
    }
    seedRand15(seed);
    drawInitialPopulation(state, params);
    openIslandDevice(state, params, rank, pick);
    if (!state.device.failed && state.evaluation == Evaluation::device) {
        evaluateInitialPopulationOnDevice(state, params);
    }
    return !state.device.failed;
}

void awaitStart(const GaParameters& params, float firstValue) {
    sendValue(params.serverRank, TAG_START, firstValue);
    while (!hasMessage(params.serverRank, TAG_START)) {
    }
}
