// Standard input of an archipel job: only the server reads it, one key after
// its final line. A closed input must not keep the job waiting; a pipe that
// delivers nothing keeps the server in its key wait until the pipe closes,
// and the job ends promptly then; a job started in the background of a
// terminal gets end of file. The islands never read it: under MPICH their
// input is a pipe that never ends, so a read there would never return; and
// while the server waits, the finished islands use no CPU.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

constexpr int processes = 3;  // the server and two islands
constexpr double boundSeconds = 60.0;
// How long the pipe stays open after the final line: the job must still be
// there, waiting for its key, when it closes.
constexpr double holdSeconds = 3.0;
constexpr double endsWithinSeconds = 10.0;  // from the end of file to the launcher's end

struct Case {
    std::string name;
    StdinMode mode;
};

class StandardInput : public testing::TestWithParam<Case> {};

TEST_P(StandardInput, OnlyTheServerWaitsAndEndOfFileEndsTheJob) {
    const Case& c = GetParam();
    RunOptions options;
    options.stdinMode = c.mode;
    options.timeoutSeconds = boundSeconds;
    if (c.mode == StdinMode::SilentPipe) {
        options.onOutput = [](const std::string& out, RunControl& control) {
            if (findFinalLine(out)) control.closeStdinAfterSeconds = holdSeconds;
        };
    }
    const auto run = runCommand(mpiCommand(processes, ARCHIPEL_PROGRAM), options);
    RecordProperty("seconds", std::to_string(run.seconds));
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto values = findFinalLine(run.out);
    ASSERT_TRUE(values.has_value()) << run.out;
    EXPECT_EQ(values->size(), static_cast<std::size_t>(processes - 1));
    if (c.mode == StdinMode::SilentPipe) {
        ASSERT_GE(run.stdinClosedSeconds, 0.0) << "the job ended before its input did";
        RecordProperty("seconds after end of file",
                       std::to_string(run.seconds - run.stdinClosedSeconds));
        EXPECT_LT(run.seconds - run.stdinClosedSeconds, endsWithinSeconds);
    }
    EXPECT_TRUE(run.leftBehind.empty()) << run.leftBehind.size() << " processes left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StandardInput,
    testing::Values(Case{"closed standard input", StdinMode::Closed},
                    Case{"a pipe that delivers nothing, closed after the final line",
                         StdinMode::SilentPipe}),
    NameOfCase());

// A stop signal to the server while it waits for its key (its input a pipe
// that never delivers) ends the wait: the run is done, so the job ends as
// it would on the key.
TEST(StandardInput, AStopSignalEndsTheKeyWait) {
    const std::string jobMark = "KEY_WAIT_JOB=" + std::to_string(getpid());
    std::chrono::steady_clock::time_point signalledAt{};
    bool signalled = false;
    RunOptions options;
    options.stdinMode = StdinMode::SilentPipe;
    options.environment = {jobMark};
    options.timeoutSeconds = boundSeconds;
    options.onOutput = [&](const std::string& out, RunControl&) {
        if (signalled || !findFinalLine(out)) return;
        // The server prints its final line just before it waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (const pid_t pid : rankProcesses(ARCHIPEL_PROGRAM, jobMark, 0)) kill(pid, SIGINT);
        signalledAt = std::chrono::steady_clock::now();
        signalled = true;
    };
    const auto run = runCommand(mpiCommand(processes, ARCHIPEL_PROGRAM), options);
    const double afterSignal =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalledAt).count();
    ASSERT_TRUE(signalled) << run.out << run.err;
    ASSERT_FALSE(run.timedOut) << "the key wait outlived the signal\n" << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LT(afterSignal, endsWithinSeconds);
    EXPECT_TRUE(findFinalLine(run.out).has_value()) << run.out;
}

// Started in the background of an interactive shell (`... &`), the launcher
// may not read its terminal: the job must get end of file instead and end.
TEST(StandardInput, AJobInTheBackgroundOfATerminalEnds) {
    std::vector<std::string> command = mpiCommand(processes, ARCHIPEL_PROGRAM);
    command.insert(command.begin(), TERMINAL_BACKGROUND_JOB_PROGRAM);
    RunOptions options;
    options.timeoutSeconds = boundSeconds;
    const auto run = runCommand(command, options);
    ASSERT_FALSE(run.timedOut) << "the job never ended\n" << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto values = findFinalLine(run.out);
    ASSERT_TRUE(values.has_value()) << run.out;
    EXPECT_EQ(values->size(), static_cast<std::size_t>(processes - 1));
    EXPECT_TRUE(run.leftBehind.empty()) << run.leftBehind.size() << " processes left behind";
}

// User and system CPU time that process pid has used, in seconds; negative
// when it cannot be read.
double cpuSeconds(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return -1.0;
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string field;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int number = 3; number < 14; ++number) fields >> field;
    double utime = 0.0, stime = 0.0;
    if (!(fields >> utime >> stime)) return -1.0;
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The name the kernel gives the process (/proc/PID/comm), without its line end.
std::string processName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// While the server waits for its key, the islands have finished: they must
// wait without using the CPU (Open MPI's MPI_Finalize polls while it waits).
TEST(StandardInput, FinishedIslandsUseNoCpuWhileTheServerWaitsForItsKey) {
    constexpr int islands = 4;
    constexpr double settleSeconds = 1.0;  // the islands' way from their report to the wait
    constexpr double watchSeconds = 4.0;
    // Per island over the watch: spinning took 0.2 to 0.6 s, waiting idly 0.01.
    constexpr double allowedCpuSeconds = 0.06;
    const std::string jobMark = "KEY_WAIT_JOB=" + std::to_string(getpid());
    std::vector<double> used;
    std::vector<std::string> names;
    RunOptions options;
    options.stdinMode = StdinMode::SilentPipe;
    options.environment = {jobMark};
    options.timeoutSeconds = boundSeconds;
    options.onOutput = [&](const std::string& out, RunControl& control) {
        if (!used.empty() || !findFinalLine(out)) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
        std::vector<pid_t> pids;
        for (int rank = 1; rank <= islands; ++rank) {
            for (pid_t pid : rankProcesses(ARCHIPEL_PROGRAM, jobMark, rank)) pids.push_back(pid);
        }
        std::vector<double> before;
        for (pid_t pid : pids) {
            before.push_back(cpuSeconds(pid));
            names.push_back(processName(pid));
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(watchSeconds));
        for (std::size_t i = 0; i < pids.size(); ++i)
            used.push_back(cpuSeconds(pids[i]) - before[i]);
        control.closeStdinAfterSeconds = 0.0;
    };
    const auto run = runCommand(mpiCommand(islands + 1, ARCHIPEL_PROGRAM), options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(used.size(), static_cast<std::size_t>(islands)) << "islands not found waiting";
    // Under MPICH the islands restart themselves once (for UCX's log
    // setting) and must keep their name, which pgrep and top show.
    for (const std::string& name : names) EXPECT_EQ(name, "archipel");
    for (std::size_t i = 0; i < used.size(); ++i) {
        RecordProperty("island cpu seconds " + std::to_string(i + 1), std::to_string(used[i]));
        EXPECT_GE(used[i], 0.0);
        EXPECT_LT(used[i], allowedCpuSeconds)
            << "island " << i + 1 << " over " << watchSeconds << " s";
    }
}

}  // namespace
