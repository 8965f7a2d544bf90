/*
 * Gives fitness values for decoded rows, one per row: from tables built once at construction for
 * the built-in problem, or from a derived class's batch function, whose NaN results are replaced
 * before the caller sees them.
 */
#include "archipel/island/fitness_evaluator.h"

#include <cmath>
#include <limits>

// With bounds per variable the tables come from those bounds, and params.min and params.max are
// not read here.
HostProblemEvaluator::HostProblemEvaluator(const GaParameters& params)
    : tables_(params.bounds ? makeBoundedProblemEvaluator(problemOf(params), *params.bounds,
                                                          params.max_int_value, params.dimension,
                                                          params.operators.geneCode)
                            : makeProblemEvaluator(problemOf(params), params.min, params.max,
                                                   params.max_int_value, params.dimension,
                                                   params.operators.geneCode)) {}

void HostProblemEvaluator::evaluateRows(const Gene* genes, const float* values, std::uint32_t rows,
                                        std::uint32_t dimension, float* fitness) {
    ::evaluateRows(tables_, genes, values, rows, dimension, fitness);
}

void RowBatchEvaluator::evaluateRows(const Gene*, const float* values, std::uint32_t rows,
                                     std::uint32_t dimension, float* fitness) {
    evaluateBatch(values, rows, dimension, fitness);
    // evaluateRows is final, so a derived class cannot leave this step out of it.
    countNaNAsWorst(fitness, rows);
}

void countNaNAsWorst(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (std::isnan(values[i])) values[i] = std::numeric_limits<float>::infinity();
    }
}
