// A whole island (rank 1) with a user fitness against a scripted server
// (rank 0) that records each chromosome's fitness as the server does: the
// recorded values must be what the user's function gives for those genes.
#include <gtest/gtest.h>
#include <mpi.h>

#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/problem.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island.h"
#include "archipel/island/island_setup.h"
#include "archipel/island/user_fitness.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/messaging/migration_server.h"

namespace {

using Row = std::vector<Gene>;

// The island's evaluator on one decoded row, as migrant intake asks it.
float rowFitness(IslandState& state, const float* values, std::uint32_t dimension) {
    float value = 0.0f;
    state.evaluator->evaluateRows(nullptr, values, 1, dimension, &value);
    return value;
}

GaParameters userFitnessRun() {
    GaParameters params = makeGaParameters();
    params.fitnessFile = ARCHIPEL_TEST_FITNESS_DIR "/rastrigin.cl";
    params.migrationPeriod = 1;
    params.stagnationLimit = 0;
    params.generations = 12;
    return params;
}

int worldRank() {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

struct Recorded {
    std::vector<Row> rows;
    std::vector<float> values;
};

// Releases island 1 and records every chromosome until its result; each
// generation emigrates once.
Recorded recordChromosomes(const GaParameters& params) {
    while (!hasMessage(1, TAG_START)) {
    }
    (void)recvValue(1, TAG_START);
    sendValue(1, TAG_START, 0.0f);
    Recorded recorded;
    std::vector<float> scratchRow(params.dimension);
    bool resultTaken = false;
    while (!resultTaken || recorded.rows.size() < params.generations) {
        if (hasMessage(1, TAG_GENES)) {
            Row row(params.dimension);
            recvGenes(row.data(), params.dimension, 1, TAG_GENES);
            recorded.values.push_back(
                fitnessOfTakenChromosome(params, 1, row.data(), scratchRow.data()));
            recorded.rows.push_back(row);
        }
        if (!resultTaken && hasMessage(1, TAG_RESULT)) {
            (void)recvValue(1, TAG_RESULT);
            resultTaken = true;
        }
    }
    return recorded;
}

TEST(UserFitnessRun, TheServerRecordsTheIslandsValuesForTheSameGenes) {
    const GaParameters params = userFitnessRun();
    std::vector<float> scratchRow(params.dimension);
    if (worldRank() == 1) {
        runIsland(params, 1, scratchRow.data(), ARCHIPEL_KERNEL_FILE);
        flushSends();
        return;
    }
    const Recorded recorded = recordChromosomes(params);
    ASSERT_EQ(recorded.rows.size(), std::size_t{params.generations});
    // The same function on a device of this process's own, row by row.
    IslandState checker;
    ASSERT_TRUE(prepareIsland(checker, params, 1, 3, ARCHIPEL_KERNEL_FILE, nullptr, nullptr));
    for (std::size_t k = 0; k < recorded.rows.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "chromosome " << k);
        decodeGenes(recorded.rows[k].data(), scratchRow.data(), params.dimension, params.min,
                    params.max, params.max_int_value);
        EXPECT_EQ(recorded.values[k], rowFitness(checker, scratchRow.data(), params.dimension));
        EXPECT_EQ(recorded.values[k], rastriginFitness(scratchRow.data(), params.dimension));
    }
    tearDownIsland(checker);
    flushSends();
}

}  // namespace
