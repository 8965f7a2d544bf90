// Processes of the whole-run tests: a command run to its end with what it
// printed collected (usually the MPI launcher with one of our programs), a
// command left running in the background, and the processes a command left.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class StdinMode {
    Closed,      // file descriptor 0 is closed
    Empty,       // /dev/null: end of file at once
    SilentPipe,  // a pipe that stays open and never delivers a character
};

// What a test may do to a command while it runs (see RunOptions::onOutput).
struct RunControl {
    // Set it to close a SilentPipe standard input, which the command then
    // reads as end of file, this many seconds after the call.
    double closeStdinAfterSeconds = -1.0;
};

struct RunOptions {
    StdinMode stdinMode = StdinMode::Empty;
    std::vector<std::string> environment;  // "NAME=value" entries added to ours
    double timeoutSeconds =
        120.0;  // the command's processes are killed after this (4x in sanitizer builds)
    // Called with the whole standard output so far each time more of it
    // arrives, while the command runs.
    std::function<void(const std::string& out, RunControl& control)> onOutput;
};

struct CommandResult {
    int exitCode = -1;                 // exit status, or 128 + signal number
    bool timedOut = false;             // the timeout killed the command's processes
    double seconds = 0.0;              // wall time until the child ended
    double stdinClosedSeconds = -1.0;  // when a SilentPipe input was closed; negative: never
    // Processes that the command started and that were still alive once it
    // had ended (see runCommand); runCommand killed them then.
    std::vector<pid_t> leftBehind;
    std::string out;
    std::string err;
};

// Runs argv with options until it ends or its timeout passes. MPI launchers
// start their processes in process groups and sessions of their own, out of
// reach of a kill of the child's group, so each command's environment carries
// a mark of its own (RUN_COMMAND_MARK=...) that those processes inherit. Once
// the child has ended, processes that still carry the mark after
// leftBehindGraceSeconds are reported in leftBehind and killed; at the
// timeout all of them are killed at once.
CommandResult runCommand(const std::vector<std::string>& argv, const RunOptions& options = {});

constexpr double leftBehindGraceSeconds = 2.0;

// The processes alive now whose environment holds entry ("NAME=value").
std::vector<pid_t> processesWithEnvironment(const std::string& entry);

// The environment entries ("NAME=value") of process pid.
std::vector<std::string> environmentOf(pid_t pid);

// An empty folder of its own under the test's temporary folder, its name
// starting with name; "" when it cannot be made.
std::string makeEmptyFolder(const std::string& name);

// A command started in the background with its standard input on a pipe that
// the test holds (it ends only when the test presses the key) and its
// standard output and error in files.
struct BackgroundCommand {
    pid_t pid = -1;
    int keyPipe = -1;
    std::chrono::steady_clock::time_point started;
    std::string outFile;  // the command's own standard output and error
    std::string errFile;
    std::optional<int> exitStatus;  // once it has ended: 128 + signal for a signal
};

// Starts argv in a process group of its own, its output in files in folder.
BackgroundCommand startInBackground(const std::vector<std::string>& argv,
                                    const std::string& folder);

// Sends the key (a line end) and, as a terminal does, keeps the command's
// standard input open until the command has ended (hasEnded, waitForEnd and
// killInBackground close it). Closing it with the key would race the job's
// end: MPICH's launcher forwards the end of input to the helper process that
// serves rank 0, and when rank 0 has already taken its key, ended and its
// helper is gone, the launcher fails on the closed connection (status 255,
// "write error (Broken pipe)" or "(Bad file descriptor)").
void pressKey(BackgroundCommand& command);

// Whether the command has ended (its exit status is then in exitStatus).
bool hasEnded(BackgroundCommand& command);

// Waits at most seconds for the command to end; its exit status, or nothing
// while it still runs.
std::optional<int> waitForEnd(BackgroundCommand& command, double seconds);

// Kills the command's process group and reaps it (a command that ended
// already is left as it is).
void killInBackground(BackgroundCommand& command);

// Polls condition every 50 ms until it holds or seconds have passed.
template <typename Condition>
bool waitUntil(Condition condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        struct timespec pause = {0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return true;
}
