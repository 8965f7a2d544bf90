// A process of a running archipel job killed with SIGKILL: the job must end
// within the bound with a non-zero status and leave no process behind,
// whatever the phase. An island killed during its set-up leaves the other
// islands polling in the start handshake and the server waiting for its
// ready message; killed once the islands run, it leaves the server waiting
// for its result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

constexpr int processes = 4;                // the server and three islands
constexpr double boundSeconds = 60.0;       // the whole run
constexpr double endsWithinSeconds = 20.0;  // from the kill to the launcher's end

struct Case {
    std::string name;
    int victim;           // the rank killed
    std::string trigger;  // killed as soon as the job's output holds this
};

class ProcessLoss : public testing::TestWithParam<Case> {};

TEST_P(ProcessLoss, JobEndsWithAFailureAndNoProcessLeft) {
    const Case& c = GetParam();
    static int caseNumber = 0;
    const std::string jobMark =
        "PROCESS_LOSS_JOB=" + std::to_string(getpid()) + "." + std::to_string(++caseNumber);
    std::vector<pid_t> killed;
    Clock::time_point killedAt{};
    RunOptions options;
    options.environment = {jobMark};
    options.timeoutSeconds = boundSeconds;
    options.onOutput = [&](const std::string& out, RunControl&) {
        if (!killed.empty() || out.find(c.trigger) == std::string::npos) return;
        killed = rankProcesses(ARCHIPEL_PROGRAM, jobMark, c.victim);
        for (pid_t pid : killed) kill(pid, SIGKILL);
        killedAt = Clock::now();
    };
    const auto run = runCommand(mpiCommand(processes, ARCHIPEL_PROGRAM), options);
    const double afterKill = std::chrono::duration<double>(Clock::now() - killedAt).count();

    ASSERT_EQ(killed.size(), 1u) << "rank " << c.victim << " not found running\n" << run.out;
    RecordProperty("seconds after the kill", std::to_string(afterKill));
    RecordProperty("exit status", run.exitCode);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_NE(run.exitCode, 0);
    EXPECT_LT(afterKill, endsWithinSeconds);
    // Both launchers name the killed process's signal: Open MPI on standard
    // error, MPICH among the job's standard output.
    EXPECT_THAT(run.err + run.out, HasSubstr("signal 9"));
    EXPECT_FALSE(findFinalLine(run.out).has_value()) << run.out;
    EXPECT_TRUE(run.leftBehind.empty()) << run.leftBehind.size() << " processes left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Phases, ProcessLoss,
    testing::Values(Case{"island 1 killed during its set-up", 1,
                         identificationLine(processes, 1) + "\n"},
                    Case{"island 1 killed once the islands run", 1, std::string(startLine) + "\n"},
                    Case{"server killed once the islands run", 0, std::string(startLine) + "\n"}),
    NameOfCase());

}  // namespace
