// The GA in a job whose rows cross the message layer as doubles (some island
// runs a real-valued strategy, jobHasRealRows): the GA's own search, with
// its emigrant sent as its best decoded, and a real row taken at the grid
// point nearest it in the GA's encoding (its gene code, its bounds), which
// the GA then evaluates and offers to its parents as any migrant.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/ga_strategy.h"
#include "archipel/island/island_state.h"

class GridRowStrategy final : public Strategy {
public:
    GridRowStrategy(GaStrategy& ga, IslandState& state, const GaParameters& params);

    bool tellPending() override { return ga_.tellPending(); }
    void askNext() override { ga_.askNext(); }
    float sentValue() const override { return ga_.sentValue(); }
    double bestValue() const override { return ga_.bestValue(); }
    double meanValue() const override { return ga_.meanValue(); }
    std::uint32_t rowWords() const override { return 2 * params_.dimension; }
    std::span<const std::uint32_t> emigrantWords() const override;
    std::span<std::uint32_t> migrantSlot() override { return migrant_; }
    bool offerMigrant(std::span<const std::uint32_t> words) override;
    std::uint64_t evaluationsMade(std::uint32_t generations,
                                  std::uint64_t migrantsReceived) const override {
        return ga_.evaluationsMade(generations, migrantsReceived);
    }
    bool failed() const override { return ga_.failed(); }

private:
    GaStrategy& ga_;
    IslandState& state_;
    const GaParameters& params_;
    mutable std::vector<std::uint32_t> emigrant_;
    std::vector<std::uint32_t> migrant_;
    std::vector<Gene> migrantGenes_;
};
