// Runs a whole program (usually the MPI launcher with one of our programs) as
// a child process and collects what it printed, for tests that check a real
// run's output line by line.
#pragma once

#include <string>
#include <vector>

enum class StdinMode {
    Closed,       // file descriptor 0 is closed
    Empty,        // /dev/null: end of file at once
    SilentPipe,   // a pipe that stays open and never delivers a character
};

struct RunOptions {
    StdinMode stdinMode = StdinMode::Empty;
    std::vector<std::string> environment;  // "NAME=value" entries added to ours
    double timeoutSeconds = 120.0;         // the process group is killed after this
};

struct CommandResult {
    int exitCode = -1;      // exit status, or 128 + signal number
    bool timedOut = false;  // the timeout killed the process group
    double seconds = 0.0;   // wall time until the child ended
    std::string out;
    std::string err;
};

CommandResult runCommand(const std::vector<std::string>& argv, const RunOptions& options = {});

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
