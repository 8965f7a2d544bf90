// archipel: an island-model genetic algorithm. Rank 0 is the migration
// server, every other rank an island that breeds on its own OpenCL device.
// The kernel source path is fixed when the program is built
// (ARCHIPEL_KERNEL_FILE).
#include <vector>

#include "archipel/config/options.h"
#include "archipel/island/island.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/messaging/migration_server.h"
#include "common/device_placement.h"
#include "common/launch_check.h"
#include "common/mpi_frame.h"

int main(int argc, char** argv) {
    const LaunchClaim claim = readLaunchClaim();
    const MpiFrame frame = enterMpiFrame(&argc, &argv);
    const std::string mismatch = describeLaunchMismatch(claim, frame.size, mpiLibraryVersion());
    if (!mismatch.empty()) return endWithoutRole(frame, "archipel", "", mismatch);
    const OptionsOutcome options = parseArchipelOptions(argc, argv, ARCHIPEL_KERNEL_FILE);
    if (options.action != OptionsAction::Run) {
        return endWithoutRole(frame, "archipel", options.text, options.error);
    }
    const GaParameters& params = options.parameters;
    // Before the handshake: a device choice that fails on one island stops
    // every process here, so none waits for an island that never comes.
    const DevicePlacement placement = placeDevices(
        params.devices, frame.rank, frame.rank != params.serverRank, "archipel", "islands");
    if (!placement.error.empty()) return endWithoutRole(frame, "archipel", "", placement.error);
    announceProcess(frame);
    checkTagSpace(frame.rank, frame.size, mpiTagUpperBound());
    std::vector<float> scratchRow(params.dimension);

    if (frame.rank == params.serverRank) {
        runServer(frame.size, params, scratchRow.data());
    } else {
        runIsland(params, frame.rank, scratchRow.data(), params.kernelFile.c_str(),
                  placement.standard ? nullptr : &placement.pick);
    }
    flushSends();
    return leaveMpiFrame(frame.rank == params.serverRank);
}
