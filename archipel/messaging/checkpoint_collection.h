// The server's side of checkpoints (--checkpoint): when one is due, which
// islands are asked, what has come back, and the server's own state that
// goes with them.
//
// A checkpoint is due every --checkpoint-every seconds on the server's clock,
// and always after a graceful stop. The server asks every island still
// running; each answers at a generation boundary with its state. Until every
// island has answered, the server keeps taking migration messages but
// leaves an answered island's history and progress where they are, so that
// the history file the checkpoint covers ends, for every island, at the
// generation of its state: a resumed job writes no row twice and loses none.
//
// With the asynchronous schedule an island answers at its next boundary and
// the server's table is taken as it stands when the last answer is in:
// migrants and chromosomes in flight then, and the order in which messages
// met, are not kept, so a resumed job of several islands continues a run
// like the one it left, not the same run. With the synchronous schedule,
// every island answers at the boundary after one round (the second round
// after the ask, which every island reaches after it), and the table is taken
// as that round left it: nothing is in flight there, and a resumed job
// continues the very run, for any number of islands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archipel/messaging/checkpoint_exchange.h"
#include "archipel/messaging/migration_rounds.h"
#include "archipel/messaging/migration_table.h"
#include "archipel/results/checkpoint_file.h"

struct ServerCheckpoints {
    bool active = false;  // --checkpoint: the server writes them
    int size = 0;
    std::string file;
    std::int64_t everyMilliseconds = 0;
    std::int64_t lastMilliseconds = 0;  // monotonic: when the last one was written or the start
    std::uint32_t number = 0;           // checkpoints written in the run, earlier jobs' included
    std::uint32_t migrationPeriod = 0;  // > 0 with the synchronous schedule: answers at rounds
    bool collecting = false;
    bool stopAsked = false;        // the stopping checkpoint has been asked for
    bool lastWriteFailed = false;  // the last checkpoint gathered could not be written
    CheckpointAsk ask;
    std::vector<bool> answered;                     // entry r: island r answered this one
    std::vector<bool> finalIn;                      // entry r: island r's last state is in
    std::vector<IslandStateMessage> latest;         // entry r: island r's last state
    std::optional<ServerCheckpoint> serverAtRound;  // the table as the answered round left it
};

// For a job of size processes; active with --checkpoint. migrationPeriod:
// the synchronous schedule's, 0 for the asynchronous one.
ServerCheckpoints makeServerCheckpoints(int size, const std::string& file,
                                        std::uint32_t everySeconds, std::uint32_t migrationPeriod,
                                        std::int64_t nowMilliseconds);

// Whether island's history and progress wait until the checkpoint is written.
bool islandRecordsHeld(const ServerCheckpoints& checkpoints, int island);

// Whether a state message from island may be taken now.
bool islandStateWanted(const ServerCheckpoints& checkpoints, int island);

// A state message taken from island.
void noteIslandState(ServerCheckpoints& checkpoints, int island, IslandStateMessage message);

// When the period has passed: asks every island whose last state is not in.
// rounds: the synchronous schedule's.
void startCheckpointWhenDue(ServerCheckpoints& checkpoints, const MigrationRounds& rounds,
                            std::int64_t nowMilliseconds);

// A graceful stop of the synchronous schedule: once no other checkpoint is
// being gathered, asks every island for the checkpoint at which it stops, so
// that all stop after the same round. Returns whether the ask has gone out.
bool startStoppingCheckpoint(ServerCheckpoints& checkpoints, const MigrationRounds& rounds);

// The server's state now: islands 1..size-1 of table, the counter, the
// rounds, historyBytes.
ServerCheckpoint captureServer(const MigrationTable& table, const MigrationRounds& rounds,
                               std::uint64_t drawCounter, std::uint64_t historyBytes);

// With the synchronous schedule, right after a round was answered: keeps the
// server's state when it is the round the islands answer after.
void keepServerAtRound(ServerCheckpoints& checkpoints, const MigrationTable& table,
                       const MigrationRounds& rounds, std::uint64_t drawCounter);

// Whether every island asked has answered or ended.
bool checkpointComplete(const ServerCheckpoints& checkpoints);

// The checkpoint gathered, with server (used unless the state at the round
// was kept, whose history length is then server's) and the job's facts; the
// islands' evaluations added up from their positions.
JobCheckpoint assembleCheckpoint(ServerCheckpoints& checkpoints, ServerCheckpoint server,
                                 const std::string& configuration, const std::string& startedUtc,
                                 std::int64_t wallMilliseconds, std::uint32_t populationSize);

// After it was written: every island's records flow again, the period
// starts over.
void finishCheckpoint(ServerCheckpoints& checkpoints, std::int64_t nowMilliseconds);

// Puts a resumed job's server state back: the table (no result taken: every
// island sends its own again), the counter and the rounds.
void restoreServer(const ServerCheckpoint& server, MigrationTable& table, MigrationRounds& rounds,
                   std::uint64_t& drawCounter);
