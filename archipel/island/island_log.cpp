/*
 * Keeps the island's record and history rows while it runs and sends them to the server.
 * startIslandLog comes first, as it sets the server's rank and what is kept; noteGeneration then
 * adds each generation's counts and best. closeIslandLog fills in the final values and may add a
 * last row, so it comes before sendIslandLog, which empties the pending rows and sends the report.
 */
#include "archipel/island/island_log.h"

#include <unistd.h>

#include <climits>

#include "archipel/island/host_engine.h"
#include "archipel/messaging/island_report.h"
#include "common/cl_device_names.h"
#include "common/wall_clock.h"

namespace {

// Rows enter historyRows only when sent, so the count is complete once the pending ones are
// flushed.
void sendPendingRows(IslandLog& log) {
    if (log.pendingRows.empty()) return;
    sendHistoryBatch(log.pendingRows, log.server);
    log.record.historyRows += static_cast<std::uint32_t>(log.pendingRows.size());
    log.pendingRows.clear();
}

// The row starts from the counts gathered since the previous one: with a row every 10 generations,
// row 20 carries the exchanges of 11 to 20. The mean comes from lastMean, which the caller must
// have brought up to date.
void recordRow(IslandLog& log, std::uint32_t generation, double best) {
    HistoryRow row = log.sinceLastRow;
    row.generation = generation;
    row.best = best;
    row.mean = log.lastMean;
    row.exact = log.exactValues;
    log.pendingRows.push_back(row);
    log.sinceLastRow = HistoryRow{};
    log.lastRowGeneration = generation;
    if (log.pendingRows.size() >= historyBatchRows) sendPendingRows(log);
}

// Adds to the run's totals and also to the next row's counts, which recordRow resets.
void countExchange(IslandLog& log, const ExchangeOutcome& exchange) {
    IslandRecord& r = log.record;
    r.chromosomesSent += exchange.emigrated;
    r.requestsSent += exchange.requested;
    r.migrantsReceived += exchange.migrantsReceived;
    r.migrantsTaken += exchange.migrantsTaken;
    log.sinceLastRow.emigrated += exchange.emigrated;
    log.sinceLastRow.migrantsTaken += exchange.migrantsTaken;
}

void sendProgressWhenDue(IslandLog& log, std::uint32_t generation, float best) {
    const std::int64_t now = monotonicMilliseconds();
    // Measured from the last message sent, so a generation longer than several intervals yields
    // one message, not a burst.
    if (now - log.lastProgressMilliseconds < progressIntervalMilliseconds) return;
    sendProgress(IslandProgress{generation, best}, log.server);
    ++log.record.progressSent;
    log.lastProgressMilliseconds = now;
}

std::string thisHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte less than the array is offered, so the zeroed last byte still ends a name that was
    // cut short. A failure gives an empty name.
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace

// Sets fields one by one instead of replacing the record, which keeps the device noted earlier.
// firstValue becomes the best that later generations must beat.
void startIslandLog(IslandLog& log, const GaParameters& params, int rank, std::uint64_t seed,
                    float firstValue, std::int64_t startedMilliseconds) {
    log.record.rank = rank;
    log.record.seed = seed;
    log.record.finalFitness = firstValue;
    log.keepHistory = !params.records.historyFile.empty();
    log.sendProgress = params.records.progress != ProgressMode::off;
    log.historyEvery = params.records.historyEvery;
    log.populationSize = params.populationSize;
    if (!params.records.resultsFile.empty()) log.record.hostName = thisHostName();
    log.server = params.serverRank;
    log.exactValues = jobHasRealRows(params);
    log.lastProgressMilliseconds = startedMilliseconds;
}

void noteDevice(IslandLog& log, const GaParameters& params, const ClDevice& device) {
    log.record.platformIndex = device.platformIndex;
    log.record.deviceIndex = device.deviceIndex;
    if (params.records.resultsFile.empty()) return;
    const ClDeviceNames names = queryDeviceNames(device);
    log.record.platformName = names.platform;
    log.record.deviceName = names.device;
}

void noteHostEngine(IslandLog& log, const GaParameters& params) {
    log.record.platformIndex = 0;
    log.record.deviceIndex = 0;
    if (params.records.resultsFile.empty()) return;
    log.record.platformName = hostEnginePlatformName;
    log.record.deviceName = hostEngineDeviceName;
}

// finalFitness holds the best so far while the island runs.
void noteGeneration(IslandLog& log, const Strategy& strategy, const ExchangeOutcome& exchange,
                    std::uint32_t generation) {
    // Counted before any row is recorded, so this generation's exchange falls in its own row.
    countExchange(log, exchange);
    log.record.generationsRun = generation;
    const float best = strategy.sentValue();
    // Lower is better, and a tie keeps the earlier generation as generationOfBest.
    if (best < log.record.finalFitness) {
        log.record.finalFitness = best;
        log.record.generationOfBest = generation;
    }
    if (log.keepHistory) {
        // Taken even when no row is due, because closeIslandLog may record a row for this
        // generation later.
        log.lastMean = strategy.meanValue();
        // historyEvery must not be 0 here, as it is the divisor.
        if (generation % log.historyEvery == 0) {
            recordRow(log, generation, strategy.bestValue());
        }
    }
    if (log.sendProgress) sendProgressWhenDue(log, generation, best);
}

void noteStop(IslandLog& log, StopReason reason) {
    log.record.stoppedBy = reason;
}

void closeIslandLog(IslandLog& log, const Strategy& strategy, std::int64_t runMilliseconds) {
    IslandRecord& r = log.record;
    r.finalFitness = strategy.sentValue();
    const auto words = strategy.emigrantWords();
    r.bestGenes.assign(words.begin(), words.end());
    r.runMilliseconds = runMilliseconds;
    r.evaluations = strategy.evaluationsMade(r.generationsRun, r.migrantsReceived);
    // With a row every 10 generations, a run of 25 gets an extra row for 25 holding the counts of
    // 21 to 25; a run of 20 gets none, nor does one that completed no generation.
    if (log.keepHistory && r.generationsRun > 0 && log.lastRowGeneration != r.generationsRun) {
        recordRow(log, r.generationsRun, strategy.bestValue());
    }
}

void sendIslandLog(IslandLog& log) {
    // Goes before the report, whose historyRows must include these rows.
    sendPendingRows(log);
    sendIslandReport(log.record, log.server);
}
