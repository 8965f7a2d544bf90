#include "archipel/island/island.h"

#include <cstdio>
#include <ctime>

#include "archipel/island/breeder_choice.h"
#include "archipel/island/device_island.h"
#include "archipel/island/ga_strategy.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/grid_row_strategy.h"
#include "archipel/island/island_checkpoint.h"
#include "archipel/island/island_log.h"
#include "archipel/island/island_setup.h"
#include "archipel/island/island_snapshot.h"
#include "archipel/island/kernel_guard.h"
#include "archipel/island/real_island.h"
#include "archipel/messaging/job_stop.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/objective/user_objective.h"
#include "common/mpi_frame.h"
#include "common/stop_signal.h"
#include "common/wall_clock.h"

namespace {

// Puts the island back where the checkpoint took it, or stops the job: the
// server checked the file whole, so a state that does not fit is a fault.
IslandPosition resumeIsland(IslandState& state, const GaParameters& params, int rank,
                            IslandLog* log, const std::vector<std::uint8_t>& resumeState) {
    IslandPosition position;
    std::string error;
    if (!restoreIsland(state, params, position, log, resumeState.data(), resumeState.size(),
                       error)) {
        std::fprintf(stderr, "archipel rank %d: --resume '%s': the island's state: %s\n", rank,
                     params.checkpoints.resumeFile.c_str(), error.c_str());
        // Status 2 marks a resume that failed; set-up and generation failures below abort with 1.
        abortJob(2);
    }
    // The stopping rule that ended the run it was taken from is asked again.
    if (log) log->record.stoppedBy = StopReason::generations;
    return position;
}

// The watchdog's last words, from its own thread while the island's is
// stuck in its objective: what the island sends at its end, for the
// generations it completed, then the way out of MPI, so that the server
// writes the records before the job ends.
void endGuardedIsland(const GaParameters& params, const Strategy& strategy, IslandLog* log,
                      IslandStop& stop, std::int64_t startedMilliseconds, StopReason reason) {
    seizeMessageLayer();
    if (reason == StopReason::signal) passOnOwnStop(stop, params.serverRank);
    if (log) {
        noteStop(*log, reason);
        closeIslandLog(*log, strategy, monotonicMilliseconds() - startedMilliseconds);
        sendIslandLog(*log);
    }
    sendValue(params.serverRank, TAG_RESULT, strategy.sentValue());
    flushSends();
    enterShutdown();
    (void)leaveMpiFrame(false);
}

// The GA island: its strategy is the GA over bit genes, whose rows cross as
// doubles in a job with real rows (GridRowStrategy).
int runGaIsland(const GaParameters& params, int rank, float* scratchRow, const char* kernelFile,
                const DevicePick* pick, std::unique_ptr<UserObjective> objective,
                const std::vector<std::uint8_t>* resumeState) {
    IslandState state;
    state.objective = std::move(objective);
    const std::uint64_t seed =
        chooseIslandSeed(params, rank, static_cast<long long>(std::time(nullptr)));
    std::printf("Running OpenCL platform code\n");
    if (!prepareIsland(state, params, rank, seed, kernelFile, pick, stdout)) {
        std::fprintf(stderr, "rank %d: island cannot start; stopping the job\n", rank);
        abortJob(1);
    }
    const bool reporting = islandsReport(params.records);
    IslandLog log;
    if (reporting) {
        if (const DeviceIsland* island = state.breeder->device()) {
            noteDevice(log, params, island->device);
        } else {
            noteHostEngine(log, params);
        }
    }
    awaitStart(params, state.firstValue);

    const std::int64_t startedMicroseconds = monotonicMicroseconds();
    const std::int64_t started = startedMicroseconds / 1000;  // monotonicMilliseconds's reading
    std::printf("Start\n");
    if (reporting) startIslandLog(log, params, rank, seed, state.firstValue, started);
    IslandLog* const kept = reporting ? &log : nullptr;
    IslandStop stop;
    stop.passesWord = params.passStopWord;
    const bool checkpointed = !params.checkpoints.file.empty();
    IslandCheckpoints checkpoints;
    GaStrategy ga(state, params, scratchRow);
    GridRowStrategy gridRows(ga, state, params);
    Strategy& strategy = jobHasRealRows(params) ? static_cast<Strategy&>(gridRows) : ga;
    GenerationBoundaries boundaries;
    if (checkpointed || resumeState) {
        boundaries.start = resumeState ? resumeIsland(state, params, rank, kept, *resumeState)
                                       : firstPosition(params);
    }
    if (checkpointed) {
        checkpoints = makeIslandCheckpoints(
            strategy,
            [&state, &params, kept](const IslandPosition& position) {
                return captureIsland(state, params, position, kept);
            },
            params, kept, stop, started);
        boundaries.atBoundary = [&checkpoints](const IslandPosition& position) {
            atCheckpointBoundary(checkpoints, position);
        };
    }
    // A guard or a stop signal that ends the island mid-generation keeps its
    // records; a checkpointed run's state of a generation cut short is not
    // one to resume from, so it ends as before (the guard without records,
    // the stop at the generation's end).
    if (state.watchdog && !checkpointed) {
        state.watchdog->setLastWords([&params, &strategy, kept, &stop, started](StopReason reason) {
            endGuardedIsland(params, strategy, kept, stop, started, reason);
        });
    }
    const StrategyRun run{rank,
                          startedMicroseconds,
                          kept,
                          &stop,
                          checkpointed || resumeState ? &boundaries : nullptr,
                          state.watchdog.get()};
    const bool ran = runStrategy(strategy, params, run);
    if (state.watchdog) state.watchdog->setLastWords(nullptr);
    if (!ran) abortJob(1);
    if (checkpointed) sendLastState(checkpoints);
    const std::int64_t runMilliseconds = monotonicMilliseconds() - started;
    printRunTime(runMilliseconds);
    if (reporting) closeIslandLog(log, strategy, runMilliseconds);

    tearDownIsland(state);
    if (reporting) sendIslandLog(log);
    sendValue(params.serverRank, TAG_RESULT, state.firstValue);
    return stop.asked ? stoppedBySignalStatus : 0;
}

}  // namespace

int runIsland(const GaParameters& params, int rank, float* scratchRow, const char* kernelFile,
              const DevicePick* pick, std::unique_ptr<UserObjective> objective,
              const std::vector<std::uint8_t>* resumeState) {
    GaParameters own = islandParameters(params, rank);
    if (runsRealStrategy(own)) {
        return runRealIsland(own, rank, pick, std::move(objective), resumeState);
    }
    own.engine = islandEngine(own);
    return runGaIsland(own, rank, scratchRow, kernelFile, pick, std::move(objective), resumeState);
}
