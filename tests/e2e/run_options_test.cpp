// archipel's run options in whole jobs: seeds make a one-island job
// reproducible, a job without --seed draws a seed of its own and records it,
// and the stopping rules end islands early while the server
// still reports one value per island.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"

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

// The results file of a one-island job of hardRun with extra arguments.
nlohmann::json resultsOf(const std::string& results, std::vector<std::string> extra) {
    std::vector<std::string> args = hardRun;
    args.insert(args.end(), {"--results", results});
    args.insert(args.end(), extra.begin(), extra.end());
    const CommandResult run = runJob(2, ARCHIPEL_PROGRAM, args, 120.0);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(readFile(results), nullptr, false);
}

TEST(Seed, AJobWithoutOneDrawsItsOwnAndItsRecordRepeatsTheRun) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("run_options_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string first = (folder / "first.json").string();
    const std::string second = (folder / "second.json").string();
    // Started together, within the same second.
    auto firstJob = std::async(std::launch::async, [&] { return resultsOf(first, {}); });
    const nlohmann::json secondRun = resultsOf(second, {});
    const nlohmann::json firstRun = firstJob.get();
    ASSERT_FALSE(firstRun.is_discarded());
    ASSERT_FALSE(secondRun.is_discarded());
    const auto seedOf = [](const nlohmann::json& json) {
        return json["configuration"]["seed"].get<std::uint64_t>();
    };
    ASSERT_TRUE(firstRun["configuration"].contains("seed"));
    ASSERT_TRUE(secondRun["configuration"].contains("seed"));
    EXPECT_NE(seedOf(firstRun), seedOf(secondRun));
    for (const nlohmann::json* json : {&firstRun, &secondRun}) {
        EXPECT_LE(seedOf(*json),
                  static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    }

    const nlohmann::json repeated = resultsOf((folder / "repeated.json").string(),
                                              {"--seed", std::to_string(seedOf(firstRun))});
    ASSERT_FALSE(repeated.is_discarded());
    EXPECT_EQ(seedOf(repeated), seedOf(firstRun));
    const nlohmann::json& island = firstRun["islands"][0];
    const nlohmann::json& again = repeated["islands"][0];
    EXPECT_EQ(again["seed"], island["seed"]);
    EXPECT_EQ(again["genes"], island["genes"]);
    EXPECT_EQ(again["final_fitness"], island["final_fitness"]);
    std::filesystem::remove_all(folder);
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
