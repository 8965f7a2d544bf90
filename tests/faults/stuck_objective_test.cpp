// Whole jobs whose objective stops returning part way: the island's guard
// ends it, and the job still leaves the records of what was done (the
// results of every island, the island marked as stopped by its guard, the
// history of its completed generations) with a status that says it failed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

using testing::HasSubstr;

constexpr int processes = 2;        // the server and the island whose objective sticks
constexpr int completedCalls = 20;  // stuck_after_calls.py's calls that return

struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string stoppedBy;  // the island's stopped_by
    int status;             // the job's, with Open MPI
    std::string errorLine;
};

class StuckObjective : public testing::TestWithParam<Case> {};

std::map<int, int> historyRowsByIsland(const std::string& csv) {
    std::map<int, int> rows;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) ++rows[std::stoi(line.substr(0, line.find(',')))];
    return rows;
}

TEST_P(StuckObjective, EndsWithTheRecordsOfWhatWasDone) {
    const Case& c = GetParam();
    const std::string folder = makeEmptyFolder("stuck_objective");
    ASSERT_NE(folder, "");
    const std::string results = folder + "/results.json";
    const std::string history = folder + "/history.csv";
    std::vector<std::string> command = mpiCommand(processes, ARCHIPEL_PROGRAM);
    const std::vector<std::string> options = {
        "--engine",      "host",
        "--fitness",     std::string(HOSTILE_PYTHON_DIR) + "/stuck_after_calls.py",
        "--dimension",   "4",
        "--population",  "8",
        "--generations", "1000",
        "--results",     results,
        "--history",     history};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), c.options.begin(), c.options.end());
    RunOptions run;
    run.timeoutSeconds = 60.0;
    const CommandResult job = runCommand(command, run);

    ASSERT_FALSE(job.timedOut) << job.out << job.err;
    EXPECT_NE(job.exitCode, 0);
    if (launcherName() == "Open MPI") EXPECT_EQ(job.exitCode, c.status) << job.err;
    EXPECT_THAT(job.err, HasSubstr(c.errorLine));
    const nlohmann::json record = nlohmann::json::parse(readFile(results), nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << job.err << readFile(results);
    ASSERT_EQ(record.at("islands").size(), std::size_t{processes - 1});
    const auto& island = record.at("islands").at(0);
    EXPECT_EQ(island.at("stopped_by"), c.stoppedBy);
    // Some of the calls that returned were its completed generations' (the
    // initial population and migrants take calls too).
    const int generations = island.at("generations_run").get<int>();
    EXPECT_GT(generations, 0);
    EXPECT_LT(generations, completedCalls);
    EXPECT_EQ(historyRowsByIsland(readFile(history))[1], generations);
}

INSTANTIATE_TEST_SUITE_P(Guards, StuckObjective,
                         testing::Values(Case{"kernel timeout",
                                              {"--kernel-timeout", "1"},
                                              "guard",
                                              4,
                                              "archipel rank 1: the objective call of "}),
                         NameOfCase());

}  // namespace
