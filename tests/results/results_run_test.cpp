// Whole jobs that keep records of themselves: the results file recomputes to
// the server's final line, the history agrees with the results, the plot
// script draws it, bad record paths stop the job before any island starts,
// and the progress line comes only when asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "archipel/ga/problem.h"
#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

using nlohmann::json;

struct CsvRow {
    int island = 0;
    std::uint32_t generation = 0;
    float best = 0.0f;
    float mean = 0.0f;
    std::uint32_t emigrated = 0;
    std::uint32_t migrantTaken = 0;
};

const std::string historyHeader = "island,generation,best,mean,emigrated,migrant_taken";

// The rows of a history file after its header; the header is checked.
std::vector<CsvRow> readHistory(const std::string& path) {
    const Lines lines = splitLines(readFile(path));
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0], historyHeader);
    std::vector<CsvRow> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        CsvRow row;
        char comma = 0;
        in >> row.island >> comma >> row.generation >> comma >> row.best >> comma >> row.mean >>
            comma >> row.emigrated >> comma >> row.migrantTaken;
        EXPECT_TRUE(in && in.peek() == EOF) << lines[i];
        rows.push_back(row);
    }
    return rows;
}

std::map<int, std::vector<CsvRow>> rowsByIsland(const std::vector<CsvRow>& rows) {
    std::map<int, std::vector<CsvRow>> byIsland;
    for (const CsvRow& row : rows) byIsland[row.island].push_back(row);
    return byIsland;
}

// One real job of a server and four islands with both files, run once for
// the tests that read them.
class RecordedJob : public ::testing::Test {
protected:
    static constexpr int processes = 5;
    static inline std::string folder;
    static inline RankedRun ranked;
    static inline json results;

    static void SetUpTestSuite() {
        folder = makeEmptyFolder("recorded-job");
        ranked = runRanked(processes, ARCHIPEL_PROGRAM, {},
                           {"--problem", "schwefel", "--dimension", "30", "--gene-bits", "8",
                            "--generations", "300", "--seed", "21", "--results",
                            folder + "/results.json", "--history", folder + "/history.csv"});
        results = json::parse(readFile(folder + "/results.json"), nullptr, false);
    }

    void SetUp() override {
        ASSERT_FALSE(ranked.run.timedOut);
        ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
        ASSERT_FALSE(results.is_discarded()) << readFile(folder + "/results.json");
    }
};

TEST_F(RecordedJob, EachIslandsDecodedValuesGiveItsFitnessAndTheServersValue) {
    expectServerOutput(ranked.lines[0], processes);
    const auto finalLine = finalLineValues(ranked.lines[0].back());
    ASSERT_TRUE(finalLine.has_value());
    ASSERT_EQ(finalLine->size(), std::size_t{processes - 1});
    const Problem* problem =
        findProblem(results.at("configuration").at("problem").get<std::string>());
    ASSERT_NE(problem, nullptr);
    const auto& islands = results.at("islands");
    ASSERT_EQ(islands.size(), std::size_t{processes - 1});
    EXPECT_EQ(results.at("job").at("processes"), processes);
    EXPECT_FALSE(results.at("job").at("mpi_library").get<std::string>().empty());
    float best = INFINITY;
    for (std::size_t i = 0; i < islands.size(); ++i) {
        const auto& island = islands[i];
        SCOPED_TRACE(island.dump());
        EXPECT_EQ(island.at("rank"), static_cast<int>(i) + 1);
        const auto values = island.at("values").get<std::vector<float>>();
        ASSERT_EQ(values.size(), 30u);
        const float reported = island.at("final_fitness").get<float>();
        EXPECT_EQ(problemFitness(*problem, values.data(), 30), reported);
        EXPECT_NEAR(static_cast<double>(reported), (*finalLine)[i],
                    5e-7 * std::fabs(reported) + 1e-6);
        EXPECT_EQ(island.at("generations_run"), 300);
        EXPECT_EQ(island.at("stopped_by"), "generations");
        EXPECT_LE(island.at("generation_of_best").get<int>(), 300);
        EXPECT_FALSE(island.at("platform").at("name").get<std::string>().empty());
        EXPECT_FALSE(island.at("device").at("name").get<std::string>().empty());
        EXPECT_LE(island.at("migrants_taken").get<int>(),
                  island.at("migrants_received").get<int>());
        EXPECT_EQ(island.at("evaluations").get<std::uint64_t>(),
                  256u * 300u + island.at("migrants_received").get<std::uint64_t>());
        EXPECT_FALSE(island.at("host").get<std::string>().empty());
        best = std::min(best, reported);
    }
    EXPECT_EQ(results.at("best").at("fitness").get<float>(), best);
    const json& job = results.at("job");
    EXPECT_EQ(job.at("stopped_by"), "generations");
    EXPECT_GE(job.at("wall_time_ms").get<std::int64_t>(), 0);
    EXPECT_EQ(job.at("started_utc").get<std::string>().size(), 20u) << job.dump();
    EXPECT_EQ(job.at("started_utc").get<std::string>().back(), 'Z');
    EXPECT_FALSE(job.at("program_version").get<std::string>().empty());
}

TEST_F(RecordedJob, HistoryHasEveryGenerationOfEveryIslandAndAgreesWithTheResults) {
    const auto byIsland = rowsByIsland(readHistory(folder + "/history.csv"));
    ASSERT_EQ(byIsland.size(), std::size_t{processes - 1});
    for (const auto& island : results.at("islands")) {
        const int rank = island.at("rank").get<int>();
        SCOPED_TRACE(rank);
        const auto& rows = byIsland.at(rank);
        ASSERT_EQ(rows.size(), 300u);
        std::uint32_t emigrated = 0, taken = 0;
        for (std::size_t g = 0; g < rows.size(); ++g) {
            EXPECT_EQ(rows[g].generation, g + 1);
            if (g > 0) {
                EXPECT_LE(rows[g].best, rows[g - 1].best) << "generation " << g + 1;
            }
            EXPECT_LE(rows[g].best, rows[g].mean);
            EXPECT_LE(rows[g].migrantTaken, 1u);
            emigrated += rows[g].emigrated;
            taken += rows[g].migrantTaken;
        }
        EXPECT_EQ(rows.back().best, island.at("final_fitness").get<float>());
        EXPECT_EQ(taken, island.at("migrants_taken").get<std::uint32_t>());
        EXPECT_EQ(emigrated, island.at("chromosomes_sent").get<std::uint32_t>());
        const auto ofBest = island.at("generation_of_best").get<std::uint32_t>();
        if (ofBest > 0) {
            EXPECT_EQ(rows[ofBest - 1].best, rows.back().best);
        }
        if (ofBest > 1) {
            EXPECT_GT(rows[ofBest - 2].best, rows.back().best);
        }
    }
}

TEST_F(RecordedJob, PlotHistoryDrawsAPng) {
    const std::string png = folder + "/history.png";
    const CommandResult plot = runCommand({PLOT_HISTORY_SCRIPT, folder + "/history.csv", "-o", png,
                                           "--results", folder + "/results.json"});
    ASSERT_EQ(plot.exitCode, 0) << plot.err;
    const std::string picture = readFile(png);
    EXPECT_EQ(picture.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_GT(picture.size(), 10000u);
}

TEST(HistoryEvery, RecordsEveryKthGenerationAndTheLast) {
    const std::string folder = makeEmptyFolder("history-every");
    const RankedRun ranked = runRanked(
        3, ARCHIPEL_PROGRAM, {},
        {"--generations", "50", "--history-every", "7", "--history", folder + "/history.csv"});
    ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    const auto byIsland = rowsByIsland(readHistory(folder + "/history.csv"));
    ASSERT_EQ(byIsland.size(), 2u);
    const std::vector<std::uint32_t> expected = {7, 14, 21, 28, 35, 42, 49, 50};
    for (const auto& [island, rows] : byIsland) {
        SCOPED_TRACE(island);
        std::vector<std::uint32_t> generations;
        for (const CsvRow& row : rows) generations.push_back(row.generation);
        EXPECT_EQ(generations, expected);
    }
}

// The budget holds at the first generation boundary at or past it: 1000
// evaluations of a population of 256 take four generations (1024), one
// island has no migrants to count.
TEST(EvaluationBudget, StopsAnIslandAtTheFirstBoundaryPastIt) {
    const std::string folder = makeEmptyFolder("evaluation-budget");
    const RankedRun ranked = runRanked(2, ARCHIPEL_PROGRAM, {},
                                       {"--engine", "host", "--population", "256", "--evaluations",
                                        "1000", "--results", folder + "/results.json"});
    ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    const json results = json::parse(readFile(folder + "/results.json"), nullptr, false);
    ASSERT_FALSE(results.is_discarded());
    const json& island = results.at("islands").at(0);
    EXPECT_EQ(island.at("generations_run"), 4);
    EXPECT_EQ(island.at("evaluations"), 1024);
    EXPECT_EQ(island.at("stopped_by"), "evaluations");
    EXPECT_EQ(results.at("job").at("stopped_by"), "evaluations");
    EXPECT_EQ(results.at("configuration").at("evaluations"), 1000);
}

CommandResult runArchipel(int processes, const std::vector<std::string>& args) {
    return runJob(processes, ARCHIPEL_PROGRAM, args);
}

struct BadPath {
    std::string option;
    std::string path;    // under the test's folder unless absolute
    std::string reason;  // part of the message
};

class BadRecordPath : public ::testing::TestWithParam<BadPath> {};

TEST_P(BadRecordPath, EndsTheJobBeforeAnyIslandStarts) {
    const BadPath& c = GetParam();
    const std::string folder = makeEmptyFolder("bad-path");
    const std::string path = c.path[0] == '/' ? c.path : folder + "/" + c.path;
    if (c.reason == "it is a folder") std::filesystem::create_directory(path);
    const CommandResult run = runArchipel(3, {c.option, path});
    ASSERT_FALSE(run.timedOut);
    EXPECT_NE(run.exitCode, 0);
    const auto messages = linesStartingWith(run.err, "archipel: ");
    ASSERT_EQ(messages.size(), 1u) << run.err;
    EXPECT_NE(messages[0].find(c.option + " '" + path + "'"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    EXPECT_EQ(run.out.find("SIZE = "), std::string::npos) << run.out;
    EXPECT_TRUE(run.leftBehind.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BadRecordPath,
    ::testing::Values(BadPath{"--results", "missing/results.json", "does not exist"},
                      BadPath{"--history", "missing/history.csv", "does not exist"},
                      BadPath{"--results", "a-folder", "it is a folder"},
                      BadPath{"--history", "/proc/archipel-history.csv", "no file can be made"}));

// Islands that run for a few seconds, so that the server hears their progress.
const std::vector<std::string> secondsLongRun = {"--generations", "4000000000", "--time-limit",
                                                 "2.5"};

TEST(Progress, AlwaysPrintsTheLineOnStandardErrorOnly) {
    const std::string folder = makeEmptyFolder("progress");
    std::vector<std::string> args = secondsLongRun;
    args.insert(args.end(), {"--progress=always", "--results", folder + "/results.json"});
    const RankedRun ranked = runRanked(3, ARCHIPEL_PROGRAM, {}, args);
    ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    expectServerOutput(ranked.lines[0], 3);
    const auto lines = linesStartingWith(ranked.run.err, "archipel progress: ");
    ASSERT_FALSE(lines.empty()) << ranked.run.err;
    EXPECT_NE(lines.back().find(" of 4000000000, best "), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find(" of 2 islands finished"), std::string::npos) << lines.back();
    for (const Lines& rank : ranked.lines) {
        for (const std::string& line : rank) EXPECT_EQ(line.find("progress"), std::string::npos);
    }
    const json results = json::parse(readFile(folder + "/results.json"));
    for (const auto& island : results.at("islands")) {
        EXPECT_EQ(island.at("stopped_by"), "time limit");
    }
}

TEST(Progress, AutoStaysQuietWithoutATerminal) {
    std::vector<std::string> args = secondsLongRun;
    args.push_back("--progress");
    const RankedRun ranked = runRanked(3, ARCHIPEL_PROGRAM, {}, args);
    ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    expectServerOutput(ranked.lines[0], 3);
    EXPECT_TRUE(linesStartingWith(ranked.run.err, "archipel progress: ").empty()) << ranked.run.err;
}

}  // namespace
