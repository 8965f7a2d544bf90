#include "common/mpi_frame.h"

#include <mpi.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/driver_settings.h"
#include "common/finalize_pause.h"
#include "common/process_rank.h"
#include "common/stop_signal.h"

namespace {

// One character (or end of file) from standard input, or a stop signal: the
// signal's handler restarts a plain read, so the wait looks at the signal's
// note between short polls.
void awaitKeyOrStop() {
    constexpr int pollMilliseconds = 100;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (!stopSignalled()) {
        const int ready = poll(&input, 1, pollMilliseconds);
        if (ready > 0) {
            (void)std::getchar();
            return;
        }
        if (ready < 0 && errno != EINTR) return;
    }
}

// MPICH's launcher (whose processes carry PMI_RANK) connects only rank 0 to
// the job's standard input and gives every other rank a pipe that never
// delivers a character and never ends, so a key wait there could only hang.
// Other launchers give those ranks an input at its end or the real one.
bool keyCanReach(int rank) {
    return rank == 0 || std::getenv("PMI_RANK") == nullptr;
}

}  // namespace

MpiFrame enterMpiFrame(int* argc, char*** argv) {
    // MPI_Init may load UCX and the OpenCL driver, which read their settings
    // as they start.
    applyDriverSettings(*argv);
    MPI_Init(argc, argv);
    // Whole lines, as soon as they are complete: launchers forward output in
    // the pieces they read and join pieces of different processes, so a line
    // must leave in one write. MPICH starts standard output unbuffered, and
    // setvbuf without a buffer of our own keeps glibc's one-byte buffer there
    // (one write per byte), so the buffer is given here; it holds the longest
    // line either program prints (the server's final line is about 11 bytes
    // per island).
    static char lineBuffer[1 << 16];
    std::setvbuf(stdout, lineBuffer, _IOLBF, sizeof lineBuffer);
    MpiFrame frame;
    MPI_Comm_size(MPI_COMM_WORLD, &frame.size);
    MPI_Comm_rank(MPI_COMM_WORLD, &frame.rank);
    setProcessRank(frame.rank);
    return frame;
}

void announceProcess(const MpiFrame& frame) {
    std::printf("SIZE = %d RANK = %d\n", frame.size, frame.rank);
}

int endWithoutRole(const MpiFrame& frame, const char* program, const std::string& text,
                   const std::string& error) {
    if (frame.rank == 0) {
        if (error.empty()) {
            std::fputs(text.c_str(), stdout);
        } else {
            std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        }
    }
    std::fflush(stdout);
    enterShutdown();
    lengthenLibraryPausesForFinalize();
    MPI_Finalize();
    return error.empty() ? 0 : 2;
}

int leaveMpiFrame(bool waitForKey) {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (waitForKey && keyCanReach(rank)) {
        // Whatever stands on standard output must reach the user before the
        // process sits waiting for a key.
        std::fflush(stdout);
        awaitKeyOrStop();
    }
    enterShutdown();
    lengthenLibraryPausesForFinalize();
    MPI_Finalize();
    return 0;
}

void abortJob(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // The launcher forwards a process's output while it runs, and MPICH's
    // tears the whole job down the moment one process aborts: the lines that
    // explain the abort may not have left their pipe by then. A moment's
    // pause lets them reach the user.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    MPI_Abort(MPI_COMM_WORLD, status);
    std::exit(status);  // MPI_Abort does not return; this keeps the promise if it ever did
}
