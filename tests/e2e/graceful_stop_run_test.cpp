// Whole jobs stopped by a signal, to the launcher (which passes some signals
// on to every process, and on others ends the job itself) or to one process
// of the job: every island stops at its next generation boundary, the
// server writes the record files and its final line, every process exits
// with the stopped status and none is left. A second signal ends the job at
// once instead.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/stop_signal.h"
#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

using json = nlohmann::json;

constexpr int processes = 4;  // the server and three islands
constexpr int islands = processes - 1;
constexpr int launcherTarget = -1;  // the signal goes to the launcher, not to a rank

// Generations enough that no island ends before the signal: the job would
// run for minutes.
const std::vector<std::string> longRun = {"--engine",        "host", "--dimension",   "20",
                                          "--seed",          "7",    "--generations", "50000000",
                                          "--history-every", "1000"};

struct Case {
    std::string name;
    int signalNumber;
    int target;                           // a rank, or launcherTarget
    std::vector<std::string> extra = {};  // options beyond the long run's
};

// Open MPI's launcher ends a job itself on a SIGTERM or SIGINT of its own: a
// second later it passes SIGTERM on to the processes, gives them another
// second before SIGKILL and then exits with 1, whatever their statuses.
// MPICH's passes the signal on and exits with theirs, as far as it has them:
// its helper reports a process that it has passed a signal to as ending with
// 0 unless it learnt the process's status before, so a job whose every
// process ended with 3 may end with 0 (the records say how it ended).
std::vector<int> expectedStatuses(const Case& c) {
    if (c.target != launcherTarget) return {stoppedBySignalStatus};
    if (launcherName() == "MPICH") return {stoppedBySignalStatus, 0};
    const bool launcherEndsJob = c.signalNumber == SIGTERM || c.signalNumber == SIGINT;
    return {launcherEndsJob ? 1 : stoppedBySignalStatus};
}

// The job's launcher: the process with the job's mark that the launch script
// became.
std::vector<pid_t> launcherProcesses(const std::string& jobMark) {
    std::vector<pid_t> found;
    for (const pid_t pid : processesWithEnvironment(jobMark)) {
        const std::string command = readFile("/proc/" + std::to_string(pid) + "/comm");
        if (command.rfind("mpiexec", 0) == 0 || command.rfind("mpirun", 0) == 0) {
            found.push_back(pid);
        }
    }
    return found;
}

std::vector<pid_t> targetProcesses(const std::string& jobMark, int target) {
    if (target == launcherTarget) return launcherProcesses(jobMark);
    return rankProcesses(ARCHIPEL_PROGRAM, jobMark, target);
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The folder's names that start with a dot: the record files' temporary files.
std::vector<std::string> hiddenNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.') names.push_back(name);
    }
    return names;
}

struct SignalledJob {
    CommandResult run;
    std::vector<pid_t> signalled;
    std::string folder;
};

// Runs the long job with record files in a folder of its own and sends the
// signals, one after the other, to target once every island has started.
SignalledJob runSignalledJob(const std::string& name, const std::vector<int>& signalNumbers,
                             int target, const std::vector<std::string>& extra = {}) {
    static int jobNumber = 0;
    SignalledJob job;
    job.folder = makeEmptyFolder(name);
    const std::string jobMark =
        "GRACEFUL_STOP_JOB=" + std::to_string(getpid()) + "." + std::to_string(++jobNumber);
    std::vector<std::string> command = mpiCommand(processes, ARCHIPEL_PROGRAM);
    command.insert(command.end(), longRun.begin(), longRun.end());
    command.insert(command.end(), extra.begin(), extra.end());
    command.insert(command.end(), {"--results", job.folder + "/results.json", "--history",
                                   job.folder + "/history.csv"});
    RunOptions options;
    options.environment = {jobMark};
    options.timeoutSeconds = 60.0;
    options.onOutput = [&](const std::string& out, RunControl&) {
        if (!job.signalled.empty() || countOf(out, std::string(startLine) + "\n") < islands) {
            return;
        }
        job.signalled = targetProcesses(jobMark, target);
        for (const int signalNumber : signalNumbers) {
            for (const pid_t pid : job.signalled) kill(pid, signalNumber);
        }
    };
    job.run = runCommand(command, options);
    return job;
}

class GracefulStop : public testing::TestWithParam<Case> {};

TEST_P(GracefulStop, IslandsStopAtABoundaryAndTheRecordsAreWritten) {
    const Case& c = GetParam();
    const SignalledJob job = runSignalledJob("graceful-stop", {c.signalNumber}, c.target, c.extra);
    const CommandResult& run = job.run;
    ASSERT_EQ(job.signalled.size(), 1u) << "no process to signal\n" << run.out << run.err;
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    const std::vector<int> statuses = expectedStatuses(c);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), run.exitCode), statuses.end())
        << "status " << run.exitCode << "\n"
        << run.err;
    EXPECT_TRUE(run.leftBehind.empty()) << run.leftBehind.size() << " processes left behind";
    const auto finalLine = findFinalLine(run.out);
    ASSERT_TRUE(finalLine.has_value()) << run.out;
    EXPECT_EQ(finalLine->size(), static_cast<std::size_t>(islands));

    const json results =
        json::parse(readFile(job.folder + "/results.json"), nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(results.is_discarded()) << readFile(job.folder + "/results.json");
    ASSERT_EQ(results.at("islands").size(), static_cast<std::size_t>(islands));
    for (const json& island : results.at("islands")) {
        EXPECT_EQ(island.at("stopped_by"), "signal") << island.dump();
        EXPECT_GT(island.at("generations_run").get<std::uint64_t>(), 0u);
        EXPECT_LT(island.at("generations_run").get<std::uint64_t>(), 50000000u);
    }
    // Whole rows only, the last one of each island at its last generation.
    const Lines history = splitLines(readFile(job.folder + "/history.csv"));
    ASSERT_GT(history.size(), 1u);
    for (std::size_t row = 1; row < history.size(); ++row) {
        EXPECT_EQ(countOf(history[row], ","), 5u) << history[row];
    }
    EXPECT_TRUE(hiddenNames(job.folder).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, GracefulStop,
    testing::Values(Case{"SIGTERM to the launcher", SIGTERM, launcherTarget},
                    Case{"SIGINT to the launcher", SIGINT, launcherTarget},
                    Case{"SIGUSR1 to the launcher", SIGUSR1, launcherTarget},
                    Case{"SIGTERM to the server", SIGTERM, 0},
                    Case{"SIGUSR1 to the server", SIGUSR1, 0},
                    Case{"SIGTERM to island 2", SIGTERM, 2}, Case{"SIGINT to island 1", SIGINT, 1},
                    Case{"SIGTERM to island 3 under the synchronous schedule",
                         SIGTERM,
                         3,
                         {"--migration-schedule", "synchronous", "--migration-period", "3"}}),
    NameOfCase());

// Two signals to the server before it can finish: it ends by the second, and
// the launcher ends the rest of the job; no record file is half written.
// They differ, since a signal sent while the same one is still pending is
// one signal.
TEST(SecondSignal, EndsTheJobAtOnce) {
    const SignalledJob job = runSignalledJob("second-signal", {SIGTERM, SIGINT}, 0);
    const CommandResult& run = job.run;
    ASSERT_EQ(job.signalled.size(), 1u) << "no process to signal\n" << run.out << run.err;
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.exitCode, stoppedBySignalStatus);
    EXPECT_TRUE(run.leftBehind.empty()) << run.leftBehind.size() << " processes left behind";
    EXPECT_FALSE(findFinalLine(run.out).has_value()) << run.out;
    EXPECT_FALSE(std::filesystem::exists(job.folder + "/results.json"));
    EXPECT_TRUE(hiddenNames(job.folder).empty());
}

}  // namespace
