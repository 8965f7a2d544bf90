// Whole jobs with other operators than the default's: one island ends on
// the same value from the same seed on every breeder (device standard,
// device fused, host engine), and a job of islands that migrate under the
// robust preset runs to its end like the default's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// One island exchanges with nobody, so its run is its seed's alone.
TEST(OperatorsJob, OneIslandEndsAlikeOnEveryBreeder) {
    const std::vector<std::vector<std::string>> runs = {
        {"--preset", "robust", "--dimension", "50", "--gene-bits", "10", "--generations", "150",
         "--seed", "5"},
        {"--problem", "schwefel", "--gene-code", "gray", "--crossover", "uniform", "--mutation",
         "flip", "--mutation-rate", "0.05", "--gene-bits", "16", "--generations", "100", "--seed",
         "12"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(testing::PrintToString(run));
        const std::vector<double> standard =
            oneIslandFinalValues(ARCHIPEL_PROGRAM, with(run, {"--engine", "device"}));
        ASSERT_EQ(standard.size(), 1u);
        EXPECT_EQ(oneIslandFinalValues(ARCHIPEL_PROGRAM, with(run, {"--device-sequence", "fused"})),
                  standard);
        EXPECT_EQ(oneIslandFinalValues(ARCHIPEL_PROGRAM, with(run, {"--engine", "host"})),
                  standard);
    }
}

TEST(OperatorsJob, IslandsThatMigrateUnderThePresetRunToTheirEnd) {
    constexpr int size = 4;
    const RankedRun job = runRanked(size, ARCHIPEL_PROGRAM, {},
                                    {"--preset", "robust", "--engine", "host", "--dimension", "30",
                                     "--gene-bits", "10", "--generations", "300", "--seed", "3"});
    ASSERT_FALSE(job.run.timedOut);
    ASSERT_EQ(job.run.exitCode, 0) << job.run.err;
    EXPECT_TRUE(linesStartingWith(job.run.err, "rank ").empty()) << job.run.err;
    expectServerOutput(job.lines[0], size);
}

}  // namespace
