/*
 * Maps the strategy calls of the generation loop onto the island's state, which it refers to but
 * does not own. tellPending settles the two parents, offerMigrant may replace one, and askNext
 * breeds from those left standing, so the calls must come in that order.
 */
#include "archipel/island/ga_strategy.h"

#include "archipel/island/generation_loop.h"
#include "archipel/results/job_record.h"

bool GaStrategy::tellPending() {
    return selectFromPopulation(state_, params_);
}

void GaStrategy::askNext() {
    breedNextPopulation(state_, params_);
}

// Summed in double and rounded once, as the history has always shown it.
double GaStrategy::meanValue() const {
    double sum = 0.0;
    for (std::uint32_t i = 0; i < params_.populationSize; ++i) sum += state_.fitness[i];
    // The cast rounds to float before the result widens again, so a mean of 0.1 returns as about
    // 0.100000001.
    return static_cast<float>(sum / params_.populationSize);
}

bool GaStrategy::offerMigrant(std::span<const std::uint32_t> words) {
    return takeMigrant(state_, words.data(), scratchRow_, params_);
}

std::uint64_t GaStrategy::evaluationsMade(std::uint32_t generations,
                                          std::uint64_t migrantsReceived) const {
    return ::evaluationsMade(params_.populationSize, generations, migrantsReceived);
}

bool GaStrategy::failed() const {
    return state_.breeder->failed();
}
