#include "common/finalize_pause.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

// Open MPI's MPI_Finalize waits for every process of the job in a loop that
// polls the library and then sleeps 100 us with usleep: a process that
// finishes first (an island, while the server waits for its key) burns about
// a tenth of a core until the last one arrives, and the library has no
// setting for that wait. The wait may only be met by messages or collectives
// that every peer of the job would have to match, so the pause itself is
// lengthened instead: this definition of usleep comes before the C library's
// for every library the program loads. Outside MPI_Finalize it is the plain
// pause; inside it, the pauses grow from 1 ms to 20 ms, so that a job nobody
// holds still ends within milliseconds and a long wait costs no CPU. MPICH's
// finalize waits in a blocking read and never comes here.
namespace {

std::atomic<bool> finalizing{false};
std::atomic<long> finalizePauseMicroseconds{1000};

constexpr long longestFinalizePauseMicroseconds = 20000;

long nextPauseMicroseconds(long requested) {
    if (!finalizing.load(std::memory_order_relaxed)) return requested;
    const long pause = finalizePauseMicroseconds.load(std::memory_order_relaxed);
    finalizePauseMicroseconds.store(std::min(pause * 2, longestFinalizePauseMicroseconds),
                                    std::memory_order_relaxed);
    return std::max(requested, pause);
}

}  // namespace

void lengthenLibraryPausesForFinalize() {
    finalizing.store(true, std::memory_order_relaxed);
}

extern "C" int usleep(useconds_t requested) {
    const long microseconds = nextPauseMicroseconds(static_cast<long>(requested));
    timespec pause{microseconds / 1000000, (microseconds % 1000000) * 1000};
    // usleep returns early when a signal arrives, like the C library's.
    if (nanosleep(&pause, nullptr) != 0) return -1;
    return 0;
}
