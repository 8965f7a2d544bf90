/*
 * Chooses the loader for a user's objective by its file's suffix, and holds what both kinds of
 * objective share: the wording of faults, the checks on returned values and bounds, and a way to
 * evaluate double rows through a float function. The checks return text, empty for success, and
 * pass it through one function so that each message starts with the option and the path.
 */
#include "archipel/objective/user_objective.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "archipel/objective/python_objective.h"
#include "archipel/objective/shared_objective.h"

namespace {

constexpr const char* fitnessOption = "--fitness";
// Enough of a row to recognise it, without a line of hundreds of numbers.
constexpr std::uint32_t shownVariables = 8;

template <typename Value>
std::string rowText(std::span<const Value> row) {
    std::string text;
    // A row of 10 variables shows the first 8 and then ", ..."; a row of exactly 8 is shown whole,
    // without the dots.
    for (std::size_t j = 0; j < row.size() && j < shownVariables; ++j) {
        text += (j == 0 ? "" : ", ") + floatText(static_cast<float>(row[j]));
    }
    if (row.size() > shownVariables) text += ", ...";
    return text;
}

}  // namespace

bool isInProcessObjective(const std::string& path) {
    // The match is case-sensitive: "f.SO" is not taken as a shared library.
    return path.ends_with(".so") || path.ends_with(".py");
}

ObjectiveLoad loadUserObjective(const std::string& path, std::uint32_t dimension,
                                const std::string& argument, const std::string& pythonModule,
                                const std::string& comparedContent) {
    if (path.ends_with(".py")) {
        return loadPythonObjective(path, dimension, argument, pythonModule, comparedContent);
    }
    // Any path that does not end in ".py" comes here, so a caller tells other kinds apart
    // beforehand with isInProcessObjective.
    return loadSharedObjective(path, dimension, argument, comparedContent);
}

std::string objectiveFault(const std::string& path, const std::string& what) {
    return std::string(fitnessOption) + " '" + path + "': " + what;
}

namespace {

template <typename Value>
std::string firstNaNFault(const std::string& path, const char* function, std::span<const Value> x,
                          std::span<const Value> values, std::uint32_t dimension) {
    for (std::size_t row = 0; row < values.size(); ++row) {
        const bool nan = std::isnan(values[row]);
        // -inf would beat every other row, and every later value would tie with it.
        const bool beatsAll = std::isinf(values[row]) && values[row] < 0.0f;
        if (!nan && !beatsAll) continue;
        // Rows count from 0 and lie end to end in x: with dimension 3, row 2 is elements 6 to 8.
        // Returning here reports the first bad row only; +inf passes.
        return objectiveFault(
            path, std::string(function) + " gave " + (nan ? "NaN (or no value)" : "-inf") +
                      " for row " + std::to_string(row) + " of " + std::to_string(values.size()) +
                      ", x = (" + rowText(x.subspan(row * dimension, dimension)) +
                      "); give INFINITY to a point that must never win");
    }
    return {};
}

}  // namespace

// Calls the float overload of the derived class. A class whose float overload goes through doubles
// must override this one for that case, or the two would call each other without end.
std::string UserObjective::evaluate(std::span<const double> x, std::span<double> values) {
    const std::vector<float> rows(x.begin(), x.end());
    std::vector<float> floats(values.size());
    const std::string fault = evaluate(std::span<const float>(rows), std::span<float>(floats));
    // Copied even when there is a fault, so the caller must look at the returned text before using
    // values.
    std::copy(floats.begin(), floats.end(), values.begin());
    return fault;
}

std::string nanValueFault(const std::string& path, const char* function, std::span<const float> x,
                          std::span<const float> values, std::uint32_t dimension) {
    return firstNaNFault(path, function, x, values, dimension);
}

std::string nanValueFault(const std::string& path, const char* function, std::span<const double> x,
                          std::span<const double> values, std::uint32_t dimension) {
    return firstNaNFault(path, function, x, values, dimension);
}

std::string objectiveBoundsFault(const std::string& path, const char* function,
                                 const VariableBounds& bounds, std::uint32_t dimension) {
    const std::string fault = boundsFault(bounds, dimension);
    if (fault.empty()) return {};
    return objectiveFault(path, std::string(function) + " gave bad bounds: " + fault);
}
