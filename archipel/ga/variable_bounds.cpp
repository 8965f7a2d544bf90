/*
 * Maps genes to real values and back, under bounds that belong to each variable or under one
 * domain for the run. decodeRows chooses between the two for the forward path, and nearestGenes
 * makes the same choice for the way back. nearestGenes divides by the width of a range, so a lower
 * bound equal to its upper one, which boundsFault reports, must not reach it.
 */
#include "archipel/ga/variable_bounds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/kernels/operators.h"

VariableBounds sharedBounds(float min, float max, std::uint32_t dimension) {
    return {std::vector<float>(dimension, min), std::vector<float>(dimension, max)};
}

std::string floatText(float value) {
    char text[32];
    // to_chars without a format gives the shortest text that reads back exactly, which for a float
    // fits well within 32 characters. It writes no terminating zero, hence the end pointer.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string boundsFault(const VariableBounds& bounds, std::uint32_t dimension) {
    // The sizes are settled first because the loop below indexes both vectors by lower's size.
    if (bounds.lower.size() != bounds.upper.size()) {
        return std::to_string(bounds.lower.size()) + " lower bounds for " +
               std::to_string(bounds.upper.size()) + " upper bounds";
    }
    if (bounds.lower.size() != dimension) {
        return std::to_string(bounds.lower.size()) + " variables for a dimension of " +
               std::to_string(dimension);
    }
    for (std::size_t j = 0; j < bounds.lower.size(); ++j) {
        const std::string variable = "variable " + std::to_string(j + 1) + ": ";
        if (!std::isfinite(bounds.lower[j])) {
            return variable + "lower bound " + floatText(bounds.lower[j]) + " is not finite";
        }
        if (!std::isfinite(bounds.upper[j])) {
            return variable + "upper bound " + floatText(bounds.upper[j]) + " is not finite";
        }
        // Equal bounds fail too: 1 and 1 for j = 1 give "variable 2: lower bound 1 is not below
        // upper bound 1".
        if (!(bounds.lower[j] < bounds.upper[j])) {
            return variable + "lower bound " + floatText(bounds.lower[j]) +
                   " is not below upper bound " + floatText(bounds.upper[j]);
        }
    }
    return {};
}

void decodeGenesInBounds(const Gene* genes, float* out, std::uint32_t rows, std::uint32_t dimension,
                         const VariableBounds& bounds, float max_int_value, GeneCode code) {
    const auto geneCode = static_cast<operator_word>(code);
    for (std::uint32_t j = 0; j < dimension; ++j) {
        const float lower = bounds.lower[j];
        const float upper = bounds.upper[j];
        // Walks one variable down the rows, so its bounds are fetched once: with 2 rows of
        // dimension 3, j = 1 visits k = 1 and 4.
        for (std::size_t k = j; k < std::size_t{rows} * dimension; k += dimension) {
            out[k] = decodeGene(gridPointOf(genes[k], geneCode), lower, upper, max_int_value);
        }
    }
}

void decodeRows(const GaParameters& params, const Gene* genes, float* out, std::uint32_t rows) {
    if (params.bounds) {
        decodeGenesInBounds(genes, out, rows, params.dimension, *params.bounds,
                            params.max_int_value, params.operators.geneCode);
    } else {
        decodeGenes(genes, out, rows * params.dimension, params.min, params.max,
                    params.max_int_value, params.operators.geneCode);
    }
}

void nearestGenes(const GaParameters& params, const double* row, Gene* genes) {
    const double points = params.max_int_value;
    for (std::uint32_t j = 0; j < params.dimension; ++j) {
        const double lower = params.bounds ? params.bounds->lower[j] : params.min;
        const double upper = params.bounds ? params.bounds->upper[j] : params.max;
        // With bounds -5..5 and max_int_value 15, the value 1 gives 6 / 10 * 15 = 9.
        const double scaled = std::round((row[j] - lower) / (upper - lower) * points);
        // Clamps before the cast, as converting an out-of-range double to an integer is undefined.
        // A NaN fails the comparison and so becomes point 0.
        const double point = scaled >= 0.0 ? std::min(scaled, points) : 0.0;
        auto gene = static_cast<Gene>(point);
        // Binary to Gray code: point 9 (1001) becomes 1001 ^ 0100 = 1101, gene 13.
        if (params.operators.geneCode == GeneCode::gray) gene ^= gene >> 1;
        genes[j] = gene;
    }
}
