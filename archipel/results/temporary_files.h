// The temporary files that the record files are written to before they are
// renamed to their names: a job interrupted by SIGINT or SIGTERM (a user's
// Ctrl-C, a batch system's time limit) removes them on its way out, so that
// no `.NAME.XXXXXX` is left beside the records. The register is a fixed
// table that a signal handler may read: no allocation, no lock.
#pragma once

#include <cstddef>

// How many temporary files may be registered at once; the server has at most
// one per record file.
inline constexpr std::size_t temporaryFileSlots = 4;

// Installs the handler for SIGINT and SIGTERM: it removes the registered
// files, puts back the action the signal had before and raises the signal
// again, so that the process ends (or the previous handler runs) as it would
// have. A signal the process ignores stays ignored. Installing twice does
// nothing more.
void removeTemporaryFilesOnInterrupt();

// Makes a file from pattern as mkstemp does (pattern ends in XXXXXX and
// holds the name afterwards) and registers it, with SIGINT and SIGTERM held
// back from this thread between the two. Returns the open descriptor, or -1
// with errno set; the registration is then not made. When every slot is
// taken the file is made but not registered.
int makeRegisteredTemporaryFile(char* pattern);

// Takes path out of the register, once it has been renamed or removed.
void forgetTemporaryFile(const char* path);

// Removes every registered file. Async-signal-safe: a handler of its own
// (a later graceful stop, say) may call it before the process ends.
void removeRegisteredTemporaryFiles();
