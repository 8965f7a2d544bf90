// Whole jobs with the fused device sequence: every process prints what it
// prints with the standard sequence, and one island ends where the standard
// sequence ends from the same seed, with a built-in problem and with a user
// fitness.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

const std::vector<std::string> fused = {"--device-sequence", "fused"};

std::vector<std::string> withFused(std::vector<std::string> args) {
    args.insert(args.end(), fused.begin(), fused.end());
    return args;
}

TEST(FusedSequenceJob, EveryProcessPrintsWhatTheStandardSequencePrints) {
    constexpr int size = 3;
    const std::vector<std::string> run = {"--engine", "device", "--generations",
                                          "200",      "--seed", "8"};
    const RankedRun standard = runRanked(size, ARCHIPEL_PROGRAM, {}, run);
    const RankedRun lean = runRanked(size, ARCHIPEL_PROGRAM, {}, withFused(run));
    ASSERT_FALSE(lean.run.timedOut);
    ASSERT_EQ(lean.run.exitCode, 0) << lean.run.err;
    // No process had anything to report.
    EXPECT_TRUE(linesStartingWith(lean.run.err, "rank ").empty()) << lean.run.err;
    expectServerOutput(lean.lines[0], size);
    for (int rank = 1; rank < size; ++rank) {
        SCOPED_TRACE("island " + std::to_string(rank));
        const Lines& lines = lean.lines[static_cast<std::size_t>(rank)];
        const Lines& expected = standard.lines[static_cast<std::size_t>(rank)];
        ASSERT_EQ(lines.size(), expected.size()) << lean.run.out;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (isRunTimeLine(expected[k])) {
                EXPECT_TRUE(isRunTimeLine(lines[k])) << lines[k];
            } else {
                EXPECT_EQ(lines[k], expected[k]);
            }
        }
    }
}

std::vector<double> finalValues(const std::vector<std::string>& args) {
    return oneIslandFinalValues(ARCHIPEL_PROGRAM, args);
}

// One island exchanges with nobody, so its run is its seed's alone.
TEST(FusedSequenceJob, OneIslandEndsWhereTheStandardSequenceEndsFromTheSameSeed) {
    const std::vector<std::vector<std::string>> runs = {
        {"--engine", "device", "--problem", "schwefel", "--gene-bits", "8", "--generations", "150",
         "--seed", "21"},
        {"--fitness", ARCHIPEL_TEST_FITNESS_DIR "/rosenbrock.cl", "--min", "-2.048", "--max",
         "2.048", "--gene-bits", "12", "--generations", "150", "--seed", "3"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(testing::PrintToString(run));
        const std::vector<double> standard = finalValues(run);
        ASSERT_EQ(standard.size(), 1u);
        EXPECT_EQ(finalValues(withFused(run)), standard);
    }
}

}  // namespace
