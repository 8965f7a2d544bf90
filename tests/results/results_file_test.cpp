// The results JSON as the server writes it from a job's records, and the
// writing of the results file with its failures reported.
#include "archipel/results/results_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "archipel/ga/encoding.h"
#include "tests/results/record_files.h"

namespace {

// Builds job records by hand, turns them into results JSON and parses that text again, so the
// checks concern the values a reader gets and not the layout of the text. The helpers supply
// islands whose fields depend on their rank, a job of three such islands and parameters for a
// problem of dimension 3. The later tests pass the same records to writeRunRecords, which writes
// the file and returns whether all records succeeded. They capture stderr around that call to
// check exactly what is reported.
IslandRecord islandOf(int rank, float fitness, Gene gene) {
    IslandRecord island;
    island.rank = rank;
    island.seed = 1000u + static_cast<unsigned>(rank);
    island.platformName = "platform";
    island.deviceName = "device " + std::to_string(rank);
    island.finalFitness = fitness;
    island.bestGenes.assign(3, gene);
    island.generationOfBest = 7;
    island.generationsRun = 9;
    island.runMilliseconds = 120;
    island.stoppedBy = StopReason::target;
    island.chromosomesSent = 4;
    island.requestsSent = 2;
    island.migrantsReceived = 3;
    island.migrantsTaken = 1;
    island.evaluations = 2563;
    island.hostName = "node" + std::to_string(rank);
    return island;
}

// Two islands of equal fitness and a worse one between them: the best is the
// lowest rank of the equal two.
JobRecord threeIslandJob() {
    // Lower fitness is better here, so ranks 1 and 3 tie at 5 and rank 2 is worse at 8. The genes
    // 9 and 6 differ so that a test can tell which of the tied islands was chosen.
    JobRecord job;
    job.processes = 4;
    job.mpiLibrary = "some MPI 1.0";
    job.startedUtc = "2026-12-25T18:46:20Z";
    job.wallMilliseconds = 4321;
    job.islands = {islandOf(1, 5.0f, 9), islandOf(2, 8.0f, 3), islandOf(3, 5.0f, 6)};
    return job;
}

// The dimension has to match the three genes that islandOf gives each island. The gene range and
// the largest integer value stay as makeGaParameters sets them.
GaParameters smallProblem() {
    GaParameters params = makeGaParameters();
    params.dimension = 3;
    return params;
}

TEST(ResultsJson, HoldsConfigurationJobIslandsAndTheBest) {
    const GaParameters params = smallProblem();
    // One entry for each kind of value: text, integer, floating point and boolean. The seed is the
    // largest signed 64-bit integer; passing through a double would round it to 2^63 and the check
    // below would fail.
    const std::vector<ConfigEntry> config = {{"problem", std::string("rastrigin")},
                                             {"dimension", std::int64_t{3}},
                                             {"min", -5.12},
                                             {"seed", std::int64_t{9223372036854775807}},
                                             {"verbose", false}};
    // parse throws on malformed text, so reaching the checks already shows that the output is
    // valid JSON.
    const auto results = nlohmann::json::parse(resultsJson(threeIslandJob(), params, config));

    const auto& configuration = results.at("configuration");
    EXPECT_EQ(configuration.at("problem"), "rastrigin");
    EXPECT_EQ(configuration.at("dimension"), 3);
    EXPECT_EQ(configuration.at("min"), -5.12);
    EXPECT_EQ(configuration.at("seed").get<std::int64_t>(), 9223372036854775807);
    EXPECT_EQ(configuration.at("verbose"), false);
    EXPECT_EQ(configuration.size(), config.size());
    EXPECT_EQ(results.at("job").at("processes"), 4);
    EXPECT_EQ(results.at("job").at("islands"), 3);
    EXPECT_EQ(results.at("job").at("mpi_library"), "some MPI 1.0");
    EXPECT_EQ(results.at("job").at("started_utc"), "2026-12-25T18:46:20Z");
    EXPECT_EQ(results.at("job").at("wall_time_ms"), 4321);
    // The job's count is the sum over its islands, 3 * 2563 = 7689.
    EXPECT_EQ(results.at("job").at("evaluations"), 3 * 2563);
    EXPECT_EQ(results.at("job").at("stopped_by"), "target");
    EXPECT_FALSE(results.at("job").at("program_version").get<std::string>().empty());

    const auto& islands = results.at("islands");
    ASSERT_EQ(islands.size(), 3u);
    // Islands stand in the order of the job's records, so index 1 is rank 2, with seed 1000 + 2
    // and genes of 3.
    const auto& second = islands.at(1);
    EXPECT_EQ(second.at("rank"), 2);
    EXPECT_EQ(second.at("seed"), 1002);
    EXPECT_EQ(second.at("device").at("name"), "device 2");
    EXPECT_EQ(second.at("final_fitness").get<float>(), 8.0f);
    EXPECT_EQ(second.at("genes"), nlohmann::json::array({3, 3, 3}));
    std::vector<float> decoded(3);
    const Gene genes[] = {3, 3, 3};
    // The expected values come from decoding the same genes with the same range. They are compared
    // as exact floats, so the JSON must carry enough digits to restore each one.
    decodeGenes(genes, decoded.data(), 3, params.min, params.max, params.max_int_value);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(second.at("values").at(i).get<float>(), decoded[i]) << i;
    }
    EXPECT_EQ(second.at("stopped_by"), "target");
    EXPECT_EQ(second.at("host"), "node2");
    // The spelled-out pair in the first entry fixes the element type, which lets the others be
    // plain braces.
    for (const auto& [key, value] : {std::pair{"generation_of_best", 7},
                                     {"generations_run", 9},
                                     {"run_time_ms", 120},
                                     {"chromosomes_sent", 4},
                                     {"requests_sent", 2},
                                     {"migrants_received", 3},
                                     {"migrants_taken", 1},
                                     {"evaluations", 2563}}) {
        EXPECT_EQ(second.at(key), value) << key;
    }
    // The value is the island's rank, not its index: rank 1 wins the tie with rank 3, and its
    // genes of 9 confirm it.
    EXPECT_EQ(results.at("best").at("island"), 1);
    EXPECT_EQ(results.at("best").at("fitness").get<float>(), 5.0f);
    EXPECT_EQ(results.at("best").at("genes"), nlohmann::json::array({9, 9, 9}));
}

// The job's reason: a signal stops every island; without one the islands'
// own reason when they agree.
TEST(ResultsJson, TheJobsStopReason) {
    struct Case {
        std::vector<StopReason> islands;
        bool signalled;
        std::string expected;
    };
    // Two different reasons without a signal give "mixed", while the third case also disagrees but
    // gives "signal" because the job's flag takes precedence.
    const std::vector<Case> cases = {
        {{StopReason::target, StopReason::target}, false, "target"},
        {{StopReason::target, StopReason::evaluations}, false, "mixed"},
        {{StopReason::generations, StopReason::signal}, true, "signal"},
        {{StopReason::evaluations}, false, "evaluations"},
    };
    for (const Case& c : cases) {
        JobRecord job = threeIslandJob();
        // Shrinks the three ready-made islands to the number in the case. A case with more than
        // three would add islands that islandOf never filled.
        job.islands.resize(c.islands.size());
        for (std::size_t i = 0; i < c.islands.size(); ++i) job.islands[i].stoppedBy = c.islands[i];
        job.stoppedBySignal = c.signalled;
        const auto results = nlohmann::json::parse(resultsJson(job, smallProblem(), {}));
        EXPECT_EQ(results.at("job").at("stopped_by"), c.expected) << c.expected;
    }
}

TEST(ResultsJson, AJobWithoutIslandsHasNoBest) {
    JobRecord job;
    job.processes = 1;
    const auto results = nlohmann::json::parse(resultsJson(job, smallProblem(), {}));
    // The island list is still present, as an empty array, and best is present as null, so a
    // reader finds both keys in either case.
    EXPECT_TRUE(results.at("islands").empty());
    EXPECT_TRUE(results.at("best").is_null());
}

// JSON has no NaN or infinity; each is a string of its own, and a finite
// value stays a number.
TEST(ResultsJson, NonFiniteFloatsAreToldApartAsStrings) {
    JobRecord job;
    job.processes = 4;
    job.islands = {islandOf(1, NAN, 0), islandOf(2, INFINITY, 0), islandOf(3, -INFINITY, 0)};
    GaParameters params = smallProblem();
    // An infinite range lets the decoded gene values become non-finite too, so the values array is
    // tested along with the fitness.
    params.min = -INFINITY;
    params.max = INFINITY;
    const auto results = nlohmann::json::parse(resultsJson(job, params, {}));
    const char* const expected[] = {"nan", "inf", "-inf"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(results.at("islands").at(i).at("final_fitness"), expected[i]) << i;
    }
    for (const auto& value : results.at("islands").at(0).at("values")) {
        // Which values turn out non-finite is left open; what matters is that none becomes null,
        // which is how the JSON library writes NaN and infinity by itself.
        EXPECT_TRUE(value.is_string() || value.is_number()) << value;
        EXPECT_FALSE(value.is_null());
    }
    // The island with NaN comes first and must not win: every ordered comparison with NaN is
    // false, so a simple search for the smallest value that began there would never move on to
    // -inf.
    EXPECT_EQ(results.at("best").at("fitness"), "-inf");
    const auto finite = nlohmann::json::parse(resultsJson(threeIslandJob(), smallProblem(), {}));
    // The fitness 5 has to be written with a fraction or exponent, since the parser would read a
    // bare 5 as an integer.
    EXPECT_TRUE(finite.at("best").at("fitness").is_number_float());
}

TEST(WriteRunRecords, NamesTheResultsFileThatFailed) {
    TempFolder folder;
    GaParameters params = smallProblem();
    // The path may be the private copy or the system's own device, so the expected message is
    // built from this field.
    params.records.resultsFile = privateDevice(folder.path.string(), fullDevice);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeRunRecords(threeIslandJob(), params, {}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "archipel: --results '" + params.records.resultsFile +
                       "': writing failed: No space left on device\n");
}

// The history is written during the run; its failure was reported then and
// only makes the outcome false.
TEST(WriteRunRecords, AFailedHistoryMakesTheOutcomeFalseWithoutAWordMore) {
    TempFolder folder;
    GaParameters params = smallProblem();
    params.records.resultsFile = folder.file("results.json");
    JobRecord job = threeIslandJob();
    // The results file itself can be written, so this flag alone makes the outcome false.
    job.historyWritten = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeRunRecords(job, params, {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A failed history does not stop the results from being written: the file must exist and
    // parse.
    EXPECT_FALSE(nlohmann::json::parse(contentOf(folder.file("results.json"))).is_discarded());
    job.historyWritten = true;
    // The same job and path again, with only the flag turned, now succeed and replace the earlier
    // results.
    EXPECT_TRUE(writeRunRecords(job, params, {}));
}

}  // namespace
