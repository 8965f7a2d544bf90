#include "archipel/island/generation_loop.h"

#include <cstdio>

#include "archipel/ga/rand15.h"
#include "archipel/ga/selection.h"
#include "archipel/messaging/message_layer.h"

namespace {

void writeNonBlocking(ClDevice& device, cl_mem buffer, std::size_t bytes, const void* data) {
    checkCl(device,
            clEnqueueWriteBuffer(device.command_queue, buffer, CL_FALSE, 0, bytes, data, 0, nullptr,
                                 nullptr),
            "clEnqueueWriteBuffer");
}

void launch(IslandState& s, IslandKernel kernel) {
    checkCl(s.device,
            clEnqueueNDRangeKernel(s.device.command_queue, s.program.kernels[kernel], 1, nullptr,
                                   s.global_work_size, nullptr, 0, nullptr, nullptr),
            "clEnqueueNDRangeKernel");
}

void readBack(ClDevice& device, cl_mem buffer, cl_bool blocking, std::size_t bytes, void* data) {
    checkCl(device,
            clEnqueueReadBuffer(device.command_queue, buffer, blocking, 0, bytes, data, 0, nullptr,
                                nullptr),
            "clEnqueueReadBuffer");
}

// Emigration, request and migrant intake of one generation.
void exchangeWithServer(IslandState& s, const GaParameters& params, int rank, float* scratchRow,
                        MigrationDue due) {
    if (due.emigrate)
        sendGenes(s.firstParent.data(), params.dimension, params.serverRank, TAG_GENES);
    if (due.request) sendValue(params.serverRank, TAG_REQUEST, s.firstValue);
    takePendingMigrant(s, params, rank, scratchRow);
}

bool selectFromPopulation(IslandState& s, const GaParameters& params) {
    evaluatePopulation(s, params);
    return selectParents(s.fitness.data(), s.chromosomes.data(), s.firstParent.data(),
                         s.secondParent.data(), s.firstValue, s.secondValue, params.populationSize,
                         params.dimension);
}

void reportDeviceFailure(int rank) {
    std::fprintf(stderr, "rank %d: island stops: its OpenCL device failed (see above)\n", rank);
}

}  // namespace

Countdowns startCountdowns(const GaParameters& params) {
    return Countdowns{params.migrationPeriod, params.stagnationLimit};
}

MigrationDue advanceCountdowns(Countdowns& c, bool improved, const GaParameters& params) {
    --c.stagnation;
    --c.migration;
    if (improved) c.stagnation = params.stagnationLimit;
    MigrationDue due;
    if (c.migration <= 0) {
        c.migration = params.migrationPeriod;
        due.emigrate = true;
    }
    if (c.stagnation <= 0) {
        c.stagnation = params.stagnationLimit;
        due.request = true;
    }
    return due;
}

void evaluatePopulation(IslandState& s, const GaParameters& params) {
    gridFitnessOfRows(s.fitnessTable, s.chromosomes.data(), s.floats.data(), params.populationSize,
                      params.dimension, s.fitness.data());
}

bool takeMigrant(IslandState& s, const std::uint32_t* migrant, float* scratchRow,
                 const GaParameters& params) {
    decodeGenes(migrant, scratchRow, params.dimension, params.min, params.max,
                params.max_int_value);
    const float value = rastriginFitness(scratchRow, params.dimension);
    if (value < s.firstValue) {
        s.firstValue = value;
        copyGenes(migrant, s.firstParent.data(), params.dimension);
        return true;
    }
    if (value < s.secondValue) {
        s.secondValue = value;
        copyGenes(migrant, s.secondParent.data(), params.dimension);
        return true;
    }
    return false;
}

bool takePendingMigrant(IslandState& s, const GaParameters& params, int rank, float* scratchRow) {
    const int migrantTag = TAG_GENES + rank;
    if (!hasMessage(params.serverRank, migrantTag)) return false;
    recvGenes(s.migrant.data(), params.dimension, params.serverRank, migrantTag);
    takeMigrant(s, s.migrant.data(), scratchRow, params);
    return true;
}

void drawRandomValues(IslandState& s, const GaParameters& params) {
    const std::uint32_t genes = params.populationSize * params.dimension;
    const DrawDivisor mutationValues = makeDrawDivisor(params.dimension + 1);
    rand15Pairs(processRandom, s.randomCross.data(), s.randomMutate.data(), genes,
                [&](std::uint32_t draw) { return drawRemainder(draw, mutationValues); });
}

// The writes do not block: the host leaves the parents and random values alone
// until the blocking read at the end has returned, and the queue is in order.
void breedOnDevice(IslandState& s) {
    const std::size_t parentBytes = 4u * s.firstParent.size();
    const std::size_t geneBytes = 4u * s.chromosomes.size();
    writeNonBlocking(s.device, s.d_firstParent, parentBytes, s.firstParent.data());
    writeNonBlocking(s.device, s.d_secondParent, parentBytes, s.secondParent.data());
    writeNonBlocking(s.device, s.d_random_cross, geneBytes, s.randomCross.data());
    writeNonBlocking(s.device, s.d_random_mutate, geneBytes, s.randomMutate.data());
    launch(s, crossoverKernel);
    launch(s, mutationKernel);
    launch(s, calculateFloatsKernel);
    // The genes come back with the decoded values, so that selection copies the
    // rows whose fitness it compares.
    readBack(s.device, s.d_chromosomes, CL_FALSE, geneBytes, s.chromosomes.data());
    readBack(s.device, s.d_memory, CL_TRUE, 4u * s.floats.size(), s.floats.data());
}

bool evolveOneGeneration(IslandState& s, const GaParameters& params) {
    const bool improved = selectFromPopulation(s, params);
    drawRandomValues(s, params);
    breedOnDevice(s);
    return improved;
}

bool runGenerations(IslandState& s, const GaParameters& params, int rank, float* scratchRow) {
    Countdowns countdowns = startCountdowns(params);
    for (std::uint32_t generation = 0; generation < params.generations; ++generation) {
        const bool improved = selectFromPopulation(s, params);
        exchangeWithServer(s, params, rank, scratchRow,
                           advanceCountdowns(countdowns, improved, params));
        drawRandomValues(s, params);
        breedOnDevice(s);
        if (s.device.failed) {
            reportDeviceFailure(rank);
            return false;
        }
    }
    return true;
}

void tearDownIsland(IslandState& s) {
    closeClDevice(
        s.device, s.program,
        {s.d_chromosomes, s.d_memory, s.d_min, s.d_max, s.d_random_cross, s.d_random_mutate,
         s.d_firstParent, s.d_secondParent, s.d_dimension, s.d_max_int_value},
        s.source);
    for (auto* array : {&s.floats, &s.fitness}) std::vector<float>().swap(*array);
    for (auto* array : {&s.chromosomes, &s.randomCross, &s.randomMutate, &s.firstParent,
                        &s.secondParent, &s.migrant}) {
        std::vector<std::uint32_t>().swap(*array);
    }
}

void printRunTime(std::int64_t elapsedMilliseconds) {
    const auto ticks = static_cast<std::int32_t>(elapsedMilliseconds);
    std::printf("\nVrijeme:%f\n\n", static_cast<double>(ticks));
}
