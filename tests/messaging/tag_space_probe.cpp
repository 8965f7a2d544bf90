// A job that does what archipel does first: identify itself and check that
// its migrant tags fit, here against the MPI_TAG_UB given as its first
// argument. It prints "tags fit" and ends normally when they do. With a
// second argument, each process writes its standard output and error to
// that path plus ".out." or ".err." and its rank: launchers may mix lines of
// different processes, and drop what an aborted job wrote.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archipel/messaging/message_layer.h"
#include "common/mpi_frame.h"

int main(int argc, char** argv) {
    const MpiFrame frame = enterMpiFrame(&argc, &argv);
    announceProcess(frame);
    const int tagUpperBound = argc > 1 ? std::atoi(argv[1]) : mpiTagUpperBound();
    if (argc > 2) {
        const std::string prefix = argv[2], rank = std::to_string(frame.rank);
        if (!std::freopen((prefix + ".out." + rank).c_str(), "w", stdout)) return 2;
        if (!std::freopen((prefix + ".err." + rank).c_str(), "w", stderr)) return 2;
    }
    checkTagSpace(frame.rank, frame.size, tagUpperBound);
    std::printf("tags fit\n");
    return leaveMpiFrame(false);
}
