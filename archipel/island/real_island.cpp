/*
 * Runs one island of a real-valued search from choosing its seed to sending its best value. It
 * opens the device if one is asked for, evaluates the first population, waits for the start,
 * restores a checkpoint if there is one, and hands the strategy to the generation loop. The log,
 * the stop state and the boundary callbacks live in runRealIsland's frame and are shared by
 * pointer or reference with the loop and the checkpoints, so they must stay in place until the
 * last state is sent.
 */
#include "archipel/island/real_island.h"

#include <cstdio>
#include <ctime>

#include "archipel/island/device_real_rows.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_checkpoint.h"
#include "archipel/island/island_log.h"
#include "archipel/island/island_setup.h"
#include "archipel/island/kernel_guard.h"
#include "archipel/island/real_snapshot.h"
#include "archipel/island/real_strategy.h"
#include "archipel/messaging/job_stop.h"
#include "archipel/messaging/message_layer.h"
#include "common/mpi_frame.h"
#include "common/stop_signal.h"
#include "common/wall_clock.h"

namespace {

// Puts the island back where the checkpoint took it, or stops the job: the
// server checked the file whole, so a state that does not fit is a fault.
IslandPosition resumeRealIsland(RealStrategy& strategy, const GaParameters& params, int rank,
                                IslandLog* log, const std::vector<std::uint8_t>& resumeState) {
    IslandPosition position;
    std::string error;
    if (!restoreRealIsland(strategy, params, position, log, resumeState, error)) {
        std::fprintf(stderr, "archipel rank %d: --resume '%s': the island's state: %s\n", rank,
                     params.checkpoints.resumeFile.c_str(), error.c_str());
        // Status 2 is the one for bad input: the resume file is at fault, not the kernel.
        abortJob(2);
    }
    // The stopping rule that ended the run it was taken from is asked again.
    if (log) log->record.stoppedBy = StopReason::generations;
    return position;
}

// The options that put the island on its device, for its messages.
std::string deviceUse(const GaParameters& params) {
    return "--algorithm " + std::string(algorithmName(params.algorithm)) + " --engine device";
}

}  // namespace

int runRealIsland(const GaParameters& params, int rank, const DevicePick* pick,
                  std::unique_ptr<UserObjective> objective,
                  const std::vector<std::uint8_t>* resumeState) {
    const std::uint64_t seed =
        chooseIslandSeed(params, rank, static_cast<long long>(std::time(nullptr)));
    if (params.verbose && !params.seed) {
        std::fprintf(stderr, "rank %d: seed %llu (from the calendar time)\n", rank,
                     static_cast<unsigned long long>(seed));
    }
    std::printf("Running OpenCL platform code\n");
    const RealSearchSetup setup = realSearchSetupOf(params, seed);
    // The strategy's callbacks hold only raw pointers to the device and the objective. Declared
    // before the strategy, the device is destroyed after it; the objective is a parameter and
    // lasts for the whole call.
    std::unique_ptr<DeviceRealRows> device;
    if (params.engine == Engine::device) {
        device = std::make_unique<DeviceRealRows>();
        // An in-process objective evaluates on the host; OpenCL C and the
        // built-in problems on the device.
        DeviceObjective evaluation;
        // With an in-process objective both fields stay unset and the device is opened without
        // anything to evaluate. Otherwise a fitness file is passed by its path, and the built-in
        // problem is set only when that path is empty.
        if (!objective) {
            evaluation.fitnessPath = params.fitnessFile;
            if (params.fitnessFile.empty()) evaluation.problem = &problemOf(params);
        }
        if (!device->open(rank, pick, setup.domain, evaluation, deviceUse(params))) {
            std::fprintf(stderr, "rank %d: island cannot start; stopping the job\n", rank);
            abortJob(1);
        }
    }
    RealStrategy strategy(makeRealSearch(params, setup, device.get()),
                          makeRealEvaluation(params, objective.get(), device.get()), setup.domain,
                          rank);
    // From here on the driver runs the user's kernel: a crash in it is told
    // apart from one of the island's own.
    if (device && !params.fitnessFile.empty() && !objective) {
        noteDriverCrashes(params.fitnessFile, rank);
    }
    const std::unique_ptr<GenerationWatchdog> watchdog = watchUserFitness(params, rank);
    if (watchdog) watchdog->generationStarts();
    strategy.start();
    // The first evaluation is watched like a generation. The deadline has to be lifted before
    // awaitStart, or the wait for the server would count against it and could end a healthy
    // island.
    if (watchdog) watchdog->idle();
    const bool reporting = islandsReport(params.records);
    IslandLog log;
    if (reporting) {
        if (device) {
            noteDevice(log, params, device->device());
        } else {
            noteHostEngine(log, params);
        }
    }
    // A resumed island also gets here with a freshly evaluated population: its saved state is
    // restored only after the handshake, so the value passed here is not the checkpoint's.
    awaitStart(params, strategy.sentValue());

    const std::int64_t startedMicroseconds = monotonicMicroseconds();
    // Both start times come from one reading, so the log, the checkpoints and the loop share an
    // origin: 1234567 microseconds give 1234 milliseconds.
    const std::int64_t started = startedMicroseconds / 1000;
    std::printf("Start\n");
    if (reporting) startIslandLog(log, params, rank, seed, strategy.sentValue(), started);
    // Null when the islands do not report; the resume, the captures and the loop all take this
    // pointer, so none of them needs the reporting flag.
    IslandLog* const kept = reporting ? &log : nullptr;
    IslandStop stop;
    stop.passesWord = params.passStopWord;
    const bool checkpointed = !params.checkpoints.file.empty();
    IslandCheckpoints checkpoints;
    GenerationBoundaries boundaries;
    // The log must be started by now, because the restore reads the saved log into a copy of it
    // and then replaces it.
    boundaries.start = resumeState ? resumeRealIsland(strategy, params, rank, kept, *resumeState)
                                   : firstPosition(params);
    if (checkpointed) {
        checkpoints = makeIslandCheckpoints(
            strategy,
            [&strategy, &params, kept](const IslandPosition& position) {
                return captureRealIsland(strategy, params, position, kept);
            },
            params, kept, stop, started);
        boundaries.atBoundary = [&checkpoints](const IslandPosition& position) {
            atCheckpointBoundary(checkpoints, position);
        };
    }
    const StrategyRun run{rank, startedMicroseconds, kept, &stop, &boundaries, watchdog.get()};
    (void)runStrategy(strategy, params, run);
    if (checkpointed) sendLastState(checkpoints);
    const std::int64_t runMilliseconds = monotonicMilliseconds() - started;
    printRunTime(runMilliseconds);
    if (reporting) {
        closeIslandLog(log, strategy, runMilliseconds);
        log.record.exactValue = strategy.bestValue();
        sendIslandLog(log);
    }
    sendValue(params.serverRank, TAG_RESULT, strategy.sentValue());
    // The result is sent after a stop signal too; only the exit status tells the two endings
    // apart.
    return stop.asked ? stoppedBySignalStatus : 0;
}
