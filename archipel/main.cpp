// archipel: an island-model genetic algorithm. Rank 0 is the migration
// server, every other rank an island that breeds on its own OpenCL device.
// The kernel source path is fixed when the program is built
// (ARCHIPEL_KERNEL_FILE).
#include <vector>

#include "archipel/config/options.h"
#include "archipel/island/island.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/messaging/migration_server.h"
#include "common/mpi_frame.h"

int main(int argc, char** argv) {
    const MpiFrame frame = enterMpiFrame(&argc, &argv);
    const OptionsOutcome options = parseArchipelOptions(argc, argv, ARCHIPEL_KERNEL_FILE);
    if (options.action != OptionsAction::Run) {
        return endWithoutRole(frame, "archipel", options.text, options.error);
    }
    announceProcess(frame);
    checkTagSpace(frame.rank, frame.size, mpiTagUpperBound());
    const GaParameters& params = options.parameters;
    std::vector<float> scratchRow(params.dimension);

    if (frame.rank == params.serverRank) {
        runServer(frame.size, params, scratchRow.data());
    } else {
        runIsland(params, frame.rank, scratchRow.data(), params.kernelFile.c_str());
    }
    flushSends();
    return leaveMpiFrame(frame.rank == params.serverRank);
}
