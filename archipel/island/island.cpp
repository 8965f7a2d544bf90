#include "archipel/island/island.h"

#include <cstdio>
#include <ctime>

#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "archipel/messaging/message_layer.h"
#include "common/mpi_frame.h"
#include "common/wall_clock.h"

void runIsland(const GaParameters& params, int rank, float* scratchRow, const char* kernelFile,
               const DevicePick* pick) {
    IslandState state;
    const std::uint64_t seed =
        chooseIslandSeed(params, rank, static_cast<long long>(std::time(nullptr)));
    if (params.verbose && !params.seed) {
        std::fprintf(stderr, "rank %d: seed %llu (from the calendar time)\n", rank,
                     static_cast<unsigned long long>(seed));
    }
    if (!prepareIsland(state, params, rank, seed, kernelFile, pick)) {
        std::fprintf(stderr, "rank %d: island cannot start; stopping the job\n", rank);
        abortJob(1);
    }
    awaitStart(params, state.firstValue);

    const std::int64_t started = monotonicMilliseconds();
    std::printf("Start\n");
    if (!runGenerations(state, params, rank, scratchRow, started)) abortJob(1);
    printRunTime(monotonicMilliseconds() - started);

    tearDownIsland(state);
    sendValue(params.serverRank, TAG_RESULT, state.firstValue);
}
