// What an island notes of its own run when the run keeps records of itself
// (islandsReport): its seed and device, its counts of messages, the
// generation of its best, its history rows and progress, sent to the server
// as it goes and in one report at the end (messaging/island_report.h).
#pragma once

#include <cstdint>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/exchange_outcome.h"
#include "archipel/island/island_state.h"
#include "archipel/results/job_record.h"
#include "archipel/strategy/strategy.h"
#include "common/cl_device.h"

struct IslandLog {
    IslandRecord record;
    bool keepHistory = false;   // --history
    bool sendProgress = false;  // --progress
    std::uint32_t historyEvery = 1;
    std::uint32_t populationSize = 0;  // individuals evaluated per generation
    int server = 0;
    std::vector<HistoryRow> pendingRows;  // recorded, not sent yet; fewer than a batch
    HistoryRow sinceLastRow;              // counts since the previous row
    std::uint32_t lastRowGeneration = 0;
    double lastMean = 0.0;
    bool exactValues = false;  // a real-valued strategy's: history rows in full precision
    std::int64_t lastProgressMilliseconds = 0;
};

// The device's indices, and its names when a results file is asked for.
void noteDevice(IslandLog& log, const GaParameters& params, const ClDevice& device);

// The host engine in place of a device: indices 0 and, when a results file
// is asked for, the names hostEnginePlatformName and hostEngineDeviceName.
void noteHostEngine(IslandLog& log, const GaParameters& params);

// Starts the log of island rank running with seed (what noteDevice noted
// stays); firstValue is the best of its initial population,
// startedMilliseconds (monotonic) when its generations start.
void startIslandLog(IslandLog& log, const GaParameters& params, int rank, std::uint64_t seed,
                    float firstValue, std::int64_t startedMilliseconds);

// The generation that has just ended: its exchange, its best and mean, a
// history row when due (and a batch sent when full), a progress message when
// the interval has passed.
void noteGeneration(IslandLog& log, const Strategy& strategy, const ExchangeOutcome& exchange,
                    std::uint32_t generation);

void noteStop(IslandLog& log, StopReason reason);

// After the last generation, before the device is released: the final best
// and its genes, the run time, and a history row for the last generation
// when it was not recorded.
void closeIslandLog(IslandLog& log, const Strategy& strategy, std::int64_t runMilliseconds);

// Sends the rows still pending and the report; call it before the result.
void sendIslandLog(IslandLog& log);
