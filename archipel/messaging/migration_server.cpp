#include "archipel/messaging/migration_server.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/rand15.h"
#include "archipel/messaging/island_report.h"
#include "archipel/messaging/job_stop.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/messaging/migration_rounds.h"
#include "archipel/messaging/migration_table.h"
#include "archipel/messaging/progress_board.h"
#include "common/launch_check.h"
#include "common/wall_clock.h"

// The server polls without pause: every wait is a sweep over the islands in
// rank order, with a probe per island and message kind, repeated until the
// phase is over. A message is received only after its probe has seen it.
namespace {

constexpr float startMessageValue = 0.0f;  // nobody reads it

// What the server gathers beyond the migration table when the run keeps
// records of itself; untouched otherwise, so that a plain run takes exactly
// the messages it always has.
struct ServerRecords {
    bool active = false;         // the islands send reports (islandsReport)
    bool printProgress = false;  // the progress line is wanted
    ProgressBoard board;
    std::vector<std::uint32_t> progressTaken;  // entry r: island r's progress messages received
    std::vector<std::uint32_t> historyTaken;   // entry r: island r's history rows received
    HistoryFile* history = nullptr;            // where the rows go as they arrive
    JobRecord job;
};

ServerRecords makeServerRecords(int size, const GaParameters& params, HistoryFile& history) {
    ServerRecords records;
    records.history = &history;
    records.active = islandsReport(params.records);
    records.printProgress = records.active && progressWanted(params.records.progress);
    records.board = makeProgressBoard(size, params.generations);
    records.progressTaken.assign(static_cast<std::size_t>(size), 0);
    records.historyTaken.assign(static_cast<std::size_t>(size), 0);
    records.job.processes = size;
    return records;
}

void takeProgress(ServerRecords& records, int island) {
    while (hasMessage(island, TAG_PROGRESS)) {
        noteProgress(records.board, island, recvProgress(island));
        ++records.progressTaken[island];
    }
}

void takeHistoryBatch(ServerRecords& records, int island) {
    const std::vector<HistoryRow> batch = recvHistoryBatch(island);
    records.historyTaken[island] += static_cast<std::uint32_t>(batch.size());
    addHistoryRows(*records.history, island, batch, monotonicMilliseconds());
}

// Progress and history as they arrive, so that they do not pile up unread.
void takeIslandRecords(ServerRecords& records, int island) {
    if (!records.active) return;
    takeProgress(records, island);
    while (hasMessage(island, TAG_HISTORY)) takeHistoryBatch(records, island);
}

// After the last result: every island's report, then what it sent before it
// and the server has not taken yet, which the report counts.
void collectIslandReports(ServerRecords& records, int size) {
    for (int island = 1; island < size; ++island) {
        IslandRecord report = recvIslandReport(island);
        while (records.progressTaken[island] < report.progressSent) {
            noteProgress(records.board, island, recvProgress(island));
            ++records.progressTaken[island];
        }
        while (records.historyTaken[island] < report.historyRows) takeHistoryBatch(records, island);
        records.job.islands.push_back(std::move(report));
    }
}

// One pass over the islands' ready messages; returns how many it took.
int takeReadyMessages(int size) {
    int taken = 0;
    for (int island = 1; island < size; ++island) {
        if (hasMessage(island, TAG_START)) {
            (void)recvValue(island, TAG_START);
            ++taken;
        }
    }
    return taken;
}

// Counts ready messages, not islands: each island sends exactly one.
void awaitAllIslandsReady(int size) {
    int readyCount = 0;
    do {
        readyCount += takeReadyMessages(size);
    } while (readyCount != size - 1);
}

void startAllIslands(int size) {
    for (int island = 1; island < size; ++island) sendValue(island, TAG_START, startMessageValue);
}

// One pass over the islands' results; returns how many it took.
int takeResults(MigrationTable& table, int size, ServerRecords& records) {
    int taken = 0;
    for (int island = 1; island < size; ++island) {
        if (hasMessage(island, TAG_RESULT)) {
            const float result = recvValue(island, TAG_RESULT);
            recordResult(table, island, result);
            if (records.active) noteFinished(records.board, island, result);
            ++taken;
        }
    }
    return taken;
}

// The value a request carries plays no part: the table and the policy decide.
void answerRequest(const MigrationTable& table, int island, const MigrationPolicy& policy,
                   std::uint64_t& drawCounter) {
    if (!hasMessage(island, TAG_REQUEST)) return;
    (void)recvValue(island, TAG_REQUEST);
    for (const int source : migrantSources(table, island, policy, drawCounter)) {
        sendGenes(islandRow(table, source).data(), table.dimension, island, TAG_GENES + island);
    }
}

// The value an island sends after its chromosome; it is on its way once
// the chromosome is in.
float awaitReportedFitness(int island) {
    while (!hasMessage(island, TAG_FITNESS)) {
    }
    return recvValue(island, TAG_FITNESS);
}

// Returns whether a chromosome was taken.
bool takeChromosome(MigrationTable& table, int island, const GaParameters& params,
                    float* scratchRow, std::vector<Gene>& receivedRow) {
    if (!hasMessage(island, TAG_GENES)) return false;
    recvGenes(receivedRow.data(), params.dimension, island, TAG_GENES);
    recordChromosome(table, island, receivedRow,
                     fitnessOfTakenChromosome(params, island, receivedRow.data(), scratchRow));
    return true;
}

// The random topology's draws follow --seed like the islands' do (the
// server taking rank 0's place in their formula), else the calendar time.
std::uint64_t serverDrawCounter(const GaParameters& params) {
    std::uint64_t counter = params.seed.value_or(static_cast<std::uint64_t>(std::time(nullptr)));
    return splitMix64Next(counter);
}

// Service passes until every island's result is in. The pass that takes the
// last result ends service before its island sweep, whatever else is pending.
void serveIslands(MigrationTable& table, int size, const GaParameters& params, float* scratchRow,
                  ServerRecords& records, ServerStop& stop) {
    std::vector<Gene> receivedRow(params.dimension);
    std::uint64_t drawCounter = serverDrawCounter(params);
    const bool synchronous = params.migration.schedule == MigrationSchedule::synchronous;
    MigrationRounds rounds = makeMigrationRounds(size);
    int resultCount = 0;
    for (;;) {
        resultCount += takeResults(table, size, records);
        if (records.active) {
            const std::int64_t now = monotonicMilliseconds();
            if (records.printProgress) printProgressWhenDue(records.board, now);
            writeHistoryWhenDue(*records.history, now);
        }
        if (resultCount == size - 1) return;
        relayStop(stop, table, size);
        // Within an island's turn the request comes first, so it is judged
        // against the entry the island had before a chromosome taken with it.
        for (int island = 1; island < size; ++island) {
            if (synchronous) {
                if (takeChromosome(table, island, params, scratchRow, receivedRow)) {
                    noteRoundChromosome(rounds, island);
                }
                takeRoundRequest(rounds, island);
            } else {
                answerRequest(table, island, params.migration, drawCounter);
                takeChromosome(table, island, params, scratchRow, receivedRow);
            }
            takeIslandRecords(records, island);
        }
        if (synchronous) {
            answerRoundWhenComplete(rounds, table, size, params.migration, drawCounter);
        }
    }
}

void printFinalFitness(const MigrationTable& table, int size) {
    printFloatMatrix(table.islandFitness.data() + 1, 1, static_cast<std::uint32_t>(size - 1));
}

}  // namespace

// With a built-in problem the server evaluates every chromosome itself
// rather than trust a reported fitness. A user fitness is defined only in
// OpenCL C, and the server has no device (rank 0 may well run where there is
// none): it records the value the island computed on its own device, which
// is also the only value that equals the island's bit for bit when islands
// run on different devices.
float fitnessOfTakenChromosome(const GaParameters& params, int island, const Gene* row,
                               float* scratchRow) {
    if (!params.fitnessFile.empty()) return awaitReportedFitness(island);
    decodeRows(params, row, scratchRow, 1);
    return chromosomeFitness(params, scratchRow);
}

JobRecord runServer(int size, const GaParameters& params, float* scratchRow, HistoryFile& history) {
    std::printf("Running server\n");
    MigrationTable table = makeMigrationTable(size, params.dimension);
    ServerRecords records = makeServerRecords(size, params, history);
    awaitAllIslandsReady(size);
    // Once every island is set up: a job that fails before leaves the file
    // that stood under the name.
    beginHistoryFile(history, monotonicMilliseconds());
    records.job.startedUtc = utcTimestamp();
    const std::int64_t started = monotonicMilliseconds();
    startAllIslands(size);
    ServerStop stop;
    stop.passesWord = params.passStopWord;
    serveIslands(table, size, params, scratchRow, records, stop);
    takeLateStopWords(stop, size);
    printFinalFitness(table, size);
    if (records.active) {
        collectIslandReports(records, size);
        records.job.mpiLibrary = mpiLibraryVersion();
    }
    records.job.stoppedBySignal = stop.asked;
    records.job.wallMilliseconds = monotonicMilliseconds() - started;
    records.job.historyWritten = endHistoryFile(history);
    return records.job;
}
