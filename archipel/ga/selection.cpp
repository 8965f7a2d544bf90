#include "archipel/ga/selection.h"

#include <optional>

namespace {

// Lowers value to the smallest fitness strictly below it, skipping one index.
std::optional<std::uint32_t> findBetter(const float* fitness, std::uint32_t count, float& value,
                                        std::optional<std::uint32_t> excluded) {
    std::optional<std::uint32_t> found;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (value > fitness[i] && excluded != i) {
            found = i;
            value = fitness[i];
        }
    }
    return found;
}

}  // namespace

void copyGenes(const Gene* source, Gene* destination, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) destination[i] = source[i];
}

bool selectParents(const float* fitness, const Gene* chromosomes, Gene* firstParent,
                   Gene* secondParent, float& firstValue, float& secondValue, std::uint32_t count,
                   std::uint32_t dimension) {
    const auto first = findBetter(fitness, count, firstValue, std::nullopt);
    const auto second = findBetter(fitness, count, secondValue, first);
    if (first) copyGenes(chromosomes + *first * dimension, firstParent, dimension);
    if (second) copyGenes(chromosomes + *second * dimension, secondParent, dimension);
    return first.has_value() || second.has_value();
}
