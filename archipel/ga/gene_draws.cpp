/*
 * Turns 15-bit draws into initial genes, crossover masks and mutation values. The order in which
 * draws leave the generator is part of the result, so the paths that work in bulk take them in the
 * same order as single calls would. A generation is filled by a pass of pairs, then a pass that
 * adds high mask bits for wide genes.
 */
#include "archipel/ga/gene_draws.h"

#include "archipel/ga/mutation.h"
#include "archipel/ga/vector_clones.h"

Gene geneOfOneDraw(std::uint32_t draw, float max_int_value) {
    // With 4-bit genes, draw 16384 gives q just above 0.5 and 7.5 truncates to gene 7; only draw
    // 32767 makes q equal 1 and reaches 15.
    const auto q = static_cast<float>(draw / 32767.0);
    return static_cast<Gene>(q * max_int_value);
}

Gene drawInitialGene(Rand15State& generator, const GaParameters& params) {
    // Drawn in a statement of its own: two calls in one argument list have no fixed order, and the
    // first draw must become the high half.
    const std::uint32_t first = rand15(generator);
    if (!needsSecondDraw(params.geneBits)) return geneOfOneDraw(first, params.max_int_value);
    return geneOfTwoDraws(first, rand15(generator), params.geneBits);
}

std::uint32_t drawCrossoverMask(Rand15State& generator, std::uint32_t geneBits) {
    const std::uint32_t low = rand15(generator);
    if (!needsSecondDraw(geneBits)) return low;
    return low | (rand15(generator) << rand15Bits);
}

void drawMaskHighBits(Rand15State& generator, std::uint32_t* masks, std::uint32_t count,
                      std::uint32_t geneBits) {
    if (!needsSecondDraw(geneBits)) return;
    std::uint32_t k = 0;
    // Uses up the draws left of a partly spent output. With 10 masks and 3 draws left, this loop
    // fills 3, the next 4, the last 3.
    for (; k < count && generator.remaining != 0; ++k) masks[k] |= rand15(generator) << rand15Bits;
    // Whole outputs between, without the per-draw test of rand15.
    std::uint64_t counter = generator.counter;
    for (; k + 4 <= count; k += 4) {
        const std::uint64_t output = splitMix64Next(counter);
        for (std::uint32_t d = 0; d < 4; ++d) masks[k + d] |= drawOf(output, d) << rand15Bits;
    }
    // Must be stored before the tail draws again, or the tail would repeat outputs already used.
    generator.counter = counter;
    for (; k < count; ++k) masks[k] |= rand15(generator) << rand15Bits;
}

void drawGenerationValues(Rand15State& generator, std::span<std::uint32_t> masks,
                          std::span<std::uint32_t> mutationValues, const GaParameters& params) {
    const std::uint32_t genes = params.populationSize * params.dimension;
    const DrawDivisor values = makeDrawDivisor(mutationValueCount(params.dimension));
    // Only pointers are passed on, so both spans must hold at least populationSize * dimension
    // entries.
    rand15PairsWithRemainder(generator, masks.data(), mutationValues.data(), genes, values);
    drawMaskHighBits(generator, masks.data(), genes, params.geneBits);
}

// The flagged draws mark a zero mutation value, and the masks' high bits of
// wide genes stay below the flag.
static_assert(mutationTrigger == 0, "the trigger flag marks a mutation value of zero");

void drawGenerationWords(Rand15State& generator, std::span<std::uint32_t> words,
                         const GaParameters& params) {
    const std::uint32_t genes = params.populationSize * params.dimension;
    rand15FlaggedPairs(generator, words.data(), genes,
                       makeDrawDivisor(mutationValueCount(params.dimension)), triggerFlag);
    drawMaskHighBits(generator, words.data(), genes, params.geneBits);
}

namespace {

// A pass over every gene of every generation of a fused run with wide genes:
// in vector lanes, which the arrays' not overlapping allows.
ARCHIPEL_VECTOR_CLONES
void packWords(const std::uint32_t* __restrict masks,
               const std::uint32_t* __restrict mutationValues, std::size_t count,
               std::uint32_t* __restrict words) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t flag = mutationValues[i] == mutationTrigger ? triggerFlag : 0u;
        // Clearing bit 31 first means mask 0x80000001 with mutation value 5 packs to 1, unflagged.
        words[i] = (masks[i] & ~triggerFlag) | flag;
    }
}

}  // namespace

void packRandomWords(std::span<const std::uint32_t> masks,
                     std::span<const std::uint32_t> mutationValues,
                     std::span<std::uint32_t> words) {
    // The length of words sets the count; the other two spans must be at least as long, and none
    // may overlap words.
    packWords(masks.data(), mutationValues.data(), words.size(), words.data());
}
