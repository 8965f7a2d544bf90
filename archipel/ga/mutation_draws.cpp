#include "archipel/ga/mutation_draws.h"

#include <cmath>

#include "archipel/ga/gene_draws.h"
#include "archipel/ga/vector_clones.h"

static_assert(maxGeneBits <= mutationWordShift, "a mask and a mutation word share a word");
static_assert(HASHED_MUTATION == maxGeneOf(mutationWordShift), "the hashed word fits in 16 bits");

MutationOdds mutationOdds(const GaParameters& params) {
    const std::optional<double> rate = params.operators.mutationRate;
    if (!rate) {
        return {makeDrawDivisor(mutationValueCount(params.dimension)), MUTATION_TRIGGER + 1u};
    }
    constexpr std::uint32_t draws = rand15Max + 1;
    return {makeDrawDivisor(draws), static_cast<std::uint32_t>(std::lround(*rate * draws))};
}

namespace {

std::uint32_t drawnPattern(Rand15State& generator, std::uint32_t geneBits) {
    std::uint32_t draw = rand15(generator);
    if (needsSecondDraw(geneBits)) draw = (draw << rand15Bits) | rand15(generator);
    return 1u + draw % maxGeneOf(geneBits);
}

std::uint32_t drawMutation(Rand15State& generator, const OperatorChoice& operators,
                           std::uint32_t geneBits) {
    bool flip = operators.mutation == MutationKind::flip;
    if (operators.mutation == MutationKind::mixed) flip = (rand15(generator) & 1u) != 0;
    if (flip) return 1u << (rand15(generator) % geneBits);
    if (operators.pattern == MutationPattern::hashed) return HASHED_MUTATION;
    return drawnPattern(generator, geneBits);
}

}  // namespace

void drawMutationWords(Rand15State& generator, std::span<std::uint32_t> masks,
                       std::span<std::uint32_t> mutationWords, const GaParameters& params) {
    const auto genes = static_cast<std::uint32_t>(masks.size());
    const MutationOdds odds = mutationOdds(params);
    rand15PairsWithRemainder(generator, masks.data(), mutationWords.data(), genes, odds.divisor);
    drawMaskHighBits(generator, masks.data(), genes, params.geneBits);
    for (std::uint32_t& word : mutationWords) {
        word =
            word < odds.threshold ? drawMutation(generator, params.operators, params.geneBits) : 0u;
    }
}

namespace {

ARCHIPEL_VECTOR_CLONES
void packWordPairs(const std::uint32_t* __restrict masks,
                   const std::uint32_t* __restrict mutationWords, std::size_t count,
                   std::uint32_t* __restrict words) {
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = (masks[i] & 0xffffu) | (mutationWords[i] << mutationWordShift);
    }
}

}  // namespace

void packMutationWords(std::span<const std::uint32_t> masks,
                       std::span<const std::uint32_t> mutationWords,
                       std::span<std::uint32_t> words) {
    packWordPairs(masks.data(), mutationWords.data(), words.size(), words.data());
}
