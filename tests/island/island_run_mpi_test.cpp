// A whole island (rank 1) against a scripted server (rank 0) on the real
// launcher and driver.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cfloat>
#include <chrono>
#include <string>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/rand15.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island.h"
#include "archipel/island/island_setup.h"
#include "archipel/messaging/message_layer.h"

namespace {

const GaParameters params = makeGaParameters();
using Row = std::vector<std::uint32_t>;

int worldRank() {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

float fitnessOf(const Row& genes) {
    std::vector<float> values(genes.size());
    decodeGenes(genes.data(), values.data(), params.dimension, params.min, params.max,
                params.max_int_value);
    return rastriginFitness(values.data(), params.dimension);
}

struct ServerLog {
    std::vector<Row> chromosomes;
    int requests = 0;
    int results = 0;
    float result = 0.0f;
};

// Plays the server for island 1: releases it after sending the given migrants,
// then takes everything it sends until its result.
ServerLog scriptServer(const std::vector<Row>& migrants) {
    while (!hasMessage(1, TAG_START)) {
    }
    (void)recvValue(1, TAG_START);
    for (const Row& migrant : migrants)
        sendGenes(migrant.data(), params.dimension, 1, TAG_GENES + 1);
    sendValue(1, TAG_START, 0.0f);

    ServerLog log;
    // The island's chromosomes may be seen after its result, whose tag differs:
    // after the result, keep taking them for a while.
    std::chrono::steady_clock::time_point resultSeen{};
    const auto settled = [&] {
        if (log.results == 0) return false;
        if (resultSeen == std::chrono::steady_clock::time_point{}) {
            resultSeen = std::chrono::steady_clock::now();
        }
        return log.chromosomes.size() >= 50 ||
               std::chrono::steady_clock::now() - resultSeen > std::chrono::seconds(10);
    };
    while (!settled()) {
        if (hasMessage(1, TAG_GENES)) {
            Row row(params.dimension);
            recvGenes(row.data(), params.dimension, 1, TAG_GENES);
            log.chromosomes.push_back(row);
        }
        if (hasMessage(1, TAG_REQUEST)) {
            (void)recvValue(1, TAG_REQUEST);
            ++log.requests;
        }
        if (log.results == 0 && hasMessage(1, TAG_RESULT)) {
            log.result = recvValue(1, TAG_RESULT);
            ++log.results;
        }
    }
    // Anything further would be a second result or a 51st chromosome.
    if (hasMessage(1, TAG_RESULT)) ++log.results;
    if (hasMessage(1, TAG_GENES)) log.chromosomes.emplace_back();
    return log;
}

TEST(IslandRun, EmigratesFiftyTimesKeepsTheBestMigrantAndReportsItsFitness) {
    const Row optimum(params.dimension, 6);      // the grid optimum
    const Row sameFitness(params.dimension, 9);  // another row of equal fitness
    std::vector<float> scratchRow(params.dimension);
    if (worldRank() == 1) {
        runIsland(params, 1, scratchRow.data(), ARCHIPEL_KERNEL_FILE);
    } else {
        const ServerLog log = scriptServer({optimum, sameFitness});
        EXPECT_EQ(log.chromosomes.size(), 50u);
        EXPECT_EQ(log.results, 1);
        // The optimum is taken at once and nothing can beat it; the equal row
        // that follows never displaces it.
        for (const Row& row : log.chromosomes) EXPECT_EQ(row, optimum);
        EXPECT_EQ(log.result, fitnessOf(optimum));
        EXPECT_LE(log.requests, 50);
    }
    flushSends();
}

TEST(IslandRun, TakesOneMigrantPerCallInTheOrderSent) {
    const Row worse(params.dimension, 0);
    const Row better(params.dimension, 6);
    if (worldRank() == 0) {
        sendGenes(worse.data(), params.dimension, 1, TAG_GENES + 1);
        sendGenes(better.data(), params.dimension, 1, TAG_GENES + 1);
    } else {
        IslandState state;
        allocateHostArrays(state, params);
        seedRand15(1);
        drawInitialPopulation(state, params, nullptr);
        state.evaluator = std::make_unique<HostProblemEvaluator>(params);
        state.firstValue = FLT_MAX;
        state.secondValue = FLT_MAX;
        const Row secondParent = state.secondParent;
        std::vector<float> scratchRow(params.dimension);
        while (!hasMessage(0, TAG_GENES + 1)) {
        }
        EXPECT_TRUE(
            (receivePendingMigrant(state, params, 1, scratchRow.data()).migrantsReceived > 0));
        EXPECT_EQ(state.firstParent, worse);
        while (!(receivePendingMigrant(state, params, 1, scratchRow.data()).migrantsReceived > 0)) {
        }
        EXPECT_EQ(state.firstParent, better);
        // The displaced first parent is not moved into second place.
        EXPECT_EQ(state.secondParent, secondParent);
        EXPECT_FALSE(
            (receivePendingMigrant(state, params, 1, scratchRow.data()).migrantsReceived > 0));
    }
    flushSends();
}

// Five migrants pending and an intake of three: one generation's intake takes
// three of them in the order sent, the next the last two, the one after none.
// The marker follows the migrants from the same sender, so once it is seen
// the migrants are pending too.
TEST(IslandRun, TakesAtMostTheIntakeOfPendingMigrantsPerCall) {
    GaParameters intakeOfThree = params;
    intakeOfThree.migration.intake = 3;
    const std::vector<Row> migrants = {Row(params.dimension, 1), Row(params.dimension, 2),
                                       Row(params.dimension, 3), Row(params.dimension, 4),
                                       Row(params.dimension, 5)};
    // The previous test's island must be done taking before these are sent.
    MPI_Barrier(MPI_COMM_WORLD);
    if (worldRank() == 0) {
        for (const Row& migrant : migrants)
            sendGenes(migrant.data(), params.dimension, 1, TAG_GENES + 1);
        sendValue(1, TAG_RESULT, 0.0f);
    } else {
        IslandState state;
        allocateHostArrays(state, intakeOfThree);
        seedRand15(1);
        drawInitialPopulation(state, intakeOfThree, nullptr);
        state.evaluator = std::make_unique<HostProblemEvaluator>(intakeOfThree);
        state.firstValue = FLT_MAX;
        state.secondValue = FLT_MAX;
        std::vector<float> scratchRow(params.dimension);
        while (!hasMessage(0, TAG_RESULT)) {
        }
        (void)recvValue(0, TAG_RESULT);
        const std::uint32_t expected[] = {3, 2, 0};
        const std::size_t lastTaken[] = {2, 4, 4};
        for (std::size_t call = 0; call < 3; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            EXPECT_EQ(
                takePendingMigrants(state, intakeOfThree, 1, scratchRow.data()).migrantsReceived,
                expected[call]);
            EXPECT_EQ(state.migrant, migrants[lastTaken[call]]);
        }
    }
    flushSends();
}

}  // namespace
