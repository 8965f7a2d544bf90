// archipel as the user runs it: through the MPI launcher, checked line by line.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "tests/support/run_command.h"

namespace {

using Lines = std::vector<std::string>;

std::string identification(int size, int rank) {
    return "SIZE = " + std::to_string(size) + " RANK = " + std::to_string(rank);
}

TEST(ArchipelRun, OneProcessIsAServerWithoutIslands) {
    RunOptions options;
    options.stdinMode = StdinMode::Closed;
    const auto run = runCommand(mpiCommand(1, ARCHIPEL_PROGRAM), options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(splitLines(run.out), (Lines{identification(1, 0), "Running server", ""}));
}

// The grid optimum (every gene 6 or 9) as the server prints it.
std::string gridOptimumText() {
    const GaParameters params = makeGaParameters();
    const std::vector<std::uint32_t> genes(params.dimension, 6);
    std::vector<float> values(params.dimension);
    decodeGenes(genes.data(), values.data(), params.dimension, params.min, params.max,
                params.max_int_value);
    char text[32];
    std::snprintf(text, sizeof text, "%f",
                  static_cast<double>(rastriginFitness(values.data(), params.dimension)));
    return text;
}

// The final line's values, or an empty list when it is not a row of "%f ".
std::vector<double> finalValues(const std::string& line) {
    static const std::regex row(R"((-?[0-9]+\.[0-9]{6} )*)");
    if (!std::regex_match(line, row)) return {};
    std::vector<double> values;
    std::istringstream in(line);
    for (double v; in >> v;) values.push_back(v);
    return values;
}

class WholeJob : public testing::TestWithParam<int> {};

TEST_P(WholeJob, EveryIslandRunsAndTheServerPrintsOneValuePerIsland) {
    const int size = GetParam();
    RunOptions options;
    options.stdinMode = StdinMode::Closed;
    options.timeoutSeconds = 600;
    const auto ranked = runRanked(size, ARCHIPEL_PROGRAM, options);
    const auto& run = ranked.run;
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;

    const auto byRank = ranked.lines;
    const auto& server = byRank[0];
    ASSERT_EQ(server.size(), 3u) << run.out;
    EXPECT_EQ(server[0], identification(size, 0));
    EXPECT_EQ(server[1], "Running server");
    ASSERT_EQ(finalValues(server[2]).size(), static_cast<std::size_t>(size - 1)) << server[2];
    // Every island finds the grid optimum well within its 1000 generations.
    std::string allAtOptimum;
    for (int island = 1; island < size; ++island) allAtOptimum += gridOptimumText() + " ";
    EXPECT_EQ(server[2], allAtOptimum);

    const std::regex runTime(R"(Vrijeme:[0-9]+\.000000)");
    for (int rank = 1; rank < size; ++rank) {
        SCOPED_TRACE("island " + std::to_string(rank));
        const auto& lines = byRank[static_cast<std::size_t>(rank)];
        // Launchers drop a tagged line's text when it is empty, so empty lines
        // show as lines of their own or not at all: compare the others.
        std::vector<std::string> text;
        for (const auto& line : lines) {
            if (!line.empty()) text.push_back(line);
        }
        ASSERT_EQ(text.size(), 5u) << run.out;
        EXPECT_EQ(text[0], identification(size, rank));
        EXPECT_EQ(text[1], "Running OpenCL platform code");
        EXPECT_FALSE(text[2].empty());  // the platform's name
        EXPECT_EQ(text[3], "Start");
        EXPECT_TRUE(std::regex_match(text[4], runTime)) << text[4];
    }
}

std::string processCount(const testing::TestParamInfo<int>& param) {
    return std::to_string(param.param) + "processes";
}

INSTANTIATE_TEST_SUITE_P(ServerAndIslands, WholeJob, testing::Values(2, 5), processCount);

TEST(ArchipelRun, UntaggedOutputHasTheRunTimeBlock) {
    // Without tags the island's run-time block stands as printed: an empty
    // line, the time, an empty line.
    const auto run = runCommand(mpiCommand(2, ARCHIPEL_PROGRAM));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = splitLines(run.out);
    const std::regex runTime(R"(Vrijeme:[0-9]+\.000000)");
    std::size_t found = 0;
    for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
        if (std::regex_match(lines[k], runTime)) {
            ++found;
            EXPECT_EQ(lines[k - 1], "");
            EXPECT_EQ(lines[k + 1], "");
        }
    }
    EXPECT_EQ(found, 1u) << run.out;
}

TEST(ArchipelRun, EveryRankIdentifiesItselfBeforeItsRole) {
    constexpr int size = 4;
    const auto ranked = runRanked(size, ARCHIPEL_PROGRAM);
    const auto& run = ranked.run;
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto byRank = ranked.lines;
    for (int rank = 0; rank < size; ++rank) {
        const auto& lines = byRank[static_cast<std::size_t>(rank)];
        ASSERT_GE(lines.size(), 2u) << "rank " << rank;
        EXPECT_EQ(lines[0], identification(size, rank));
        EXPECT_EQ(lines[1], rank == 0 ? "Running server" : "Running OpenCL platform code");
    }
}

}  // namespace
