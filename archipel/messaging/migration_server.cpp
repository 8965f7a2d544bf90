#include "archipel/messaging/migration_server.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/rand15.h"
#include "archipel/messaging/checkpoint_collection.h"
#include "archipel/messaging/idle_backoff.h"
#include "archipel/messaging/island_report.h"
#include "archipel/messaging/job_stop.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/messaging/migration_rounds.h"
#include "archipel/messaging/migration_table.h"
#include "archipel/messaging/progress_board.h"
#include "archipel/results/record_file.h"
#include "archipel/results/results_file.h"
#include "common/launch_check.h"
#include "common/wall_clock.h"

// Every wait of the server is a sweep over the islands in rank order, with a
// probe per island and message kind, repeated until the phase is over; a
// sweep that took nothing is followed by a pause (idle_backoff.h), so that
// the server leaves its core to the islands between their messages. A message
// is received only after its probe has seen it.
namespace {

constexpr float startMessageValue = 0.0f;  // nobody reads it

// What the server gathers beyond the migration table when the run keeps
// records of itself; untouched otherwise, so that a plain run takes exactly
// the messages it always has.
struct ServerRecords {
    bool active = false;         // the islands send reports (islandsReport)
    bool printProgress = false;  // the progress line is wanted
    bool exactHistory = false;   // real-valued islands' history rows, in doubles
    ProgressBoard board;
    std::vector<std::uint32_t> progressTaken;  // entry r: island r's progress messages received
    std::vector<std::uint32_t> historyTaken;   // entry r: island r's history rows received
    HistoryFile* history = nullptr;            // where the rows go as they arrive
    JobRecord job;
    std::int64_t earlierWallMilliseconds = 0;  // the run's wall time before a resume
};

ServerRecords makeServerRecords(int size, const GaParameters& params, HistoryFile& history) {
    ServerRecords records;
    records.history = &history;
    records.active = islandsReport(params.records);
    records.printProgress = records.active && progressWanted(params.records.progress);
    records.exactHistory = jobHasRealRows(params);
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
    const std::vector<HistoryRow> batch = recvHistoryBatch(island, records.exactHistory);
    records.historyTaken[island] += static_cast<std::uint32_t>(batch.size());
    addHistoryRows(*records.history, island, batch, monotonicMilliseconds());
}

// Progress and history as they arrive, so that they do not pile up unread.
void takeIslandRecords(ServerRecords& records, int island) {
    if (!records.active) return;
    takeProgress(records, island);
    while (hasMessage(island, TAG_HISTORY)) takeHistoryBatch(records, island);
}

// An island's records that the server may not use yet (those after its
// answer to the checkpoint being gathered, or after its last state) taken
// out of MPI all the same: the island gives up sends that nobody receives
// once it ends, and another island may keep the checkpoint open far longer.
void holdIslandRecords(const ServerRecords& records, int island, int size) {
    holdWords(island, checkpointStateTag(size));
    if (!records.active) return;
    holdWords(island, TAG_PROGRESS);
    holdWords(island, TAG_HISTORY);
}

// What island sent before report and the server has not taken yet, which
// the report counts.
void takeRecordsUpTo(ServerRecords& records, int island, const IslandRecord& report) {
    while (records.progressTaken[island] < report.progressSent) {
        noteProgress(records.board, island, recvProgress(island));
        ++records.progressTaken[island];
    }
    while (records.historyTaken[island] < report.historyRows) takeHistoryBatch(records, island);
}

// After the last result: every island's report, then what it sent before it.
void collectIslandReports(ServerRecords& records, int size) {
    for (int island = 1; island < size; ++island) {
        IslandRecord report = recvIslandReport(island);
        takeRecordsUpTo(records, island, report);
        noteGenerationsRun(records.board, island, report.generationsRun);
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
    IdleBackoff backoff(serverBackoff);
    int readyCount = 0;
    for (;;) {
        const int taken = takeReadyMessages(size);
        readyCount += taken;
        if (readyCount == size - 1) return;
        if (taken > 0) {
            backoff.reset();
        } else {
            backoff.idle();
        }
    }
}

// After a service pass: a pass that received nothing pauses before the next.
void paceServicePasses(IdleBackoff& backoff, std::uint64_t receivedBefore) {
    if (messagesReceived() != receivedBefore) {
        backoff.reset();
    } else {
        backoff.idle();
    }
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
    awaitMessage(island, TAG_FITNESS);
    return recvValue(island, TAG_FITNESS);
}

// Returns whether a chromosome was taken.
bool takeChromosome(MigrationTable& table, int island, const GaParameters& params,
                    float* scratchRow, std::vector<Gene>& receivedRow) {
    if (!hasMessage(island, TAG_GENES)) return false;
    recvGenes(receivedRow.data(), table.dimension, island, TAG_GENES);
    recordChromosome(table, island, receivedRow,
                     fitnessOfTakenChromosome(params, island, receivedRow.data(), scratchRow));
    return true;
}

// The random topology's draws follow --seed like the islands' do (the
// server taking rank 0's place in their formula), or the job seed drawn in
// its place, else (the standard job) the calendar time.
std::uint64_t serverDrawCounter(const GaParameters& params) {
    std::uint64_t counter = params.seed.value_or(static_cast<std::uint64_t>(std::time(nullptr)));
    return splitMix64Next(counter);
}

// What the server serves from: the table, the random topology's counter and
// the synchronous rounds; with checkpoints, what they gather.
struct ServerState {
    MigrationTable table;
    std::uint64_t drawCounter = 0;
    MigrationRounds rounds;
    ServerCheckpoints checkpoints;
};

// An island's state message, once what it sent before it is in: its
// history and progress up to the counts its report holds.
void takeIslandState(ServerState& server, ServerRecords& records, int island) {
    ServerCheckpoints& checkpoints = server.checkpoints;
    IslandStateMessage message = recvIslandState(island, checkpoints.size);
    if (records.active && !message.reportWords.empty()) {
        takeRecordsUpTo(records, island, decodeIslandRecord(message.reportWords));
    }
    noteIslandState(checkpoints, island, std::move(message));
}

void takeIslandStateWhenIn(ServerState& server, ServerRecords& records, int island) {
    if (!islandStateWanted(server.checkpoints, island)) return;
    if (hasIslandState(island, server.checkpoints.size)) takeIslandState(server, records, island);
}

// The results file at a checkpoint: the islands' runs so far.
void writeInterimResults(const ServerState& server, const ServerRecords& records,
                         const GaParameters& params, const ServerCheckpointing& checkpointing,
                         std::int64_t wallMilliseconds) {
    if (params.records.resultsFile.empty()) return;
    JobRecord job = records.job;
    job.inProgress = true;
    job.wallMilliseconds = wallMilliseconds;
    job.mpiLibrary = mpiLibraryVersion();
    job.historyWritten = true;
    for (int island = 1; island < server.checkpoints.size; ++island) {
        const IslandStateMessage& state = server.checkpoints.latest[island];
        IslandRecord report = decodeIslandRecord(state.reportWords);
        report.running = state.kind != stateFinal;
        job.islands.push_back(std::move(report));
    }
    (void)writeRunRecords(job, params, checkpointing.effective);
}

std::int64_t runWallMilliseconds(const ServerRecords& records, std::int64_t started) {
    return records.earlierWallMilliseconds + monotonicMilliseconds() - started;
}

// The checkpoint gathered, written whole; the results file with it. A
// checkpoint that cannot be written is reported and the run goes on.
void writeCheckpoint(ServerState& server, ServerRecords& records, const GaParameters& params,
                     const ServerCheckpointing& checkpointing, std::int64_t started) {
    ServerCheckpoints& checkpoints = server.checkpoints;
    writeHistoryNow(*records.history, monotonicMilliseconds());
    const std::int64_t wall = runWallMilliseconds(records, started);
    const JobCheckpoint checkpoint = assembleCheckpoint(
        checkpoints,
        captureServer(server.table, server.rounds, server.drawCounter,
                      records.history->bytesWritten),
        checkpointing.configuration, records.job.startedUtc, wall, params.populationSize);
    // The results first: a job killed between the two leaves results that
    // are never older than its checkpoint.
    if (records.active) writeInterimResults(server, records, params, checkpointing, wall);
    const std::string error = writeRecordFile(checkpoints.file, encodeCheckpoint(checkpoint));
    if (!error.empty()) reportRecordWriteFailure("--checkpoint", checkpoints.file, error);
    checkpoints.lastWriteFailed = !error.empty();
    finishCheckpoint(checkpoints, monotonicMilliseconds());
}

// Whether the server times a graceful stop itself, through a checkpoint ask
// (checkpoint_collection.h), rather than relay it at once.
bool stopTimedByCheckpoint(const GaParameters& params) {
    return !params.checkpoints.file.empty() &&
           params.migration.schedule == MigrationSchedule::synchronous;
}

// A service pass's share of checkpoints: started when due (and, with the
// synchronous schedule, when a stop is asked), written when complete.
void serveCheckpoints(ServerState& server, ServerRecords& records, const GaParameters& params,
                      const ServerCheckpointing& checkpointing, ServerStop& stop,
                      std::int64_t started) {
    ServerCheckpoints& checkpoints = server.checkpoints;
    if (!checkpoints.active) return;
    if (stopTimedByCheckpoint(params)) {
        takeStopWords(stop, checkpoints.size);
        if (stop.asked && !stop.toldIslands) {
            stop.toldIslands = startStoppingCheckpoint(checkpoints, server.rounds);
        }
    }
    startCheckpointWhenDue(checkpoints, server.rounds, monotonicMilliseconds());
    if (checkpointComplete(checkpoints)) {
        writeCheckpoint(server, records, params, checkpointing, started);
    }
}

// Service passes until every island's result is in. The pass that takes the
// last result ends service before its island sweep, whatever else is pending.
void serveIslands(ServerState& server, int size, const GaParameters& params, float* scratchRow,
                  ServerRecords& records, ServerStop& stop,
                  const ServerCheckpointing& checkpointing, std::int64_t started) {
    MigrationTable& table = server.table;
    std::vector<Gene> receivedRow(table.dimension);
    std::uint64_t& drawCounter = server.drawCounter;
    MigrationRounds& rounds = server.rounds;
    const bool synchronous = params.migration.schedule == MigrationSchedule::synchronous;
    const bool exchanged = checkpointsExchanged(params.checkpoints);
    const bool stopTimed = stopTimedByCheckpoint(params);
    IdleBackoff backoff(synchronous ? roundServerBackoff : serverBackoff);
    int resultCount = 0;
    for (;;) {
        const std::uint64_t receivedBefore = messagesReceived();
        resultCount += takeResults(table, size, records);
        if (records.active) {
            const std::int64_t now = monotonicMilliseconds();
            if (records.printProgress) printProgressWhenDue(records.board, now);
            writeHistoryWhenDue(*records.history, now);
        }
        if (resultCount == size - 1) return;
        if (!stopTimed) relayStop(stop, table, size);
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
            if (exchanged) {
                takeIslandStateWhenIn(server, records, island);
                if (!islandRecordsHeld(server.checkpoints, island)) {
                    takeIslandRecords(records, island);
                } else {
                    holdIslandRecords(records, island, size);
                }
            } else {
                takeIslandRecords(records, island);
            }
            if (records.active) holdWords(island, TAG_REPORT);
        }
        if (synchronous) {
            const std::uint32_t answered = rounds.answered;
            answerRoundWhenComplete(rounds, table, size, params.migration, drawCounter);
            if (rounds.answered != answered) {
                keepServerAtRound(server.checkpoints, table, rounds, drawCounter);
            }
        }
        if (exchanged) serveCheckpoints(server, records, params, checkpointing, stop, started);
        paceServicePasses(backoff, receivedBefore);
    }
}

// After the last result, with --checkpoint: every island's last state. A
// checkpoint still being gathered is written first, from the answers; a job
// that a signal stopped gets one of its islands' last states, unless the
// stop was timed by one already.
void takeLastStates(ServerState& server, ServerRecords& records, const GaParameters& params,
                    const ServerCheckpointing& checkpointing, const ServerStop& stop,
                    std::int64_t started) {
    ServerCheckpoints& checkpoints = server.checkpoints;
    const int size = checkpoints.size;
    for (int island = 1; island < size; ++island) {
        if (islandStateWanted(checkpoints, island)) takeIslandState(server, records, island);
    }
    if (checkpointComplete(checkpoints)) {
        writeCheckpoint(server, records, params, checkpointing, started);
    }
    for (int island = 1; island < size; ++island) {
        if (!checkpoints.finalIn[island]) takeIslandState(server, records, island);
    }
    if (stop.asked && !checkpoints.stopAsked) {
        startStoppingCheckpoint(checkpoints, server.rounds);
        writeCheckpoint(server, records, params, checkpointing, started);
    }
}

// A resumed job's server: its table, counter and rounds as the checkpoint
// kept them, the records it covers counted as taken, the run's start and
// wall time so far.
void resumeServer(ServerState& server, ServerRecords& records, const JobCheckpoint& checkpoint) {
    restoreServer(checkpoint.server, server.table, server.rounds, server.drawCounter);
    server.checkpoints.number = checkpoint.number;
    records.earlierWallMilliseconds = checkpoint.wallMilliseconds;
    for (std::size_t i = 0; i < checkpoint.islands.size(); ++i) {
        const std::vector<std::uint32_t>& words = checkpoint.islands[i].reportWords;
        if (words.empty()) continue;
        const IslandRecord report = decodeIslandRecord(words);
        records.historyTaken[i + 1] = report.historyRows;
        records.progressTaken[i + 1] = report.progressSent;
    }
}

void printFinalFitness(const MigrationTable& table, int size) {
    printFloatMatrix(table.islandFitness.data() + 1, 1, static_cast<std::uint32_t>(size - 1));
}

}  // namespace

// With a built-in problem the server evaluates every chromosome itself
// rather than trust a reported fitness. A user's objective may need a device
// the server lacks (OpenCL C; rank 0 may well run where there is none) or the
// island's own loaded library or interpreter (.so, .py), and a real-valued
// strategy's rows are doubles it does not decode: the server records the
// value the island computed, which is also the only value that equals the
// island's bit for bit when islands run on different devices.
float fitnessOfTakenChromosome(const GaParameters& params, int island, const Gene* row,
                               float* scratchRow) {
    if (!serverEvaluatesEmigrants(params)) return awaitReportedFitness(island);
    decodeRows(params, row, scratchRow, 1);
    return chromosomeFitness(params, scratchRow);
}

JobRecord runServer(int size, const GaParameters& params, float* scratchRow, HistoryFile& history,
                    const ServerCheckpointing& checkpointing) {
    std::printf("Running server\n");
    ServerState server;
    server.table = makeMigrationTable(size, messageRowWords(params));
    server.drawCounter = serverDrawCounter(params);
    server.rounds = makeMigrationRounds(size);
    const bool synchronous = params.migration.schedule == MigrationSchedule::synchronous;
    server.checkpoints =
        makeServerCheckpoints(size, params.checkpoints.file, params.checkpoints.everySeconds,
                              synchronous ? static_cast<std::uint32_t>(params.migrationPeriod) : 0,
                              monotonicMilliseconds());
    ServerRecords records = makeServerRecords(size, params, history);
    if (checkpointing.resumeFrom) resumeServer(server, records, *checkpointing.resumeFrom);
    awaitAllIslandsReady(size);
    // Once every island is set up: a job that fails before leaves the file
    // that stood under the name.
    beginHistoryFile(history, monotonicMilliseconds());
    records.job.startedUtc =
        checkpointing.resumeFrom ? checkpointing.resumeFrom->startedUtc : utcTimestamp();
    const std::int64_t started = monotonicMilliseconds();
    server.checkpoints.lastMilliseconds = started;
    startAllIslands(size);
    ServerStop stop;
    stop.passesWord = params.passStopWord;
    serveIslands(server, size, params, scratchRow, records, stop, checkpointing, started);
    takeLateStopWords(stop, size);
    if (server.checkpoints.active) {
        takeLastStates(server, records, params, checkpointing, stop, started);
    }
    const MigrationTable& table = server.table;
    printFinalFitness(table, size);
    if (records.active) {
        collectIslandReports(records, size);
        // The job's end as its last line: every island finished, its range
        // the generations they ran.
        if (records.printProgress) printProgressLine(records.board, monotonicMilliseconds());
        records.job.mpiLibrary = mpiLibraryVersion();
    }
    records.job.stoppedBySignal = stop.asked;
    records.job.stopUnsaved = stop.asked && server.checkpoints.lastWriteFailed;
    records.job.wallMilliseconds = runWallMilliseconds(records, started);
    records.job.historyWritten = endHistoryFile(history);
    return records.job;
}
