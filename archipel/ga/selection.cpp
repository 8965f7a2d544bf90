#include "archipel/ga/selection.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::uint32_t lanes = 8;

// The smallest of value and fitness[begin..end), where only a strictly
// smaller fitness replaces the value held (so NaN never does): the step
// each lane takes is a vector minimum, and eight lanes run side by side
// with no chain from one fitness to the next.
float lowestBelow(const float* fitness, std::uint32_t begin, std::uint32_t end, float value) {
    float lowest[lanes];
    for (float& lane : lowest) lane = value;
    std::uint32_t i = begin;
    for (; i + lanes <= end; i += lanes) {
        const float* block = fitness + i;
        for (std::uint32_t l = 0; l < lanes; ++l) {
            lowest[l] = block[l] < lowest[l] ? block[l] : lowest[l];
        }
    }
    for (; i < end; ++i) lowest[0] = fitness[i] < lowest[0] ? fitness[i] : lowest[0];
    for (std::uint32_t l = 1; l < lanes; ++l) {
        lowest[0] = lowest[l] < lowest[0] ? lowest[l] : lowest[0];
    }
    return lowest[0];
}

// Lowers value to the smallest fitness strictly below it, skipping one
// index; the earliest index holding that fitness, and value becomes its
// fitness (of two equal zeros, the earliest one's sign).
std::optional<std::uint32_t> findBetter(const float* fitness, std::uint32_t count, float& value,
                                        std::optional<std::uint32_t> excluded) {
    const std::uint32_t skipped = excluded.value_or(count);
    float lowest = lowestBelow(fitness, 0, std::min(skipped, count), value);
    if (skipped < count) lowest = lowestBelow(fitness, skipped + 1, count, lowest);
    if (!(lowest < value)) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (fitness[i] == lowest && i != skipped) {
            value = fitness[i];
            return i;
        }
    }
    return std::nullopt;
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
