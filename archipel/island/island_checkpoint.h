// An island's share of checkpoints and resumes (--checkpoint, --resume): at
// each generation boundary it takes the server's checkpoint ask and, where
// the ask says, sends its state (island_snapshot.h) with its report so far;
// after its last generation it sends its last state. The server's side and
// the timing of the synchronous schedule are checkpoint_collection.h's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/island_position.h"
#include "archipel/island/island_state.h"
#include "archipel/messaging/checkpoint_exchange.h"
#include "archipel/messaging/job_stop.h"
#include "archipel/strategy/strategy.h"

struct IslandLog;

// The island's whole state at a boundary as bytes: its snapshot
// (island_snapshot.h for the GA, real_snapshot.h for a real-valued strategy).
using CaptureAtBoundary = std::function<std::vector<std::uint8_t>(const IslandPosition&)>;

struct IslandCheckpoints {
    const Strategy* strategy = nullptr;
    CaptureAtBoundary capture;
    const GaParameters* params = nullptr;
    IslandLog* log = nullptr;  // null when the run keeps no records
    IslandStop* stop = nullptr;
    int size = 0;            // processes in the job: the checkpoint tags
    bool stopTimed = false;  // the server times a graceful stop (the synchronous schedule)
    std::int64_t startedMilliseconds = 0;  // monotonic, when this job's generations started
    std::optional<CheckpointAsk> pending;  // taken, not answered yet
    IslandPosition last;                   // the boundary the loop stood at last
};

// For an island of a job with --checkpoint; stop is the one its loop asks.
// strategy and capture stay the island's for the run.
IslandCheckpoints makeIslandCheckpoints(const Strategy& strategy, CaptureAtBoundary capture,
                                        const GaParameters& params, IslandLog* log,
                                        IslandStop& stop, std::int64_t startedMilliseconds);

// runGenerations's call at a boundary: takes asks, answers the one due here
// and, when it says so, has the loop stop here (stop->asked) as for a signal.
void atCheckpointBoundary(IslandCheckpoints& checkpoints, const IslandPosition& position);

// After the last generation, before the island's report and result.
void sendLastState(IslandCheckpoints& checkpoints);

// The island's report words of its run so far at position, for a
// checkpoint's results file; none without a log.
std::vector<std::uint32_t> reportSoFar(const IslandCheckpoints& checkpoints,
                                       const IslandPosition& position);
