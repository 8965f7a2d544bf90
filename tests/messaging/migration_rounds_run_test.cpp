// Whole jobs under the synchronous migration schedule: with --seed a job of
// several islands ends on the same final line run after run, whatever the
// topology, the answer's size or the kind of engine, while the islands still
// exchange migrants; a job stopped early by an island's own rule does not
// leave the others waiting for a round.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

constexpr int processes = 5;
constexpr int runs = 3;

struct Case {
    std::string name;
    std::vector<std::string> arguments;
};

const std::vector<std::string> schwefelRun = {
    "--seed",      "42", "--problem",     "schwefel", "--dimension",          "30",
    "--gene-bits", "10", "--generations", "150",      "--migration-schedule", "synchronous"};

std::vector<std::string> withRun(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = schwefelRun;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

class SynchronousSchedule : public testing::TestWithParam<Case> {};

TEST_P(SynchronousSchedule, EveryRunEndsOnTheSameFinalLine) {
    const Case& c = GetParam();
    std::vector<std::vector<double>> finalLines;
    for (int run = 0; run < runs; ++run) {
        const CommandResult job = runJob(processes, ARCHIPEL_PROGRAM, c.arguments);
        ASSERT_FALSE(job.timedOut) << job.out << job.err;
        ASSERT_EQ(job.exitCode, 0) << job.err;
        const auto finalLine = findFinalLine(job.out);
        ASSERT_TRUE(finalLine.has_value()) << job.out;
        ASSERT_EQ(finalLine->size(), static_cast<std::size_t>(processes - 1));
        finalLines.push_back(*finalLine);
    }
    for (int run = 1; run < runs; ++run) EXPECT_EQ(finalLines[run], finalLines[0]) << run;
}

INSTANTIATE_TEST_SUITE_P(
    Policies, SynchronousSchedule,
    testing::Values(Case{"host engine, every better island", withRun({"--engine", "host"})},
                    Case{"host engine, random topology, one migrant",
                         withRun({"--engine", "host", "--migration-topology", "random",
                                  "--migrants", "1", "--migration-period", "7"})},
                    Case{"device, ring",
                         withRun({"--engine", "device", "--migration-topology", "ring"})}),
    NameOfCase());

// Islands whose target holds stop at generations of their own, before rounds
// that the others then hold without them: no island is left waiting.
TEST(SynchronousScheduleStops, IslandsThatStopEarlyLeaveNoRoundWaiting) {
    const std::string results = makeEmptyFolder("rounds-target") + "/results.json";
    const CommandResult job =
        runJob(processes, ARCHIPEL_PROGRAM,
               {"--results", results, "--seed", "42", "--problem", "schwefel", "--dimension", "30",
                "--gene-bits", "10", "--generations", "100000", "--target", "100", "--engine",
                "host", "--migration-schedule", "synchronous"},
               60.0);
    ASSERT_FALSE(job.timedOut) << job.out << job.err;
    EXPECT_EQ(job.exitCode, 0) << job.err;
    const auto finalLine = findFinalLine(job.out);
    ASSERT_TRUE(finalLine.has_value()) << job.out;
    for (const double value : *finalLine) EXPECT_LE(value, 100.0);
    const nlohmann::json record = nlohmann::json::parse(readFile(results), nullptr, false);
    ASSERT_FALSE(record.is_discarded());
    std::set<int> generations;
    for (const auto& island : record.at("islands")) {
        EXPECT_EQ(island.at("stopped_by"), "target");
        generations.insert(island.at("generations_run").get<int>());
    }
    EXPECT_GT(generations.size(), 1u) << "every island stopped at the same generation";
}

}  // namespace
