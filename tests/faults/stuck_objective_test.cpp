// Whole jobs whose objective stops returning part way: the island's guard
// ends it, or a stop signal does after its grace, and the job still leaves
// the records of what was done (the results of every island, the island
// marked as stopped by its guard or the signal, the history of its completed
// generations) with the status of a failure or of a stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/stop_signal.h"
#include "tests/support/job_launch.h"

namespace {

using testing::HasSubstr;

constexpr int processes = 2;        // the server and the island whose objective sticks
constexpr int completedCalls = 20;  // stuck_after_calls's calls that return

const std::string stuckPython = std::string(HOSTILE_PYTHON_DIR) + "/stuck_after_calls.py";
const std::string stuckLibrary = std::string(HOSTILE_LIBRARY_DIR) + "/stuck_after_calls.so";

struct Case {
    std::string name;
    std::string objective;  // stuck_after_calls, .py or .so
    std::vector<std::string> options;
    std::string stoppedBy;  // the island's stopped_by
    int status;             // the job's, with Open MPI
    std::string errorLine;
    bool signalled = false;  // SIGTERM to every process once the objective is stuck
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
    static int jobNumber = 0;
    const std::string jobMark =
        "STUCK_OBJECTIVE_JOB=" + std::to_string(getpid()) + "." + std::to_string(++jobNumber);
    std::thread signaller;
    RunOptions run;
    run.environment = {jobMark};
    run.timeoutSeconds = 60.0;
    run.onOutput = [&](const std::string& out, RunControl&) {
        if (!c.signalled || signaller.joinable() ||
            out.find(std::string(startLine) + "\n") == std::string::npos) {
            return;
        }
        signaller = std::thread([jobMark] {
            // The objective's 20 calls take a few milliseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            for (int rank = 0; rank < processes; ++rank) {
                for (const pid_t pid : rankProcesses(ARCHIPEL_PROGRAM, jobMark, rank)) {
                    kill(pid, SIGTERM);
                }
            }
        });
    };
    const CommandResult job = runCommand(command, run);
    if (signaller.joinable()) signaller.join();

    ASSERT_FALSE(job.timedOut) << job.out << job.err;
    EXPECT_NE(job.exitCode, 0);
    if (launcherName() == "Open MPI") {
        EXPECT_EQ(job.exitCode, c.status) << job.err;
    }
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
                         testing::Values(Case{"python kernel timeout",
                                              stuckPython,
                                              {"--kernel-timeout", "1"},
                                              "guard",
                                              4,
                                              "archipel rank 1: the objective call of "},
                                         Case{"library kernel timeout",
                                              stuckLibrary,
                                              {"--kernel-timeout", "1"},
                                              "guard",
                                              4,
                                              "archipel rank 1: the objective call of "},
                                         Case{"python stop signal",
                                              stuckPython,
                                              {},
                                              "signal",
                                              stoppedBySignalStatus,
                                              "has not returned 2 s after the stop signal",
                                              true},
                                         Case{"library stop signal",
                                              stuckLibrary,
                                              {},
                                              "signal",
                                              stoppedBySignalStatus,
                                              "has not returned 2 s after the stop signal",
                                              true}),
                         NameOfCase());

}  // namespace
