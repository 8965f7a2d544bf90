// Runs a whole program (usually the MPI launcher with one of our programs) as
// a child process and collects what it printed, for tests that check a real
// run's output line by line.
#pragma once

#include <sys/types.h>

#include <functional>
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
    double timeoutSeconds = 120.0;         // the command's processes are killed after this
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

// The lines of a text, without their line ends; a last line without a line
// end counts as a line.
std::vector<std::string> splitLines(const std::string& text);

// The command that starts n processes of program through the project's
// launch script and this build's MPI launcher.
std::vector<std::string> mpiCommand(int processes, const std::string& program);

// A run of n processes whose standard output is also kept per rank: the
// launcher writes each rank's output to a file of its own, since launchers
// that mark lines with ranks may split lines where they read them in pieces.
// With MPICH the whole standard output goes to those files, so run.out is
// empty.
struct RankedRun {
    CommandResult run;
    std::vector<std::vector<std::string>> lines;  // lines[r]: rank r's lines, in order
};

RankedRun runRanked(int processes, const std::string& program, const RunOptions& options = {});
