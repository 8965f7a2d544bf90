// archipel as the user runs it: through the MPI launcher, checked line by line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "tests/support/job_launch.h"

namespace {

// With one process, rank 0 is the server and no rank is left to be an island. The third expected
// line is the server's line of values with no values in it, the line that WholeJob reads as
// server[2].
TEST(ArchipelRun, OneProcessIsAServerWithoutIslands) {
    RunOptions options;
    options.stdinMode = StdinMode::Closed;
    const auto run = runCommand(mpiCommand(1, ARCHIPEL_PROGRAM), options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(splitLines(run.out), (Lines{identificationLine(1, 0), std::string(serverLine), ""}));
}

// Started from a shell without a launcher, the program is a job of one
// process; with a terminal on its input (script gives it one, and types the
// key the server waits for) it says so on standard error, its standard
// output the same as without one.
TEST(ArchipelRun, AloneAtATerminalItHintsAtTheLauncher) {
    const std::string hint =
        "archipel: a job of one process is the migration server with no "
        "island; start it under an MPI launcher with 2 or more processes";
    const Lines output = {identificationLine(1, 0), std::string(serverLine), ""};
    const auto atTerminal = runCommand(
        {"/bin/sh", "-c", "printf '\\n' | script -qfec \"$0\" /dev/null", ARCHIPEL_PROGRAM});
    ASSERT_FALSE(atTerminal.timedOut);
    EXPECT_EQ(atTerminal.exitCode, 0) << atTerminal.out << atTerminal.err;
    // The terminal carries both streams, each line ended with a carriage return.
    Lines seen;
    for (std::string line : splitLines(atTerminal.out)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(hint, 0) == 0 || line.find("SIZE = ") != std::string::npos ||
            line == serverLine)
            seen.push_back(line.rfind(hint, 0) == 0 ? hint : line);
    }
    EXPECT_EQ(seen, (Lines{hint, identificationLine(1, 0), std::string(serverLine)}))
        << atTerminal.out;

    const auto withoutTerminal = runCommand({ARCHIPEL_PROGRAM});
    ASSERT_FALSE(withoutTerminal.timedOut);
    EXPECT_EQ(withoutTerminal.exitCode, 0) << withoutTerminal.err;
    EXPECT_EQ(splitLines(withoutTerminal.out), output);
    EXPECT_EQ(withoutTerminal.err.find(hint), std::string::npos) << withoutTerminal.err;
}

// The grid optimum (every gene 6 or 9) as the server prints it.
std::string gridOptimumText() {
    const GaParameters params = makeGaParameters();
    // The genes are decoded and scored with the program's own functions, so the expected text
    // follows a change of dimension, range or gene size in makeGaParameters.
    const std::vector<std::uint32_t> genes(params.dimension, 6);
    std::vector<float> values(params.dimension);
    decodeGenes(genes.data(), values.data(), params.dimension, params.min, params.max,
                params.max_int_value);
    char text[32];
    std::snprintf(text, sizeof text, "%f",
                  static_cast<double>(rastriginFitness(values.data(), params.dimension)));
    return text;
}

// The parameter is the number of processes, the server included, so a job of size n has n - 1
// islands.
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
    {
        SCOPED_TRACE("server");
        expectServerOutput(server, size);
    }
    // A fatal check, since server[2] is read below and must exist.
    ASSERT_EQ(server.size(), 3u) << run.out;
    // Every island finds the grid optimum well within its 1000 generations.
    std::string allAtOptimum;
    // A space follows each value, the last one too: with 5 processes the line is four copies of
    // the text, each ending in a space.
    for (int island = 1; island < size; ++island) allAtOptimum += gridOptimumText() + " ";
    EXPECT_EQ(server[2], allAtOptimum);

    for (int rank = 1; rank < size; ++rank) {
        SCOPED_TRACE("island " + std::to_string(rank));
        const auto& lines = byRank[static_cast<std::size_t>(rank)];
        ASSERT_EQ(lines.size(), 7u) << run.out << run.err;
        EXPECT_EQ(lines[0], identificationLine(size, rank));
        EXPECT_EQ(lines[1], islandLine);
        EXPECT_FALSE(lines[2].empty());  // the platform's name
        EXPECT_EQ(lines[3], startLine);
        EXPECT_EQ(lines[4], "");
        // The run time differs from run to run, so the line is checked for its form and not its
        // value.
        EXPECT_TRUE(isRunTimeLine(lines[5])) << lines[5];
        EXPECT_EQ(lines[6], "");
    }
}

// GoogleTest accepts letters, digits and underscores in these names; 5 gives "5processes".
std::string processCount(const testing::TestParamInfo<int>& param) {
    return std::to_string(param.param) + "processes";
}

INSTANTIATE_TEST_SUITE_P(ServerAndIslands, WholeJob, testing::Values(2, 5), processCount);

TEST(ArchipelRun, EveryRankIdentifiesItselfBeforeItsRole) {
    constexpr int size = 4;
    const auto ranked = runRanked(size, ARCHIPEL_PROGRAM);
    const auto& run = ranked.run;
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto byRank = ranked.lines;
    for (int rank = 0; rank < size; ++rank) {
        const auto& lines = byRank[static_cast<std::size_t>(rank)];
        // Two lines are enough here: what follows the role line is left to WholeJob.
        ASSERT_GE(lines.size(), 2u) << "rank " << rank;
        EXPECT_EQ(lines[0], identificationLine(size, rank));
        EXPECT_EQ(lines[1], rank == 0 ? serverLine : islandLine);
    }
}

}  // namespace
