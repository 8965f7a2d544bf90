#include "common/mpi_frame.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/driver_settings.h"
#include "common/process_rank.h"

namespace {

// MPICH's launcher (whose processes carry PMI_RANK) connects only rank 0 to
// the job's standard input and gives every other rank a pipe that never
// delivers a character and never ends, so a key wait there could only hang.
// Other launchers give those ranks an input at its end or the real one.
bool keyCanReach(int rank) {
    return rank == 0 || std::getenv("PMI_RANK") == nullptr;
}

// Open MPI's MPI_Finalize waits for every process of the job in a loop that
// polls the library thousands of times a second: a process that finishes
// first (an island, while the server waits for its key) would burn a tenth
// of a core or more until the last one arrives. So the processes meet rank 0,
// the one whose key wait may last, in barriers first, polled here with pauses
// long enough to cost no CPU; once they complete, every process is in
// MPI_Finalize within a pause.
//
// Each barrier joins rank 0 and one other process alone, in a communicator
// of the two made at start-up, so that the meeting runs only over the links
// the job uses anyway: a barrier of all processes would open links between
// islands (on several hosts, new connections that a network outage during
// the run can leave impossible, where the existing ones survive it). The
// barriers are collectives, so the point-to-point messages of the job stay
// as they are.
std::vector<MPI_Comm> meetingsWithRankZero;  // rank 0: one per other rank; others: theirs

MPI_Comm pairWithRankZero(MPI_Group world, int other) {
    const int members[2] = {0, other};
    MPI_Group pair = MPI_GROUP_NULL;
    MPI_Group_incl(world, 2, members, &pair);
    MPI_Comm comm = MPI_COMM_NULL;
    MPI_Comm_create_group(MPI_COMM_WORLD, pair, other, &comm);
    MPI_Group_free(&pair);
    return comm;
}

void prepareMeetingsWithRankZero(const MpiFrame& frame) {
    MPI_Group world = MPI_GROUP_NULL;
    MPI_Comm_group(MPI_COMM_WORLD, &world);
    if (frame.rank == 0) {
        for (int other = 1; other < frame.size; ++other) {
            meetingsWithRankZero.push_back(pairWithRankZero(world, other));
        }
    } else {
        meetingsWithRankZero.push_back(pairWithRankZero(world, frame.rank));
    }
    MPI_Group_free(&world);
}

void meetRankZeroIdly() {
    std::vector<MPI_Request> requests(meetingsWithRankZero.size(), MPI_REQUEST_NULL);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        MPI_Ibarrier(meetingsWithRankZero[i], &requests[i]);
    }
    // The pauses grow from 1 ms to 20 ms: at the end of a job that nobody
    // holds (the server's key wait ends at once) the meetings complete within
    // milliseconds, and every process ends that much sooner; a long wait
    // still costs no CPU.
    constexpr std::chrono::milliseconds longestPause(20);
    std::chrono::milliseconds pause(1);
    int done = 0;
    MPI_Testall(static_cast<int>(requests.size()), requests.data(), &done, MPI_STATUSES_IGNORE);
    while (!done) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, longestPause);
        MPI_Testall(static_cast<int>(requests.size()), requests.data(), &done, MPI_STATUSES_IGNORE);
    }
    for (MPI_Comm& comm : meetingsWithRankZero) MPI_Comm_free(&comm);
    meetingsWithRankZero.clear();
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
    prepareMeetingsWithRankZero(frame);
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
        (void)std::getchar();
    }
    meetRankZeroIdly();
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
