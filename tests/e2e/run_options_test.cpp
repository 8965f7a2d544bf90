// archipel's run options in whole jobs: seeds make a one-island job
// reproducible, and the stopping rules end islands early while the server
// still reports one value per island.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

// The server's final values of a job of processes with args, after checking
// the job ended well and the server's output is whole.
std::vector<double> finalValuesOf(int processes, const std::vector<std::string>& args,
                                  RankedRun* keep = nullptr) {
    const RankedRun ranked = runRanked(processes, ARCHIPEL_PROGRAM, {}, args);
    EXPECT_FALSE(ranked.run.timedOut);
    EXPECT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    expectServerOutput(ranked.lines[0], processes);
    if (keep) *keep = ranked;
    const auto values = finalLineValues(ranked.lines[0].empty() ? "" : ranked.lines[0].back());
    return values.value_or(std::vector<double>{});
}

// A problem that no island solves in a short run, so that final values tell
// runs apart.
const std::vector<std::string> hardRun = {"--problem",   "schwefel", "--dimension",   "30",
                                          "--gene-bits", "8",        "--generations", "60"};

std::vector<std::string> withSeed(const std::string& seed) {
    std::vector<std::string> args = hardRun;
    args.insert(args.end(), {"--seed", seed});
    return args;
}

TEST(Seed, SameSeedSameOneIslandRunOtherSeedOtherRun) {
    const auto first = finalValuesOf(2, withSeed("11"));
    const auto again = finalValuesOf(2, withSeed("11"));
    const auto other = finalValuesOf(2, withSeed("12"));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

TEST(StoppingRules, TargetEndsEveryIslandOnceReached) {
    // Every island's initial best is below 1e30, so none runs a generation.
    RankedRun ranked;
    const auto values =
        finalValuesOf(4, {"--target", "1e30", "--generations", "4000000000"}, &ranked);
    ASSERT_EQ(values.size(), 3u);
    for (int island = 1; island < 4; ++island) {
        SCOPED_TRACE(island);
        int runTimeLines = 0;
        for (const std::string& line : ranked.lines[island]) runTimeLines += isRunTimeLine(line);
        EXPECT_EQ(runTimeLines, 1);
    }
    EXPECT_LT(ranked.run.seconds, 60.0);
}

TEST(StoppingRules, TimeLimitEndsIslandsThatWouldRunForDays) {
    RankedRun ranked;
    const auto values =
        finalValuesOf(3, {"--time-limit", "0.5", "--generations", "4000000000"}, &ranked);
    EXPECT_EQ(values.size(), 2u);
    EXPECT_LT(ranked.run.seconds, 60.0);
}

}  // namespace
