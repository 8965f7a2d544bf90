#include "archipel/island/fitness_evaluator.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "archipel/island/island_state.h"
#include "archipel/island/user_fitness.h"

void FitnessEvaluator::evaluateInitialPopulation(IslandState& state, const GaParameters& params) {
    evaluateRows(state.chromosomes.data(), state.floats.data(), params.populationSize,
                 params.dimension, state.fitness.data());
}

HostProblemEvaluator::HostProblemEvaluator(const GaParameters& params)
    : tables_(makeProblemEvaluator(problemOf(params), params.min, params.max, params.max_int_value,
                                   params.dimension, params.operators.geneCode)) {}

void HostProblemEvaluator::evaluateRows(const Gene* genes, const float* values, std::uint32_t rows,
                                        std::uint32_t dimension, float* fitness) {
    ::evaluateRows(tables_, genes, values, rows, dimension, fitness);
}

void RowBatchEvaluator::evaluateRows(const Gene*, const float* values, std::uint32_t rows,
                                     std::uint32_t dimension, float* fitness) {
    evaluateBatch(values, rows, dimension, fitness);
    countNaNAsWorst(fitness, rows);
}

std::unique_ptr<FitnessEvaluator> makeFitnessEvaluator(const GaParameters& params,
                                                       DeviceIsland* device, int rank) {
    if (params.fitnessFile.empty()) return std::make_unique<HostProblemEvaluator>(params);
    // The options refuse the pair; a caller that sets both gets no island.
    if (!device) {
        std::fprintf(stderr,
                     "rank %d: a user fitness (%s) runs on a device, not on the host engine\n",
                     rank, params.fitnessFile.c_str());
        return nullptr;
    }
    return std::make_unique<DeviceFitnessEvaluator>(*device);
}

void countNaNAsWorst(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (std::isnan(values[i])) values[i] = std::numeric_limits<float>::infinity();
    }
}
