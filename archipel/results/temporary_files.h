// The temporary files that the record files are written to before they are
// renamed to their names: a process that a second stop signal ends at once
// (common/stop_signal.h: the first only asks for a graceful stop, which
// writes the records whole) removes them on its way out, so that no
// `.NAME.XXXXXX` is left beside the records. The register is a fixed
// table that a signal handler may read: no allocation, no lock.
#pragma once

#include <cstddef>

// How many temporary files may be registered at once; the server has at most
// one per record file.
inline constexpr std::size_t temporaryFileSlots = 4;

// Installs the stop signals' handlers (installStopSignals) with
// removeRegisteredTemporaryFiles as the last words of a process that a
// second signal ends. A signal the process ignores stays ignored.
void removeTemporaryFilesOnInterrupt();

// Makes a file from pattern as mkstemp does (pattern ends in XXXXXX and
// holds the name afterwards) and registers it, with the stop signals held
// back from this thread between the two. Returns the open descriptor, or -1
// with errno set; the registration is then not made. When every slot is
// taken the file is made but not registered.
int makeRegisteredTemporaryFile(char* pattern);

// Takes path out of the register, once it has been renamed or removed.
void forgetTemporaryFile(const char* path);

// Removes every registered file. Async-signal-safe: the stop signals'
// handler calls it before the process ends.
void removeRegisteredTemporaryFiles();
