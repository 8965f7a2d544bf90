/*
 * Collects the islands' states into one job checkpoint at a time, on the server. A start function
 * sends the asks, noteIslandState files the answers, and when checkpointComplete holds,
 * assembleCheckpoint joins them with the server's own state. finishCheckpoint must come after
 * that, as it drops the server snapshot the assembly uses. Vectors here are indexed by rank and
 * the loops start at 1, while the lists in a checkpoint start with island 1 at index 0.
 */
#include "archipel/messaging/checkpoint_collection.h"

#include <algorithm>

#include "archipel/results/job_record.h"

namespace {

// An island whose final state is in gets no further ask; that state serves every later checkpoint.
bool asked(const ServerCheckpoints& checkpoints, int island) {
    return !checkpoints.finalIn[island];
}

// Opens a collection and names the generation it is for. With 3 rounds answered and a period of 50
// that is (3 + 2) * 50 = 250. Without migration it is 0, and keepServerAtRound then takes no
// snapshot.
void startCheckpoint(ServerCheckpoints& checkpoints, const MigrationRounds& rounds,
                     bool stopThere) {
    checkpoints.collecting = true;
    checkpoints.ask.stopThere = stopThere;
    checkpoints.serverAtRound.reset();
    // One ahead of the last finished checkpoint; finishCheckpoint makes it the current number.
    checkpoints.ask.number = checkpoints.number + 1;
    // No island has passed the round after the ones answered: the one after
    // that is still ahead of every island when the ask reaches it.
    checkpoints.ask.atGeneration =
        checkpoints.migrationPeriod > 0 ? (rounds.answered + 2) * checkpoints.migrationPeriod : 0;
    for (int island = 1; island < checkpoints.size; ++island) {
        // Answers left from the previous collection would otherwise make this one look complete
        // too early.
        checkpoints.answered[island] = false;
        if (asked(checkpoints, island))
            sendCheckpointAsk(checkpoints.ask, island, checkpoints.size);
    }
}

}  // namespace

ServerCheckpoints makeServerCheckpoints(int size, const std::string& file,
                                        std::uint32_t everySeconds, std::uint32_t migrationPeriod,
                                        std::int64_t nowMilliseconds) {
    ServerCheckpoints checkpoints;
    // Without a file no periodic checkpoint ever starts.
    checkpoints.active = !file.empty();
    checkpoints.size = size;
    checkpoints.file = file;
    // Widened before multiplying: 5,000,000 seconds give 5,000,000,000 milliseconds, too many for
    // 32 bits.
    checkpoints.everyMilliseconds = std::int64_t{everySeconds} * 1000;
    checkpoints.lastMilliseconds = nowMilliseconds;
    checkpoints.migrationPeriod = migrationPeriod;
    checkpoints.answered.assign(static_cast<std::size_t>(size), false);
    checkpoints.finalIn.assign(static_cast<std::size_t>(size), false);
    checkpoints.latest.resize(static_cast<std::size_t>(size));
    return checkpoints;
}

// For an island that is not final this turns false again when the collection finishes.
bool islandRecordsHeld(const ServerCheckpoints& checkpoints, int island) {
    return checkpoints.finalIn[island] || (checkpoints.collecting && checkpoints.answered[island]);
}

// The exact negation of islandRecordsHeld, so the two must change together.
bool islandStateWanted(const ServerCheckpoints& checkpoints, int island) {
    return !checkpoints.finalIn[island] &&
           !(checkpoints.collecting && checkpoints.answered[island]);
}

void noteIslandState(ServerCheckpoints& checkpoints, int island, IslandStateMessage message) {
    if (message.kind == stateFinal) checkpoints.finalIn[island] = true;
    // A state that arrives outside a collection is kept in latest but answers no ask.
    if (checkpoints.collecting) checkpoints.answered[island] = true;
    // Moved last, because kind is read from the message above.
    checkpoints.latest[island] = std::move(message);
}

ServerCheckpoint captureServer(const MigrationTable& table, const MigrationRounds& rounds,
                               std::uint64_t drawCounter, std::uint64_t historyBytes) {
    ServerCheckpoint server;
    server.drawCounter = drawCounter;
    server.roundsAnswered = rounds.answered;
    server.historyBytes = historyBytes;
    server.dimension = table.dimension;
    const std::size_t size = table.islandFitness.size();
    // Rank 0 is the server and has no entry, so island 1 lands at index 0 and the gene rows follow
    // one another in island order. restoreServer relies on this layout.
    for (std::size_t island = 1; island < size; ++island) {
        server.fitness.push_back(table.islandFitness[island]);
        server.chromosomeIn.push_back(rounds.chromosomeIn[island] ? 1 : 0);
        server.requestIn.push_back(rounds.requestIn[island] ? 1 : 0);
        const std::span<const Gene> row = islandRow(table, static_cast<int>(island));
        server.genes.insert(server.genes.end(), row.begin(), row.end());
    }
    return server;
}

// Snapshots the server when the answered rounds reach the asked generation, for example round 5
// for generation 250 at a period of 50. The test is for equality, so it has to be called at that
// very round, before another is answered.
void keepServerAtRound(ServerCheckpoints& checkpoints, const MigrationTable& table,
                       const MigrationRounds& rounds, std::uint64_t drawCounter) {
    if (!checkpoints.collecting || checkpoints.ask.atGeneration == 0) return;
    if (std::uint64_t{rounds.answered} * checkpoints.migrationPeriod !=
        checkpoints.ask.atGeneration) {
        return;
    }
    // The history size is left at 0 here; assembleCheckpoint fills it in.
    checkpoints.serverAtRound = captureServer(table, rounds, drawCounter, 0);
}

void startCheckpointWhenDue(ServerCheckpoints& checkpoints, const MigrationRounds& rounds,
                            std::int64_t nowMilliseconds) {
    if (!checkpoints.active || checkpoints.collecting || checkpoints.stopAsked) return;
    // Measured from the end of the last checkpoint, or from the start of the job for the first
    // one.
    if (nowMilliseconds - checkpoints.lastMilliseconds < checkpoints.everyMilliseconds) return;
    startCheckpoint(checkpoints, rounds, false);
}

// Returns false while another checkpoint is being collected, so the caller has to try again once
// that is finished. After a success, further calls return true without asking the islands twice.
bool startStoppingCheckpoint(ServerCheckpoints& checkpoints, const MigrationRounds& rounds) {
    if (checkpoints.stopAsked) return true;
    if (checkpoints.collecting) return false;
    startCheckpoint(checkpoints, rounds, true);
    checkpoints.stopAsked = true;
    return true;
}

bool checkpointComplete(const ServerCheckpoints& checkpoints) {
    if (!checkpoints.collecting) return false;
    for (int island = 1; island < checkpoints.size; ++island) {
        // A final state counts as an answer, so islands that have ended do not hold up the
        // checkpoint.
        if (!checkpoints.answered[island] && !checkpoints.finalIn[island]) return false;
    }
    return true;
}

JobCheckpoint assembleCheckpoint(ServerCheckpoints& checkpoints, ServerCheckpoint server,
                                 const std::string& configuration, const std::string& startedUtc,
                                 std::int64_t wallMilliseconds, std::uint32_t populationSize) {
    JobCheckpoint checkpoint;
    checkpoint.configuration = configuration;
    checkpoint.startedUtc = startedUtc;
    checkpoint.wallMilliseconds = wallMilliseconds;
    checkpoint.number = checkpoints.ask.number;
    // The snapshot of the asked round replaces the state passed in, which may be from a later
    // round. Only the history size is taken from the caller's.
    if (checkpoints.serverAtRound) {
        const std::uint64_t historyBytes = server.historyBytes;
        server = *checkpoints.serverAtRound;
        server.historyBytes = historyBytes;
    }
    checkpoint.server = std::move(server);
    for (int island = 1; island < checkpoints.size; ++island) {
        const IslandStateMessage& state = checkpoints.latest[island];
        checkpoint.evaluations +=
            evaluationsMade(populationSize, state.generation, state.migrantsReceived);
        // Copied rather than moved, since a final island's state is needed again by the next
        // checkpoint.
        checkpoint.islands.push_back({state.reportWords, state.state});
    }
    return checkpoint;
}

void finishCheckpoint(ServerCheckpoints& checkpoints, std::int64_t nowMilliseconds) {
    checkpoints.collecting = false;
    checkpoints.number = checkpoints.ask.number;
    checkpoints.lastMilliseconds = nowMilliseconds;
    checkpoints.serverAtRound.reset();
}

// The inverse of captureServer, for tables already sized for the job. With dimension 10, entry 2
// belongs to island 3: its genes 20..29 go to 30..39 of the table, whose first row is rank 0's.
// The history size is not restored here.
void restoreServer(const ServerCheckpoint& server, MigrationTable& table, MigrationRounds& rounds,
                   std::uint64_t& drawCounter) {
    drawCounter = server.drawCounter;
    rounds.answered = server.roundsAnswered;
    for (std::size_t i = 0; i < server.fitness.size(); ++i) {
        const std::size_t island = i + 1;
        table.islandFitness[island] = server.fitness[i];
        rounds.chromosomeIn[island] = server.chromosomeIn[i] != 0;
        rounds.requestIn[island] = server.requestIn[i] != 0;
        std::copy_n(
            server.genes.begin() + static_cast<std::ptrdiff_t>(i * server.dimension),
            server.dimension,
            table.islandGenes.begin() + static_cast<std::ptrdiff_t>(island * server.dimension));
    }
}
