// A job that does what archipel does first: identify itself and check that
// its migrant tags fit, here against the MPI_TAG_UB given as its argument.
// It prints "tags fit" and ends normally when they do.
#include <cstdio>
#include <cstdlib>

#include "archipel/messaging/message_layer.h"
#include "common/mpi_frame.h"

int main(int argc, char** argv) {
    const MpiFrame frame = start(&argc, &argv);
    const int tagUpperBound = argc > 1 ? std::atoi(argv[1]) : mpiTagUpperBound();
    checkTagSpace(frame.rank, frame.size, tagUpperBound);
    std::printf("tags fit\n");
    return finish(false);
}
