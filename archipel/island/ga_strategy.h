// The GA as a strategy: its population of bit genes bred by the island's
// breeder (device standard, device fused or host), selection of the two
// parents after each evaluation, and migrant intake into the parents. The
// order of one generation is selection, the exchange, breeding: the default
// run's draws and OpenCL calls follow it, breeding after the last generation
// included.
#pragma once

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/island_state.h"
#include "archipel/strategy/strategy.h"

class GaStrategy final : public Strategy {
public:
    // state is a prepared island (prepareIsland); scratchRow holds
    // params.dimension floats, where migrants are decoded.
    GaStrategy(IslandState& state, const GaParameters& params, float* scratchRow)
        : state_(state), params_(params), scratchRow_(scratchRow) {}

    bool tellPending() override;
    void askNext() override;
    float sentValue() const override { return state_.firstValue; }
    double bestValue() const override { return state_.firstValue; }
    double meanValue() const override;
    std::uint32_t rowWords() const override { return params_.dimension; }
    std::span<const std::uint32_t> emigrantWords() const override { return state_.firstParent; }
    std::span<std::uint32_t> migrantSlot() override { return state_.migrant; }
    bool offerMigrant(std::span<const std::uint32_t> words) override;
    std::uint64_t evaluationsMade(std::uint32_t generations,
                                  std::uint64_t migrantsReceived) const override;
    bool failed() const override;

private:
    IslandState& state_;
    const GaParameters& params_;
    float* scratchRow_;
};
