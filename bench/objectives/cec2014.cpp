// CEC 2014's 30 functions as an archipel objective, through pagmo2's
// pagmo::cec2014 (its shifts, rotations and shuffles ship with pagmo), for
// bench/cec:
//
//   archipel --fitness cec2014.so --fitness-argument N --dimension D ...
//
// N is the function, 1 to 30; D one of the dimensions the suite has data
// for (10, 20, 30, 50, 100; 2 for the functions that have it). Every
// variable lies in [-100, 100]. The value is f itself, so that a record is
// what the function gives at its point; the function's optimum f* is
// 100 x N, and the error f - f* is the benchmark script's to compute.
#include <archipel/objective.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <pagmo/problems/cec2014.hpp>
#include <pagmo/types.hpp>
#include <string>

#include "bench/pagmo_message.h"

namespace {

constexpr float lowerBound = -100.0f;
constexpr float upperBound = 100.0f;

std::unique_ptr<pagmo::cec2014> suite;
std::string lastError;

std::optional<unsigned> functionNumber(const char* argument) {
    char* end = nullptr;
    const long number = std::strtol(argument, &end, 10);
    if (*argument == '\0' || *end != '\0' || number < 1 || number > 30) return std::nullopt;
    return static_cast<unsigned>(number);
}

// One row's value; pagmo takes and gives vectors of doubles.
template <typename Real>
double rowValue(const Real* row, std::uint32_t dimension) {
    const pagmo::vector_double x(row, row + dimension);
    return suite->fitness(x)[0];
}

}  // namespace

extern "C" {

int archipel_init(uint32_t dimension, const char* argument) {
    const auto number = functionNumber(argument);
    if (!number) {
        lastError = std::string("cec2014: --fitness-argument '") + argument +
                    "': allowed: the function's number, 1 to 30";
        return 1;
    }
    try {
        suite = std::make_unique<pagmo::cec2014>(*number, dimension);
    } catch (const std::exception& error) {
        // pagmo names the dimensions it has data for.
        lastError = std::string("cec2014: function ") + argument + ", --dimension " +
                    std::to_string(dimension) + ": " + pagmoMessage(error);
        return 1;
    }
    return 0;
}

const char* archipel_last_error(void) {
    return lastError.c_str();
}

int archipel_bounds(uint32_t dimension, float* lower, float* upper) {
    for (uint32_t j = 0; j < dimension; ++j) {
        lower[j] = lowerBound;
        upper[j] = upperBound;
    }
    return 0;
}

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    for (uint32_t i = 0; i < rows; ++i)
        values[i] =
            static_cast<float>(rowValue(x + static_cast<std::size_t>(i) * dimension, dimension));
}

// The double entry: real-valued strategies evaluate their rows at full
// precision through it.
ARCHIPEL_OBJECTIVE_EXPORT void archipel_fitness_f64(const double* x, uint32_t rows,
                                                    uint32_t dimension, double* values);
void archipel_fitness_f64(const double* x, uint32_t rows, uint32_t dimension, double* values) {
    for (uint32_t i = 0; i < rows; ++i)
        values[i] = rowValue(x + static_cast<std::size_t>(i) * dimension, dimension);
}
}
