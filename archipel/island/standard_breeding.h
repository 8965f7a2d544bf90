// The standard device sequence (DeviceSequence::standard), the default
// run's breeder: each generation writes the parents and the random values
// (4 writes), runs crossover, mutation and calculateFloats (3 kernels of
// archipel/kernels/kernels.cl) and reads the genes and decoded values back.
#pragma once

#include "archipel/island/breeder.h"
#include "archipel/island/device_island.h"

class StandardDeviceBreeder final : public DeviceBreeder {
public:
    explicit StandardDeviceBreeder(const GaParameters& params);

    bool load(const GaParameters& params, int rank, const char* kernelFile) override;
    bool open(IslandState& state, const GaParameters& params, int rank, const DevicePick* pick,
              std::FILE* announcements) override;
    // drawGenerationValues into the masks and mutation values.
    void drawGeneration(const GaParameters& params) override;
    void breed(IslandState& state, const GaParameters& params) override;
};
