// An island prepared on the real driver inside a test, announcing nothing:
// what the set-up says on standard error is kept for the failure message. Needs
// ARCHIPEL_KERNEL_FILE, which the island tests define.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/island_setup.h"

struct QuietPreparation {
    bool ok = false;
    std::string err;  // what the set-up wrote on standard error
};

// prepareIsland as island 1 with the project's kernels, its standard error captured.
inline QuietPreparation prepareIslandQuietly(IslandState& state, const GaParameters& params,
                                             std::uint64_t seed) {
    testing::internal::CaptureStderr();
    QuietPreparation prepared;
    prepared.ok = prepareIsland(state, params, 1, seed, ARCHIPEL_KERNEL_FILE, nullptr, nullptr);
    prepared.err = testing::internal::GetCapturedStderr();
    return prepared;
}
