// The results JSON and history CSV as the server writes them from a job's
// records, the check of a record path, and the atomic write that never leaves
// half a file under the asked-for name.
#include "archipel/results/results_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "archipel/ga/encoding.h"

namespace {

namespace fs = std::filesystem;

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
    JobRecord job;
    job.processes = 4;
    job.mpiLibrary = "some MPI 1.0";
    job.startedUtc = "2026-12-25T18:46:20Z";
    job.wallMilliseconds = 4321;
    job.islands = {islandOf(1, 5.0f, 9), islandOf(2, 8.0f, 3), islandOf(3, 5.0f, 6)};
    job.history = {{{1, 9.5f, 20.25f, 1, 0}, {2, 5.0f, 11.0f, 0, 1}}, {}, {{3, 5.0f, 6.0f, 2, 0}}};
    return job;
}

GaParameters smallProblem() {
    GaParameters params = makeGaParameters();
    params.dimension = 3;
    return params;
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        char name[] = "/tmp/archipel-results-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ResultsJson, HoldsConfigurationJobIslandsAndTheBest) {
    const GaParameters params = smallProblem();
    const std::string config =
        "# comment\nproblem = 'rastrigin'\ndimension = 3\nmin = -5.12\n"
        "seed = 18446744073709551615\nverbose = false\n";
    const auto results = nlohmann::json::parse(resultsJson(threeIslandJob(), params, config));

    const auto& configuration = results.at("configuration");
    EXPECT_EQ(configuration.at("problem"), "rastrigin");
    EXPECT_EQ(configuration.at("dimension"), 3);
    EXPECT_EQ(configuration.at("seed").get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_EQ(configuration.at("verbose"), false);
    EXPECT_FALSE(configuration.contains("# comment"));
    EXPECT_EQ(results.at("job").at("processes"), 4);
    EXPECT_EQ(results.at("job").at("islands"), 3);
    EXPECT_EQ(results.at("job").at("mpi_library"), "some MPI 1.0");
    EXPECT_EQ(results.at("job").at("started_utc"), "2026-12-25T18:46:20Z");
    EXPECT_EQ(results.at("job").at("wall_time_ms"), 4321);
    EXPECT_EQ(results.at("job").at("evaluations"), 3 * 2563);
    EXPECT_EQ(results.at("job").at("stopped_by"), "target");
    EXPECT_FALSE(results.at("job").at("program_version").get<std::string>().empty());

    const auto& islands = results.at("islands");
    ASSERT_EQ(islands.size(), 3u);
    const auto& second = islands.at(1);
    EXPECT_EQ(second.at("rank"), 2);
    EXPECT_EQ(second.at("seed"), 1002);
    EXPECT_EQ(second.at("device").at("name"), "device 2");
    EXPECT_EQ(second.at("final_fitness").get<float>(), 8.0f);
    EXPECT_EQ(second.at("genes"), nlohmann::json::array({3, 3, 3}));
    std::vector<float> decoded(3);
    const Gene genes[] = {3, 3, 3};
    decodeGenes(genes, decoded.data(), 3, params.min, params.max, params.max_int_value);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(second.at("values").at(i).get<float>(), decoded[i]) << i;
    }
    EXPECT_EQ(second.at("stopped_by"), "target");
    EXPECT_EQ(second.at("host"), "node2");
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
    const std::vector<Case> cases = {
        {{StopReason::target, StopReason::target}, false, "target"},
        {{StopReason::target, StopReason::evaluations}, false, "mixed"},
        {{StopReason::generations, StopReason::signal}, true, "signal"},
        {{StopReason::evaluations}, false, "evaluations"},
    };
    for (const Case& c : cases) {
        JobRecord job = threeIslandJob();
        job.islands.resize(c.islands.size());
        for (std::size_t i = 0; i < c.islands.size(); ++i) job.islands[i].stoppedBy = c.islands[i];
        job.stoppedBySignal = c.signalled;
        const auto results = nlohmann::json::parse(resultsJson(job, smallProblem(), ""));
        EXPECT_EQ(results.at("job").at("stopped_by"), c.expected) << c.expected;
    }
}

TEST(ResultsJson, AJobWithoutIslandsHasNoBest) {
    JobRecord job;
    job.processes = 1;
    const auto results = nlohmann::json::parse(resultsJson(job, smallProblem(), ""));
    EXPECT_TRUE(results.at("islands").empty());
    EXPECT_TRUE(results.at("best").is_null());
}

TEST(HistoryCsv, OneRowPerIslandAndRecordedGenerationUnderAHeader) {
    EXPECT_EQ(historyCsv(threeIslandJob()),
              "island,generation,best,mean,emigrated,migrant_taken\n"
              "1,1,9.5,20.25,1,0\n"
              "1,2,5,11,0,1\n"
              "3,3,5,6,2,0\n");
}

TEST(RecordPath, FoldersThatTakeNoFileAreRefusedWithTheirReason) {
    TempFolder folder;
    const struct {
        std::string path;
        std::string reason;  // empty: accepted
    } cases[] = {
        {folder.file("results.json"), ""},
        {folder.file("missing/results.json"), "does not exist"},
        {folder.path.string(), "it is a folder"},
        {"/proc/archipel-results.json", "no file can be made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string error = checkRecordPath("--results", c.path);
        if (c.reason.empty()) {
            EXPECT_EQ(error, "");
            continue;
        }
        EXPECT_NE(error.find("--results '" + c.path + "'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find("allowed: "), std::string::npos) << error;
    }
    // The check leaves nothing behind.
    EXPECT_TRUE(fs::is_empty(folder.path));
}

TEST(AtomicWrite, ReplacesTheFileWhole) {
    TempFolder folder;
    const std::string path = folder.file("results.json");
    std::ofstream(path) << "old";
    EXPECT_EQ(writeFileAtomically(path, "new text\n"), "");
    EXPECT_EQ(contentOf(path), "new text\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

// A file size limit makes the write fail part way, as a full disk does.
TEST(AtomicWrite, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempFolder folder;
    const std::string path = folder.file("history.csv");
    std::ofstream(path) << "old";
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string error = writeFileAtomically(path, std::string(100000, 'x'));
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_NE(error.find("writing failed"), std::string::npos) << error;
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, WriteRunRecordsNamesTheFileThatFailed) {
    GaParameters params = smallProblem();
    params.records.historyFile = "/proc/archipel-history.csv";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeRunRecords(threeIslandJob(), params, ""));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("archipel: --history '/proc/archipel-history.csv': "), std::string::npos)
        << err;
}

}  // namespace
