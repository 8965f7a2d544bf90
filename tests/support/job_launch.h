// Jobs of the project's programs as the whole-run tests start them: through
// scripts/launch with this build's MPI launcher, each rank's standard output
// kept in a file of its own, and what the launcher tells each process. What
// the launchers differ in is written in scripts/mpi-env and handed over by
// tests/CMakeLists.txt.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"
#include "tests/support/test_names.h"

// "MPICH" or "Open MPI", the launcher this build uses.
std::string launcherName();

// The command that starts n processes of program through the project's
// launch script and this build's MPI launcher.
std::vector<std::string> mpiCommand(int processes, const std::string& program);

// Adds a second program to a job's command (the launcher's MPMD form):
// processes of programAndArguments, started in folder when one is given.
void appendMpmdProgram(std::vector<std::string>& command, int processes,
                       const std::vector<std::string>& programAndArguments,
                       const std::string& folder = "");

// The launcher's flag that starts the processes that follow in a folder.
std::vector<std::string> workingFolderFlags(const std::string& folder);

// The command a user types by hand: this build's MPI launcher itself, started
// without the launch script and without any of the settings the programs
// give the libraries beneath them (common/driver_settings.h), which the
// programs must then make themselves.
std::vector<std::string> plainMpiCommand(int processes, const std::string& program);

// The launcher flags that write each rank's standard output to a file of its
// own in folder.
std::vector<std::string> perRankOutputFlags(const std::string& folder);

// Rank r's lines so far in a folder of per-rank output; none when it has no
// file there (yet).
Lines rankOutputLines(const std::string& folder, int rank);

// A run of n processes whose standard output is also kept per rank: the
// launcher writes each rank's output to a file of its own, since launchers
// that mark lines with ranks may split lines where they read them in pieces.
// With MPICH the whole standard output goes to those files, so run.out is
// empty.
struct RankedRun {
    CommandResult run;
    std::vector<Lines> lines;  // lines[r]: rank r's lines, in order
};

// A job of processes of program with programArguments after its name, its
// whole output collected (no per-rank files), ended after timeoutSeconds.
CommandResult runJob(int processes, const std::string& program,
                     const std::vector<std::string>& programArguments,
                     double timeoutSeconds = 60.0);

// programArguments follow the program's name.
RankedRun runRanked(int processes, const std::string& program, const RunOptions& options = {},
                    const std::vector<std::string>& programArguments = {});

// The processes of program (by /proc/<pid>/exe) alive now whose environment
// holds jobMark ("NAME=value") and whose MPI rank, as the launcher gave it,
// is rank.
std::vector<pid_t> rankProcesses(const std::string& program, const std::string& jobMark, int rank);

// Checks the whole output of a job's server (rank 0) of processes:
// identification, its role line and a final line of one value per island.
void expectServerOutput(const Lines& server, int processes);

// The island's final value of a one-island job (a server and one island) of
// program with programArguments, after checking that it ran and ended well.
std::vector<double> oneIslandFinalValues(const std::string& program,
                                         const std::vector<std::string>& programArguments);

// A host file's line for a host of slots processes.
std::string hostFileLine(const std::string& host, int slots);
