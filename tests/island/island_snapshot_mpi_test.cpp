// An island's snapshot at a generation boundary (island_snapshot.h) on every
// breeder and kind of fitness, on the real driver: an island run to a
// boundary, captured, and restored into a fresh island of another seed ends
// where the uninterrupted island ends, bit for bit; bytes that are not such
// a snapshot are refused and change nothing. One process: its rank is the
// island's server, which sends two migrants at one boundary and never
// receives what the island emigrates until the run is over.
#include <gtest/gtest.h>
#include <mpi.h>

#include <ostream>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/rand15.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_log.h"
#include "archipel/island/island_setup.h"
#include "archipel/island/island_snapshot.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/objective/user_objective.h"
#include "tests/island/quiet_prepare.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Case {
    const char* name;
    Engine engine;
    DeviceSequence sequence;
    std::string fitnessFile;  // empty: the built-in problem
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

GaParameters paramsOf(const Case& c) {
    GaParameters params = makeGaParameters();
    params.dimension = 6;
    params.populationSize = 40;
    params.geneBits = 12;
    params.max_int_value = deriveMaxIntValue(params.geneBits);
    params.engine = c.engine;
    params.deviceSequence = c.sequence;
    // Short periods, so that the countdowns restart within the run.
    params.migrationPeriod = 3;
    params.stagnationLimit = 2;
    params.fitnessFile = c.fitnessFile;
    params.pythonModule = PYTHON_MODULE_FILE;
    if (isInProcessObjective(c.fitnessFile)) {
        // The objective's own bounds, as the process hands them to the run.
        const ObjectiveLoad load =
            loadUserObjective(params.fitnessFile, params.dimension, "", params.pythonModule);
        if (load.objective) params.bounds = load.objective->bounds();
    }
    return params;
}

// A log that keeps history rows every other generation, so that some wait
// unsent at a boundary.
IslandLog historyLog(const GaParameters& params, std::uint64_t seed, float firstValue) {
    IslandLog log;
    startIslandLog(log, params, 1, seed, firstValue, 0);
    log.keepHistory = true;
    log.historyEvery = 2;
    return log;
}

// Receives what the island sent its own rank as the server's, so that no
// message outlives the run.
void drainOwnMessages() {
    for (;;) {
        int pending = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &pending, &status);
        if (!pending) return;
        int bytes = 0;
        MPI_Get_count(&status, MPI_BYTE, &bytes);
        std::vector<char> message(static_cast<std::size_t>(bytes) + 1);
        MPI_Recv(message.data(), bytes, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
    }
}

// Two migrants reach the island in the generations after this boundary, in
// every run that passes it: the island's own rank plays the server.
constexpr std::uint32_t migrantsArriveAt = 4;

void sendMigrants(const GaParameters& params) {
    for (const Gene gene : {Gene{1}, Gene{2}}) {
        const std::vector<Gene> migrant(params.dimension, gene);
        sendGenes(migrant.data(), params.dimension, params.serverRank, TAG_GENES + 1);
    }
}

// An island (rank 1 of a server at its own rank) run from start to
// params.generations: what it captured at each boundary it passed, by
// generation, and where it ended.
struct IslandRun {
    std::vector<Bytes> atBoundary;
    IslandPosition lastPosition;
};

IslandRun runIsland(IslandState& state, const GaParameters& params, IslandLog& log,
                    const IslandPosition& start) {
    IslandRun run;
    run.atBoundary.resize(params.generations + 1);
    GenerationBoundaries boundaries;
    boundaries.start = start;
    boundaries.atBoundary = [&](const IslandPosition& position) {
        run.atBoundary[position.generation] = captureIsland(state, params, position, &log);
        run.lastPosition = position;
        if (position.generation == migrantsArriveAt) sendMigrants(params);
    };
    std::vector<float> scratchRow(params.dimension);
    EXPECT_TRUE(runGenerations(state, params, 1, scratchRow.data(), 0, &log, nullptr, &boundaries));
    drainOwnMessages();
    return run;
}

class IslandSnapshot : public testing::TestWithParam<Case> {};

TEST_P(IslandSnapshot, RestoredIslandEndsWhereTheUninterruptedOneEnds) {
    GaParameters params = paramsOf(GetParam());
    constexpr std::uint32_t generations = 12;
    constexpr std::uint32_t seed = 5;

    // Uninterrupted, capturing at every boundary.
    params.generations = generations;
    IslandState whole;
    const QuietPreparation prepared = prepareIslandQuietly(whole, params, seed);
    ASSERT_TRUE(prepared.ok) << prepared.err;
    IslandLog wholeLog = historyLog(params, seed, whole.firstValue);
    const IslandRun wholeRun = runIsland(whole, params, wholeLog, firstPosition(params));
    ASSERT_EQ(wholeRun.lastPosition.migrantsReceived, 2u);
    const Rand15State wholeGenerator = processRandom;
    tearDownIsland(whole);

    for (const std::uint32_t k : {0u, 7u}) {
        SCOPED_TRACE("resumed from generation " + std::to_string(k));
        // Run to k and stop there, as a job that ends at a checkpoint.
        GaParameters toK = params;
        toK.generations = k;
        IslandState first;
        ASSERT_TRUE(prepareIslandQuietly(first, toK, seed).ok);
        IslandLog firstLog = historyLog(toK, seed, first.firstValue);
        const Bytes snapshot = runIsland(first, toK, firstLog, firstPosition(toK)).atBoundary[k];
        tearDownIsland(first);
        ASSERT_EQ(snapshot, wholeRun.atBoundary[k]);

        // A fresh island of another seed, restored and run on to the end.
        IslandState resumed;
        ASSERT_TRUE(prepareIslandQuietly(resumed, params, seed + 1).ok);
        IslandLog resumedLog = historyLog(params, seed + 1, resumed.firstValue);
        IslandPosition position;
        std::string error;
        ASSERT_TRUE(restoreIsland(resumed, params, position, &resumedLog, snapshot.data(),
                                  snapshot.size(), error))
            << error;
        EXPECT_EQ(position.generation, k);
        const IslandRun rest = runIsland(resumed, params, resumedLog, position);
        // The whole state: parents, values, population, fitness, generator,
        // what the breeder keeps, the position and the log.
        EXPECT_EQ(rest.atBoundary[generations], wholeRun.atBoundary[generations]);
        EXPECT_EQ(processRandom.counter, wholeGenerator.counter);
        EXPECT_EQ(processRandom.remaining, wholeGenerator.remaining);
        EXPECT_EQ(resumedLog.record.finalFitness, wholeLog.record.finalFitness);
        EXPECT_EQ(resumedLog.pendingRows.size(), wholeLog.pendingRows.size());
        tearDownIsland(resumed);
    }
}

const std::string clFitness = std::string(ARCHIPEL_TEST_FITNESS_DIR) + "/sphere.cl";
const std::string sharedObjective = std::string(TEST_LIBRARY_DIR) + "/sum_of_squares.so";
// Without bounds of its own, which the fused sequence's one domain needs.
const std::string unboundedObjective = std::string(TEST_LIBRARY_DIR) + "/fitness_only.so";
const std::string pythonObjective = std::string(TEST_PYTHON_DIR) + "/sum_of_squares.py";

INSTANTIATE_TEST_SUITE_P(
    BreedersAndFitness, IslandSnapshot,
    testing::Values(
        Case{"host_builtin", Engine::host, DeviceSequence::standard, ""},
        Case{"host_shared", Engine::host, DeviceSequence::standard, sharedObjective},
        Case{"host_python", Engine::host, DeviceSequence::standard, pythonObjective},
        Case{"standard_builtin", Engine::device, DeviceSequence::standard, ""},
        Case{"standard_opencl", Engine::device, DeviceSequence::standard, clFitness},
        Case{"standard_shared", Engine::device, DeviceSequence::standard, sharedObjective},
        Case{"standard_python", Engine::device, DeviceSequence::standard, pythonObjective},
        Case{"fused_builtin", Engine::device, DeviceSequence::fused, ""},
        Case{"fused_opencl", Engine::device, DeviceSequence::fused, clFitness},
        Case{"fused_shared", Engine::device, DeviceSequence::fused, unboundedObjective}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Bytes changed from a good snapshot of a host island, each refused with the
// reason named and nothing of the island, its log or the generator changed.
TEST(IslandSnapshotRefusal, BadBytesAreRefusedAndChangeNothing) {
    GaParameters params = makeGaParameters();
    params.dimension = 5;
    params.populationSize = 16;
    params.engine = Engine::host;
    params.generations = 3;
    IslandState state;
    ASSERT_TRUE(prepareIslandQuietly(state, params, 9).ok);
    IslandLog log = historyLog(params, 9, state.firstValue);
    const IslandRun run = runIsland(state, params, log, firstPosition(params));
    const Bytes& good = run.atBoundary[3];
    const Bytes unchanged = captureIsland(state, params, run.lastPosition, &log);
    ASSERT_EQ(good, unchanged) << "a host island at its last boundary";

    const std::size_t breederAt = islandSnapshotFixedSize(params);
    // What a device breeder's snapshot would hold there: nothing.
    const auto deviceBreeders = [&] {
        const std::size_t kept = 4 + 4 * std::size_t{params.populationSize};
        Bytes bytes(good.begin(), good.begin() + breederAt);
        bytes.insert(bytes.end(), 4, 0);
        bytes.insert(bytes.end(), good.begin() + breederAt + 4 + kept, good.end());
        return bytes;
    };
    const auto changed = [&](std::size_t at, std::uint8_t value) {
        Bytes bytes = good;
        bytes[at] = value;
        return bytes;
    };
    struct Refusal {
        const char* what;
        Bytes bytes;
        const char* reason;
    };
    const Refusal refusals[] = {
        {"empty", {}, "shorter than its header"},
        {"magic", changed(0, 'X'), "not an island snapshot"},
        {"version", changed(4, 2), "layout version 2"},
        {"dimension", changed(8, 6), "dimension 6, this run's is 5"},
        {"population", changed(12, 17), "population size 17"},
        {"header only", Bytes(good.begin(), good.begin() + 20), "truncated"},
        {"last byte cut", Bytes(good.begin(), good.end() - 1), "truncated"},
        {"one byte more",
         [&] {
             Bytes bytes = good;
             bytes.push_back(0);
             return bytes;
         }(),
         "1 more than its fields"},
        {"generator", changed(56, 5), "no snapshot has"},
        {"a device breeder's", deviceBreeders(), "breeder"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        IslandPosition position;
        std::string error;
        EXPECT_FALSE(
            restoreIsland(state, params, position, &log, r.bytes.data(), r.bytes.size(), error));
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(captureIsland(state, params, run.lastPosition, &log), unchanged);
    }
    tearDownIsland(state);
}

}  // namespace
