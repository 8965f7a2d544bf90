// archipel: an island-model genetic algorithm. Rank 0 is the migration
// server, every other rank an island that breeds on its own OpenCL device.
// The kernel source path is fixed when the program is built
// (ARCHIPEL_KERNEL_FILE; relative to the executable's folder when installed).
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/island.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/messaging/migration_server.h"
#include "common/kernel_path.h"
#include "common/mpi_frame.h"

int main(int argc, char** argv) {
    const MpiFrame frame = enterMpiFrame(&argc, &argv);
    checkTagSpace(frame.rank, frame.size, mpiTagUpperBound());
    const GaParameters params = makeGaParameters();
    std::vector<float> scratchRow(params.dimension);

    if (frame.rank == params.serverRank) {
        runServer(frame.size, params, scratchRow.data());
    } else {
        runIsland(params, frame.rank, scratchRow.data(),
                  defaultKernelFile(ARCHIPEL_KERNEL_FILE).c_str());
    }
    flushSends();
    return leaveMpiFrame(frame.rank == params.serverRank);
}
