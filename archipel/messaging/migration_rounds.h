// The synchronous migration schedule (--migration-schedule synchronous):
// islands exchange migrants only in rounds, each time their migration period
// falls due, and the server answers a round once every island still running
// has joined it, from the table as the round left it. What an island
// receives then depends on the generations of the islands alone, not on when
// their messages arrive, so that with --seed a job of any size gives the same
// result on every run. The price is the wait: a round lasts until its
// slowest island has joined it, and no island breeds meanwhile.
//
// An island joins a round with its chromosome (TAG_GENES, with its value on
// TAG_FITNESS for a user fitness) and a request (TAG_REQUEST), as in the
// asynchronous schedule, and then waits for
//   round answer  server -> island r    TAG_ROUND    one float: how many migrant rows
//                                                    (TAG_GENES + r) the answer holds
// Islands that have sent their result take no part in later rounds.
#pragma once

#include <cstdint>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/messaging/migration_table.h"

// The island side: waits for the server's answer to the round the island
// has joined; returns how many migrant rows it holds (they may still be on
// their way).
std::uint32_t awaitRoundAnswer(int server);

struct MigrationRounds {
    std::vector<bool> chromosomeIn;  // entry r: island r's chromosome of this round is in
    std::vector<bool> requestIn;     // entry r: island r's request of this round is in
    std::uint32_t answered = 0;      // rounds answered so far
};

MigrationRounds makeMigrationRounds(int size);

// Island's turn in a service pass: its round request, when it has come.
// takeChromosome has already taken its chromosome, if one came (noted with
// noteRoundChromosome).
void takeRoundRequest(MigrationRounds& rounds, int island);
void noteRoundChromosome(MigrationRounds& rounds, int island);

// Once every island whose result is not in has joined the round: answers
// each of them, in rank order, from the table (migrantSources under policy,
// drawCounter as in the asynchronous schedule), and starts the next round.
void answerRoundWhenComplete(MigrationRounds& rounds, const MigrationTable& table, int size,
                             const MigrationPolicy& policy, std::uint64_t& drawCounter);
