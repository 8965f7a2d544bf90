/*
 * Breeds each generation on the device from parents and random values prepared on the host. After
 * load and open, every generation needs drawGeneration before breed, because breed uploads
 * whatever the host arrays in the inherited island_ hold at that moment. The results end up in the
 * IslandState passed to breed.
 */
#include "archipel/island/standard_breeding.h"

#include "archipel/ga/gene_draws.h"
#include "archipel/island/island_buffers.h"
#include "archipel/island/island_state.h"

StandardDeviceBreeder::StandardDeviceBreeder(const GaParameters& params) : DeviceBreeder(params) {}

bool StandardDeviceBreeder::load(const GaParameters& params, int rank, const char* kernelFile) {
    return island_.loadSource(params, rank, kernelFile);
}

bool StandardDeviceBreeder::open(IslandState& state, const GaParameters& params, int rank,
                                 const DevicePick* pick, std::FILE* announcements) {
    if (island_.open(state, params, rank, pick, announcements,
                     islandKernelNames(island_.evaluation))) {
        island_.finishSetUp();
    }
    // Read from the device's flag rather than from the result of island_.open, so a failure that
    // finishSetUp records there also makes this return false.
    return !island_.device.failed;
}

void StandardDeviceBreeder::drawGeneration(const GaParameters& params) {
    // This fills host memory only; the device sees the values when breed writes them.
    drawGenerationValues(processRandom, island_.random.masks, island_.random.mutationValues,
                         params);
}

// The writes do not block: the host leaves the parents and random values alone
// until the blocking read at the end has returned, and the queue is in order.
void StandardDeviceBreeder::breed(IslandState& state, const GaParameters&) {
    ClDevice& device = island_.device;
    const auto& buffers = island_.buffers;
    writeNonBlocking(device, buffers[firstParentBuffer], bytesOf(state.firstParent),
                     state.firstParent.data());
    writeNonBlocking(device, buffers[secondParentBuffer], bytesOf(state.secondParent),
                     state.secondParent.data());
    writeNonBlocking(device, buffers[randomCrossBuffer], bytesOf(island_.random.masks),
                     island_.random.masks.data());
    writeNonBlocking(device, buffers[randomMutateBuffer], bytesOf(island_.random.mutationValues),
                     island_.random.mutationValues.data());
    // The in-order queue runs the kernels after the four writes and in this order, so no events
    // are passed: children must be crossed before they mutate, and mutated before they are
    // decoded.
    island_.launch(crossoverKernel);
    island_.launch(mutationKernel);
    island_.launch(calculateFloatsKernel);
    island_.readBackGeneration(state);
}
