/*
 * Turns a run's parameters into the objects an island works with. The breeder is made first,
 * because the fitness evaluator may need the device that the breeder owns. Engine::automatic is
 * settled only by islandEngine, whose answer the other functions do not ask for themselves.
 */
#include "archipel/island/breeder_choice.h"

#include <cstdio>

#include "archipel/island/fused_breeding.h"
#include "archipel/island/host_engine.h"
#include "archipel/island/objective_evaluator.h"
#include "archipel/island/standard_breeding.h"
#include "archipel/island/user_fitness.h"
#include "common/device_inventory.h"

Engine islandEngine(const GaParameters& params) {
    // An engine named outright is returned without querying the OpenCL driver.
    if (params.engine != Engine::automatic) return params.engine;
    return onlyCpuDevice(queryDeviceInventory()) ? Engine::host : Engine::device;
}

BreederKind breederKindOf(const GaParameters& params) {
    // Engine::automatic counts as a device here, so a caller that wants it settled puts
    // islandEngine's answer into params.engine beforehand.
    if (params.engine == Engine::host) return BreederKind::host;
    return params.deviceSequence == DeviceSequence::fused ? BreederKind::deviceFused
                                                          : BreederKind::deviceStandard;
}

std::unique_ptr<Breeder> makeBreeder(const GaParameters& params) {
    switch (breederKindOf(params)) {
        case BreederKind::deviceStandard:
            return std::make_unique<StandardDeviceBreeder>(params);
        case BreederKind::deviceFused:
            return std::make_unique<FusedDeviceBreeder>(params);
        case BreederKind::host:
            return std::make_unique<HostBreeder>();
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new kind is left out.
    return nullptr;
}

std::unique_ptr<FitnessEvaluator> makeFitnessEvaluator(const GaParameters& params, Breeder& breeder,
                                                       int rank,
                                                       std::unique_ptr<UserObjective> objective) {
    // The file's name decides, in order: none means the built-in problem, then an in-process
    // objective, and what remains is OpenCL C. Only the in-process branch takes over objective; on
    // the other paths it is destroyed on return.
    if (params.fitnessFile.empty()) return std::make_unique<HostProblemEvaluator>(params);
    if (isInProcessObjective(params.fitnessFile)) {
        return makeObjectiveEvaluator(params, std::move(objective), rank);
    }
    // The options refuse the pair; a caller that sets both gets no island.
    DeviceIsland* device = breeder.device();
    if (!device) {
        std::fprintf(stderr,
                     "rank %d: a user fitness (%s) runs on a device, not on the host engine\n",
                     rank, params.fitnessFile.c_str());
        return nullptr;
    }
    // The device island is a member of the breeder, so it lives no longer than the breeder does.
    return std::make_unique<DeviceFitnessEvaluator>(*device);
}
