// A graceful stop asked for by a signal: SIGTERM (a batch system's time
// limit, a launcher passing on its own), SIGINT (Ctrl-C) and SIGUSR1 (what a
// batch system sends ahead of the limit when asked) only note that the
// process should stop; the roles look at the note where stopping leaves
// nothing half done (an island at its next generation boundary). A second
// such signal ends the process at once, by the signal's own action: another
// of them, or the same one a second or more after the first. The same signal
// again within that second is the first request arriving a second way (a
// launcher that passes on what it was sent, and what was sent to its process
// group as well), not a second request.
#pragma once

// The exit status of a process whose job stopped because a signal asked it
// to: distinct from 0 (the run as asked), 1 (a failure) and 2 (bad input),
// so that a batch script can tell a stopped job, worth resuming, from the
// others.
inline constexpr int stoppedBySignalStatus = 3;

// The exit status of a job stopped by a signal whose checkpoint, asked for
// with --checkpoint, could not be written: it cannot be resumed, so it must
// not read as a stop that a batch script resubmits.
inline constexpr int stoppedUnsavedStatus = 5;

#include <signal.h>

// Installs the handlers. A signal that the process ignores (a background job
// started with nohup, say) stays ignored. Installing twice does nothing more.
void installStopSignals();

// Whether a stop signal has reached this process.
bool stopSignalled();

// The number of the first stop signal, 0 before one came.
int stopSignalNumber();

// An async-signal-safe function that runs when a second signal ends the
// process at once, before the signal's own action: it removes what a
// half-done write left, say. One at a time; nullptr for none.
void setLastWordsOnSecondSignal(void (*lastWords)());

// From now on a stop signal changes nothing: the process has done its work
// and only waits in MPI's shutdown for the others. Open MPI's launcher sends
// SIGTERM, more than once, to every process still there as soon as one
// process ends with a status other than 0 (a graceful stop's 3, bad
// input's 2), and a process that had been signalled before would take that
// for the second signal and die of it, making the job's status the signal's
// instead of the stop's. A process that hangs there is still ended by the
// launcher's SIGKILL.
void enterShutdown();

// The stop signals as a set, for a thread that must hold them back for a
// moment (while it makes a file and notes its name, say).
sigset_t stopSignalSet();
