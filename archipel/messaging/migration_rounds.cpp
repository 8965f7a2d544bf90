/*
 * Tracks a synchronous round with two flags per island, one for its chromosome and one for its
 * request. The server's sweep sets them through noteRoundChromosome and takeRoundRequest, then
 * calls answerRoundWhenComplete, which sends rows and counts and clears the flags. Each island
 * blocks meanwhile in awaitRoundAnswer.
 */
#include "archipel/messaging/migration_rounds.h"

#include "archipel/messaging/message_layer.h"

namespace {

bool joined(const MigrationRounds& rounds, int island) {
    return rounds.chromosomeIn[island] && rounds.requestIn[island];
}

// With size 4 and island 2's result in, the round is complete once islands 1 and 3 have both
// joined.
bool roundComplete(const MigrationRounds& rounds, const MigrationTable& table, int size) {
    bool anyone = false;
    for (int island = 1; island < size; ++island) {
        if (table.resultTaken[island]) continue;
        if (!joined(rounds, island)) return false;
        anyone = true;
    }
    // False when every result is in, so an empty round is never counted as answered.
    return anyone;
}

}  // namespace

std::uint32_t awaitRoundAnswer(int server) {
    awaitMessage(server, TAG_ROUND);
    return static_cast<std::uint32_t>(recvValue(server, TAG_ROUND));
}

MigrationRounds makeMigrationRounds(int size) {
    MigrationRounds rounds;
    rounds.chromosomeIn.assign(static_cast<std::size_t>(size), false);
    rounds.requestIn.assign(static_cast<std::size_t>(size), false);
    return rounds;
}

void takeRoundRequest(MigrationRounds& rounds, int island) {
    // While one request is noted, a further one stays pending until the round is answered.
    if (rounds.requestIn[island] || !hasMessage(island, TAG_REQUEST)) return;
    (void)recvValue(island, TAG_REQUEST);
    rounds.requestIn[island] = true;
}

void noteRoundChromosome(MigrationRounds& rounds, int island) {
    rounds.chromosomeIn[island] = true;
}

void answerRoundWhenComplete(MigrationRounds& rounds, const MigrationTable& table, int size,
                             const MigrationPolicy& policy, std::uint64_t& drawCounter) {
    if (!roundComplete(rounds, table, size)) return;
    for (int island = 1; island < size; ++island) {
        if (!joined(rounds, island)) continue;
        const std::vector<int> sources = migrantSources(table, island, policy, drawCounter);
        for (const int source : sources) {
            sendGenes(islandRow(table, source).data(), table.dimension, island, TAG_GENES + island);
        }
        sendValue(island, TAG_ROUND, static_cast<float>(sources.size()));
        // Left set, these flags would let the next round complete without new messages.
        rounds.chromosomeIn[island] = false;
        rounds.requestIn[island] = false;
    }
    ++rounds.answered;
}
