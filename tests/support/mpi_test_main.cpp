// main of the GoogleTest programs that run under the MPI launcher: every rank
// runs the same tests between MPI_Init and MPI_Finalize; a test reads its
// rank from MPI_COMM_WORLD and plays its part.
#include <gtest/gtest.h>
#include <mpi.h>

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    int anyFailed = 0;
    // Every rank ends with the job's verdict, so the launcher's status shows a
    // failure on any rank.
    MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    MPI_Finalize();
    return anyFailed;
}
