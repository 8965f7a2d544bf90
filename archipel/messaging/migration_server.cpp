#include "archipel/messaging/migration_server.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/messaging/migration_table.h"

// The server polls without pause: every wait is a sweep over the islands in
// rank order, with a probe per island and message kind, repeated until the
// phase is over. A message is received only after its probe has seen it.
namespace {

constexpr float startMessageValue = 0.0f;  // nobody reads it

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
int takeResults(MigrationTable& table, int size) {
    int taken = 0;
    for (int island = 1; island < size; ++island) {
        if (hasMessage(island, TAG_RESULT)) {
            recordResult(table, island, recvValue(island, TAG_RESULT));
            ++taken;
        }
    }
    return taken;
}

// The value a request carries plays no part: the table decides.
void answerRequest(const MigrationTable& table, int island) {
    if (!hasMessage(island, TAG_REQUEST)) return;
    (void)recvValue(island, TAG_REQUEST);
    for (const int source : migrantSources(table, island)) {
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

void takeChromosome(MigrationTable& table, int island, const GaParameters& params,
                    float* scratchRow, std::vector<Gene>& receivedRow) {
    if (!hasMessage(island, TAG_GENES)) return;
    recvGenes(receivedRow.data(), params.dimension, island, TAG_GENES);
    recordChromosome(table, island, receivedRow,
                     fitnessOfTakenChromosome(params, island, receivedRow.data(), scratchRow));
}

// Service passes until every island's result is in. The pass that takes the
// last result ends service before its island sweep, whatever else is pending.
void serveIslands(MigrationTable& table, int size, const GaParameters& params, float* scratchRow) {
    std::vector<Gene> receivedRow(params.dimension);
    int resultCount = 0;
    for (;;) {
        resultCount += takeResults(table, size);
        if (resultCount == size - 1) return;
        // Within an island's turn the request comes first, so it is judged
        // against the entry the island had before a chromosome taken with it.
        for (int island = 1; island < size; ++island) {
            answerRequest(table, island);
            takeChromosome(table, island, params, scratchRow, receivedRow);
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
    decodeGenes(row, scratchRow, params.dimension, params.min, params.max, params.max_int_value);
    return chromosomeFitness(params, scratchRow);
}

void runServer(int size, const GaParameters& params, float* scratchRow) {
    std::printf("Running server\n");
    MigrationTable table = makeMigrationTable(size, params.dimension);
    awaitAllIslandsReady(size);
    startAllIslands(size);
    serveIslands(table, size, params, scratchRow);
    printFinalFitness(table, size);
}
