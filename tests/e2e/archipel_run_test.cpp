// archipel as the user runs it: through the MPI launcher, checked line by line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(ArchipelRun, EveryRankIdentifiesItselfBeforeItsRole) {
    constexpr int size = 4;
    const auto run = runCommand(mpiCommand(size, ARCHIPEL_PROGRAM, true));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto byRank = linesByRank(run.out, size);
    for (int rank = 0; rank < size; ++rank) {
        const auto& lines = byRank[static_cast<std::size_t>(rank)];
        ASSERT_GE(lines.size(), 2u) << "rank " << rank;
        EXPECT_EQ(lines[0], identification(size, rank));
        EXPECT_EQ(lines[1], rank == 0 ? "Running server" : "Running OpenCL platform code");
    }
}

}  // namespace
