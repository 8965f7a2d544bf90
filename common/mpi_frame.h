// The MPI start-up and shutdown frame that every process of both programs
// runs in: enterMpiFrame initialises MPI, announceProcess prints the
// identification line once the process knows it will run, leaveMpiFrame
// optionally waits for a key and shuts MPI down.
#pragma once

#include <string>

struct MpiFrame {
    int rank = 0;  // this process's rank in MPI_COMM_WORLD
    int size = 0;  // number of processes in MPI_COMM_WORLD
};

// The process's driver settings (applyDriverSettings), MPI_Init with the
// program's own arguments, then size and rank. No call beyond these: a job's
// processes meet only in the messages of their protocol.
MpiFrame enterMpiFrame(int* argc, char*** argv);

// The identification line "SIZE = %d RANK = %d", once the process knows it
// will run.
void announceProcess(const MpiFrame& frame);

// Ends a process that does not run its role because its command line asked
// for something else: rank 0 prints text on standard output, or error (one
// line, given without its line end) on standard error after the program's
// name; every rank then shuts MPI down. Returns the exit status: 0 without an
// error, 2 with one. Every rank parses the same command line, so every rank
// takes this way together and no message is needed.
int endWithoutRole(const MpiFrame& frame, const char* program, const std::string& text,
                   const std::string& error);

// Reads one character from standard input when waitForKey is set (end of file
// or a stop signal ends the wait at once), then MPI_Finalize, whose wait for the job's other
// processes costs no CPU (finalize_pause.h). Returns the process's exit
// status, 0.
// A rank that its launcher never connects to standard input (MPICH's ranks
// other than 0) does not wait.
int leaveMpiFrame(bool waitForKey);

// Stops the whole job with a non-zero status: for a failure after which this
// process cannot go on and other processes may be waiting on it.
[[noreturn]] void abortJob(int status);
