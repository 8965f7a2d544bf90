#include "archipel/island/generation_loop.h"

#include <cstdio>

#include "archipel/ga/gene_draws.h"
#include "archipel/ga/rand15.h"
#include "archipel/ga/selection.h"
#include "archipel/island/fused_breeding.h"
#include "archipel/island/host_engine.h"
#include "archipel/island/island_buffers.h"
#include "archipel/island/island_log.h"
#include "archipel/island/user_fitness.h"
#include "archipel/messaging/job_stop.h"
#include "archipel/messaging/message_layer.h"
#include "common/wall_clock.h"

namespace {

void launch(IslandState& state, IslandKernel kernel) {
    checkCl(state.device,
            clEnqueueNDRangeKernel(state.device.command_queue, state.program.kernels[kernel], 1,
                                   nullptr, state.global_work_size, nullptr, 0, nullptr, nullptr),
            "clEnqueueNDRangeKernel");
}

void readBack(ClDevice& device, cl_mem buffer, cl_bool blocking, std::size_t bytes, void* data) {
    checkCl(device,
            clEnqueueReadBuffer(device.command_queue, buffer, blocking, 0, bytes, data, 0, nullptr,
                                nullptr),
            "clEnqueueReadBuffer");
}

// Emigration, request and migrant intake of one generation.
void exchangeWithServer(IslandState& state, const GaParameters& params, ServerLink& link,
                        MigrationDue due) {
    if (due.emigrate) {
        sendGenes(state.firstParent.data(), params.dimension, params.serverRank, TAG_GENES);
        if (state.evaluation == Evaluation::device) {
            sendValue(params.serverRank, TAG_FITNESS, state.firstValue);
        }
    }
    if (due.request) sendValue(params.serverRank, TAG_REQUEST, state.firstValue);
    link.lastExchange = takePendingMigrants(state, params, link.rank, link.scratchRow);
    link.lastExchange.emigrated = due.emigrate;
    link.lastExchange.requested = due.request;
}

// A user fitness was evaluated on the device with the breeding, and the host
// engine evaluates as it breeds.
bool selectFromPopulation(IslandState& state, const GaParameters& params) {
    if (state.evaluation == Evaluation::host && !takeBredFitness(state)) {
        evaluatePopulation(state, params);
    }
    return selectParents(state.fitness.data(), state.chromosomes.data(), state.firstParent.data(),
                         state.secondParent.data(), state.firstValue, state.secondValue,
                         params.populationSize, params.dimension);
}

void reportDeviceFailure(int rank) {
    std::fprintf(stderr, "rank %d: island stops: its OpenCL device failed (see above)\n", rank);
}

}  // namespace

Countdowns startCountdowns(const GaParameters& params) {
    return Countdowns{params.migrationPeriod, params.stagnationLimit};
}

// A period or limit of 0 turns its countdown off: it never falls due.
MigrationDue advanceCountdowns(Countdowns& countdowns, bool improved, const GaParameters& params) {
    MigrationDue due;
    if (params.stagnationLimit > 0) {
        --countdowns.stagnation;
        if (improved) countdowns.stagnation = params.stagnationLimit;
        if (countdowns.stagnation <= 0) {
            countdowns.stagnation = params.stagnationLimit;
            due.request = true;
        }
    }
    if (params.migrationPeriod > 0 && --countdowns.migration <= 0) {
        countdowns.migration = params.migrationPeriod;
        due.emigrate = true;
    }
    return due;
}

void evaluatePopulation(IslandState& state, const GaParameters& params) {
    evaluateRows(state.evaluator, state.chromosomes.data(), state.floats.data(),
                 params.populationSize, params.dimension, state.fitness.data());
}

bool takeMigrant(IslandState& state, const Gene* migrant, float* scratchRow,
                 const GaParameters& params) {
    decodeGenes(migrant, scratchRow, params.dimension, params.min, params.max,
                params.max_int_value);
    const float value = state.evaluation == Evaluation::host
                            ? chromosomeFitness(params, scratchRow)
                            : deviceRowFitness(state, scratchRow, params.dimension);
    if (value < state.firstValue) {
        state.firstValue = value;
        copyGenes(migrant, state.firstParent.data(), params.dimension);
        return true;
    }
    if (value < state.secondValue) {
        state.secondValue = value;
        copyGenes(migrant, state.secondParent.data(), params.dimension);
        return true;
    }
    return false;
}

bool takePendingMigrant(IslandState& state, const GaParameters& params, int rank,
                        float* scratchRow) {
    return receivePendingMigrant(state, params, rank, scratchRow).migrantsReceived > 0;
}

ExchangeOutcome receivePendingMigrant(IslandState& state, const GaParameters& params, int rank,
                                      float* scratchRow) {
    ExchangeOutcome outcome;
    const int migrantTag = TAG_GENES + rank;
    if (!hasMessage(params.serverRank, migrantTag)) return outcome;
    recvGenes(state.migrant.data(), params.dimension, params.serverRank, migrantTag);
    outcome.migrantsReceived = 1;
    outcome.migrantsTaken = takeMigrant(state, state.migrant.data(), scratchRow, params) ? 1 : 0;
    return outcome;
}

ExchangeOutcome takePendingMigrants(IslandState& state, const GaParameters& params, int rank,
                                    float* scratchRow) {
    ExchangeOutcome total;
    while (total.migrantsReceived < params.migration.intake) {
        const ExchangeOutcome one = receivePendingMigrant(state, params, rank, scratchRow);
        if (one.migrantsReceived == 0) break;
        total.migrantsReceived += one.migrantsReceived;
        total.migrantsTaken += one.migrantsTaken;
    }
    return total;
}

void drawRandomValues(IslandState& state, const GaParameters& params) {
    const std::uint32_t genes = params.populationSize * params.dimension;
    const DrawDivisor mutationValues = makeDrawDivisor(params.dimension + 1);
    rand15PairsWithRemainder(processRandom, state.randomCross.data(), state.randomMutate.data(),
                             genes, mutationValues);
    drawMaskHighBits(processRandom, state.randomCross.data(), genes, params.geneBits);
}

namespace {

// The writes do not block: the host leaves the parents and random values alone
// until the blocking read at the end has returned, and the queue is in order.
void enqueueStandardBreeding(IslandState& state) {
    ClDevice& device = state.device;
    const auto& buffers = state.buffers;
    writeNonBlocking(device, buffers[firstParentBuffer], bytesOf(state.firstParent),
                     state.firstParent.data());
    writeNonBlocking(device, buffers[secondParentBuffer], bytesOf(state.secondParent),
                     state.secondParent.data());
    writeNonBlocking(device, buffers[randomCrossBuffer], bytesOf(state.randomCross),
                     state.randomCross.data());
    writeNonBlocking(device, buffers[randomMutateBuffer], bytesOf(state.randomMutate),
                     state.randomMutate.data());
    launch(state, crossoverKernel);
    launch(state, mutationKernel);
    launch(state, calculateFloatsKernel);
}

}  // namespace

void breedOnDevice(IslandState& state) {
    ClDevice& device = state.device;
    const auto& buffers = state.buffers;
    if (state.deviceSequence == DeviceSequence::fused) {
        enqueueFusedBreeding(state);
    } else {
        enqueueStandardBreeding(state);
    }
    if (state.evaluation == Evaluation::device) {
        launchFitness(state, static_cast<std::uint32_t>(state.fitness.size()));
    }
    // The genes come back with the decoded values (or the fitness), so that
    // selection copies the rows whose fitness it compares.
    readBack(device, buffers[chromosomesBuffer], CL_FALSE, bytesOf(state.chromosomes),
             state.chromosomes.data());
    if (state.evaluation == Evaluation::device) {
        readBack(device, buffers[fitnessBuffer], CL_TRUE, bytesOf(state.fitness),
                 state.fitness.data());
        countNaNAsWorst(state.fitness.data(), state.fitness.size());
        return;
    }
    readBack(device, buffers[memoryBuffer], CL_TRUE, bytesOf(state.floats), state.floats.data());
}

bool evolveOneGeneration(IslandState& state, const GaParameters& params, ServerLink* link) {
    const bool improved = selectFromPopulation(state, params);
    if (link) {
        exchangeWithServer(state, params, *link,
                           advanceCountdowns(link->countdowns, improved, params));
    }
    if (state.engine == Engine::host) {
        drawHostRandomWords(state, params);
    } else if (state.deviceSequence == DeviceSequence::fused) {
        drawRandomWords(state, params);
    } else {
        drawRandomValues(state, params);
    }
    if (state.engine == Engine::host) {
        breedOnHost(state, params);
    } else {
        breedOnDevice(state);
    }
    return improved;
}

std::optional<StopReason> stoppingRule(const IslandState& state, const GaParameters& params,
                                       std::int64_t startedMilliseconds) {
    if (params.target && state.firstValue <= *params.target) return StopReason::target;
    if (params.timeLimitSeconds) {
        const auto elapsedSeconds =
            static_cast<double>(monotonicMilliseconds() - startedMilliseconds) / 1000.0;
        if (elapsedSeconds >= *params.timeLimitSeconds) return StopReason::timeLimit;
    }
    return std::nullopt;
}

bool stoppingRuleMet(const IslandState& state, const GaParameters& params,
                     std::int64_t startedMilliseconds) {
    return stoppingRule(state, params, startedMilliseconds).has_value();
}

bool runGenerations(IslandState& state, const GaParameters& params, int rank, float* scratchRow,
                    std::int64_t startedMilliseconds, IslandLog* log, IslandStop* stop) {
    ServerLink link{rank, scratchRow, startCountdowns(params), {}};
    std::uint64_t migrantsReceived = 0;
    for (std::uint32_t generation = 0; generation < params.generations; ++generation) {
        std::optional<StopReason> rule = stoppingRule(state, params, startedMilliseconds);
        if (!rule && params.evaluations &&
            evaluationsMade(params.populationSize, generation, migrantsReceived) >=
                *params.evaluations) {
            rule = StopReason::evaluations;
        }
        if (!rule && stop && islandStopAsked(*stop, params.serverRank)) rule = StopReason::signal;
        if (rule) {
            if (log) noteStop(*log, *rule);
            break;
        }
        evolveOneGeneration(state, params, &link);
        migrantsReceived += link.lastExchange.migrantsReceived;
        if (state.device.failed) {
            reportDeviceFailure(rank);
            return false;
        }
        if (log) noteGeneration(*log, state, params, link.lastExchange, generation + 1);
    }
    return true;
}

void tearDownIsland(IslandState& state) {
    // The host engine opened no device: nothing to release, no OpenCL call.
    if (state.engine == Engine::device) {
        closeClDevice(state.device, state.program, islandBufferHandlesToRelease(state),
                      state.source);
    } else {
        freeKernelSource(state.source);
    }
    for (auto* array : {&state.floats, &state.fitness, &state.hostEngine.decodedGenes,
                        &state.hostEngine.bredFitness}) {
        std::vector<float>().swap(*array);
    }
    for (auto* array : {&state.randomCross, &state.randomMutate, &state.fused.words,
                        &state.hostEngine.randomWords, &state.hostEngine.triggered}) {
        std::vector<std::uint32_t>().swap(*array);
    }
    for (auto* array : {&state.chromosomes, &state.firstParent, &state.secondParent, &state.migrant,
                        &state.hostEngine.firstTiled, &state.hostEngine.secondTiled,
                        &state.hostEngine.triggeredGenes}) {
        std::vector<Gene>().swap(*array);
    }
}

void printRunTime(std::int64_t elapsedMilliseconds) {
    const auto ticks = static_cast<std::int32_t>(elapsedMilliseconds);
    std::printf("\nVrijeme:%f\n\n", static_cast<double>(ticks));
}
