#include "archipel/island/real_island.h"

#include <cstdio>
#include <ctime>

#include "archipel/island/generation_loop.h"
#include "archipel/island/island_log.h"
#include "archipel/island/island_setup.h"
#include "archipel/island/real_strategy.h"
#include "archipel/messaging/job_stop.h"
#include "archipel/messaging/message_layer.h"
#include "common/stop_signal.h"
#include "common/wall_clock.h"

int runRealIsland(const GaParameters& params, int rank, std::unique_ptr<UserObjective> objective) {
    const std::uint64_t seed =
        chooseIslandSeed(params, rank, static_cast<long long>(std::time(nullptr)));
    if (params.verbose && !params.seed) {
        std::fprintf(stderr, "rank %d: seed %llu (from the calendar time)\n", rank,
                     static_cast<unsigned long long>(seed));
    }
    std::printf("Running OpenCL platform code\n");
    const RealSearchSetup setup = realSearchSetupOf(params, seed);
    RealStrategy strategy(makeRealSearch(params, setup),
                          makeRealEvaluation(params, objective.get()), setup.domain, rank);
    strategy.start();
    const bool reporting = islandsReport(params.records);
    IslandLog log;
    if (reporting) noteHostEngine(log, params);
    awaitStart(params, strategy.sentValue());

    const std::int64_t startedMicroseconds = monotonicMicroseconds();
    const std::int64_t started = startedMicroseconds / 1000;
    std::printf("Start\n");
    if (reporting) startIslandLog(log, params, rank, seed, strategy.sentValue(), started);
    IslandStop stop;
    stop.passesWord = params.passStopWord;
    const StrategyRun run{rank,   startedMicroseconds, reporting ? &log : nullptr, &stop, nullptr,
                          nullptr};
    (void)runStrategy(strategy, params, run);
    const std::int64_t runMilliseconds = monotonicMilliseconds() - started;
    printRunTime(runMilliseconds);
    if (reporting) {
        closeIslandLog(log, strategy, runMilliseconds);
        log.record.exactValue = strategy.bestValue();
        sendIslandLog(log);
    }
    sendValue(params.serverRank, TAG_RESULT, strategy.sentValue());
    return stop.asked ? stoppedBySignalStatus : 0;
}
