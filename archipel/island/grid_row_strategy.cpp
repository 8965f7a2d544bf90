#include "archipel/island/grid_row_strategy.h"

#include "archipel/island/real_strategy.h"

GridRowStrategy::GridRowStrategy(GaStrategy& ga, IslandState& state, const GaParameters& params)
    : ga_(ga),
      state_(state),
      params_(params),
      emigrant_(2 * params.dimension),
      migrant_(2 * params.dimension),
      migrantGenes_(params.dimension) {}

// The values the GA evaluated its first parent at, each float widened to
// the double it is, so that its recorded value is the objective's there.
std::span<const std::uint32_t> GridRowStrategy::emigrantWords() const {
    std::vector<float> values(params_.dimension);
    decodeRows(params_, state_.firstParent.data(), values.data(), 1);
    const std::vector<double> row(values.begin(), values.end());
    rowToWords(row, emigrant_);
    return emigrant_;
}

bool GridRowStrategy::offerMigrant(std::span<const std::uint32_t> words) {
    std::vector<double> row(params_.dimension);
    wordsToRow(words, row);
    nearestGenes(params_, row.data(), migrantGenes_.data());
    return ga_.offerMigrant(migrantGenes_);
}
