/*
 * Turns a run's parameters into the object that breeds its population: breederKindOf reduces them
 * to one kind, and makeBreeder builds the matching class.
 */
#include "archipel/island/breeder.h"

#include "archipel/island/fused_breeding.h"
#include "archipel/island/host_engine.h"
#include "archipel/island/standard_breeding.h"

BreederKind breederKindOf(const GaParameters& params) {
    // Asked first, so a host run ignores deviceSequence.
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
    // Reached only if the kind is none of the enumerators.
    return nullptr;
}
