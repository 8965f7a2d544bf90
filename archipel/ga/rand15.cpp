#include "archipel/ga/rand15.h"

#include <bit>
#include <memory>

#include "archipel/ga/vector_clones.h"

void seedRand15(Rand15State& generator, std::uint64_t seed) {
    generator.counter = seed;
    generator.output = 0;
    generator.remaining = 0;
}

DrawDivisor makeDrawDivisor(std::uint32_t divisor) {
    return DrawDivisor{divisor, ((std::uint64_t{1} << 32u) + divisor - 1u) / divisor};
}

NarrowDrawDivisor makeNarrowDrawDivisor(std::uint32_t divisor) {
    const auto shift = static_cast<std::uint32_t>(15 + std::bit_width(divisor));
    const std::uint64_t power = std::uint64_t{1} << shift;
    return NarrowDrawDivisor{divisor, static_cast<std::uint32_t>((power + divisor - 1) / divisor),
                             shift};
}

namespace {

// Outputs counter + (k + 1) * gamma for k < outputs, in 64-bit lanes.
ARCHIPEL_VECTOR_CLONES
void splitMix64Outputs(std::uint64_t counter, std::uint32_t outputs,
                       std::uint64_t* __restrict out) {
    for (std::size_t k = 0; k < outputs; ++k)
        out[k] = splitMix64Mix(counter + (k + 1) * splitMix64Gamma);
}

// The four draws of each output (drawOf) from its two 32-bit halves, in
// 32-bit lanes: draws 0 and 2 are first[2k] and first[2k + 1], draws 1 and 3
// reduced by divisor are second[2k] and second[2k + 1].
ARCHIPEL_VECTOR_CLONES
void pairsOfOutputs(const std::uint64_t* __restrict block, std::uint32_t outputs,
                    std::uint32_t* __restrict first, std::uint32_t* __restrict second,
                    NarrowDrawDivisor divisor) {
    for (std::size_t k = 0; k < outputs; ++k) {
        const auto low = static_cast<std::uint32_t>(block[k]);
        const auto high = static_cast<std::uint32_t>(block[k] >> 32u);
        first[2 * k] = high >> 17u;
        second[2 * k] = narrowDrawRemainder((high >> 2u) & rand15Max, divisor);
        first[2 * k + 1] = ((high << 13u) | (low >> 19u)) & rand15Max;
        second[2 * k + 1] = narrowDrawRemainder((low >> 4u) & rand15Max, divisor);
    }
}

}  // namespace

void rand15PairsWithRemainder(Rand15State& generator, std::uint32_t* first, std::uint32_t* second,
                              std::uint32_t count, const DrawDivisor& divisor) {
    const auto remainder = [&](std::uint32_t draw) { return drawRemainder(draw, divisor); };
    if (divisor.divisor >= narrowDivisorLimit) {
        rand15Pairs(generator, first, second, count, remainder);
        return;
    }
    std::uint32_t k = 0;
    for (; k < count && generator.remaining != 0; ++k) {
        first[k] = rand15(generator);
        second[k] = remainder(rand15(generator));
    }
    const std::uint32_t outputs = (count - k) / 2;
    const auto block = std::make_unique_for_overwrite<std::uint64_t[]>(outputs);
    splitMix64Outputs(generator.counter, outputs, block.get());
    generator.counter += std::uint64_t{outputs} * splitMix64Gamma;
    pairsOfOutputs(block.get(), outputs, first + k, second + k,
                   makeNarrowDrawDivisor(divisor.divisor));
    for (k += 2 * outputs; k < count; ++k) {
        first[k] = rand15(generator);
        second[k] = remainder(rand15(generator));
    }
}
