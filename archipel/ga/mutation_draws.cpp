#include "archipel/ga/mutation_draws.h"

#include <bit>
#include <cmath>

#include "archipel/ga/gene_draws.h"
#include "archipel/ga/vector_clones.h"

#if ARCHIPEL_AVX2_LANES
#include <immintrin.h>
#endif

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

// What a mutation's value is reduced by, made once per generation: a
// division per mutation would cost more than its draw.
struct MutationDivisors {
    DrawDivisor patterns;  // maxGene, for drawn patterns of one draw
    DrawDivisor bits;      // geneBits, for flips
};

MutationDivisors mutationDivisors(std::uint32_t geneBits) {
    return {makeDrawDivisor(maxGeneOf(geneBits)), makeDrawDivisor(geneBits)};
}

// Genes of up to this many bits take one draw per mutation: its low bit
// chooses a mixed mutation's kind, the other 14 are the value.
constexpr std::uint32_t oneDrawGeneBits = rand15Bits - 1;

// Whether a mutating gene draws beyond the default's draws: all but the
// hashed reset, which the breeding computes.
bool mutationsDraw(const OperatorChoice& operators) {
    return operators.pattern != MutationPattern::hashed ||
           operators.mutation != MutationKind::reset;
}

// A mutation's draws: one, whose low bit is the coin of mixed mutation and
// whose other bits are the value (the drawn pattern's or the flipped bit's),
// and for genes wider than 14 bits a second, the value's bits 14 and up.
// Every kind takes the same draws, so that the odds of a kind cost no branch;
// a hashed reset at a set rate draws nothing.
std::uint32_t drawMutation(Rand15State& generator, const OperatorChoice& operators,
                           std::uint32_t geneBits, const MutationDivisors& divisors) {
    if (!mutationsDraw(operators)) return HASHED_MUTATION;
    const std::uint32_t draw = rand15(generator);
    const bool flip = operators.mutation == MutationKind::mixed
                          ? (draw & 1u) != 0
                          : operators.mutation == MutationKind::flip;
    std::uint32_t value = draw >> 1u;
    std::uint32_t bit = 0, pattern = 0;
    if (geneBits <= oneDrawGeneBits) {
        bit = drawRemainder(value, divisors.bits);
        pattern = 1u + drawRemainder(value, divisors.patterns);
    } else {
        value |= rand15(generator) << oneDrawGeneBits;
        bit = value % geneBits;
        pattern = 1u + value % maxGeneOf(geneBits);
    }
    if (operators.pattern == MutationPattern::hashed) pattern = HASHED_MUTATION;
    return flip ? 1u << bit : pattern;
}

// The generation's draws end on a whole pair: mutations take an odd number
// of draws at times, and the next generation's pairs, which run in lanes
// from the start of an output on, would otherwise never reach one.
void endOnAWholePair(Rand15State& generator) {
    if (generator.remaining % 2 != 0) rand15(generator);
}

}  // namespace

void drawMutationWords(Rand15State& generator, std::span<std::uint32_t> masks,
                       std::span<std::uint32_t> mutationWords, const GaParameters& params) {
    const auto genes = static_cast<std::uint32_t>(masks.size());
    const MutationOdds odds = mutationOdds(params);
    const MutationDivisors divisors = mutationDivisors(params.geneBits);
    rand15PairsWithRemainder(generator, masks.data(), mutationWords.data(), genes, odds.divisor);
    drawMaskHighBits(generator, masks.data(), genes, params.geneBits);
    for (std::uint32_t& word : mutationWords) {
        word = word < odds.threshold
                   ? drawMutation(generator, params.operators, params.geneBits, divisors)
                   : 0u;
    }
    endOnAWholePair(generator);
}

namespace {

// Which of 64 words have the flag, one bit each from the lowest: their sign
// bits, eight at a time in AVX2 lanes where the CPU has them.
using FlaggedWordsOf64 = std::uint64_t (*)(const std::uint32_t* words);

std::uint64_t plainFlaggedOf64(const std::uint32_t* words) {
    std::uint64_t flagged = 0;
    for (std::uint32_t d = 0; d < 64; ++d) flagged |= std::uint64_t{words[d] >> 31u} << d;
    return flagged;
}

#if ARCHIPEL_AVX2_LANES
ARCHIPEL_AVX2 std::uint64_t avx2FlaggedOf64(const std::uint32_t* words) {
    std::uint64_t flagged = 0;
    for (std::uint32_t block = 0; block < 8; ++block) {
        const __m256i lanes =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 8 * block));
        const auto signs =
            static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(lanes)));
        flagged |= std::uint64_t{signs} << (8 * block);
    }
    return flagged;
}
#endif

FlaggedWordsOf64 flaggedWordsOf64() {
#if ARCHIPEL_AVX2_LANES
    if (cpuRunsAvx2()) return avx2FlaggedOf64;
#endif
    return plainFlaggedOf64;
}

// The flagged words of count, in order, with their mutation words in place
// of the flag. Few words have a flag, so the words are looked at 64 at a
// time and only the flagged ones are visited: a test per word would be a
// branch the CPU cannot predict.
void drawFlaggedMutations(Rand15State& generator, std::uint32_t* words, std::size_t count,
                          const GaParameters& params) {
    static_assert(triggerFlag == 1u << 31, "the flag is the word's sign bit");
    const MutationDivisors divisors = mutationDivisors(params.geneBits);
    const auto mutate = [&](std::uint32_t& word) {
        const std::uint32_t mutation =
            drawMutation(generator, params.operators, params.geneBits, divisors);
        word = (word & ~triggerFlag) | (mutation << mutationWordShift);
    };
    const FlaggedWordsOf64 flaggedOf64 = flaggedWordsOf64();
    std::size_t k = 0;
    for (; k + 64 <= count; k += 64) {
        for (std::uint64_t flagged = flaggedOf64(words + k); flagged != 0; flagged &= flagged - 1) {
            mutate(words[k + static_cast<std::size_t>(std::countr_zero(flagged))]);
        }
    }
    for (; k < count; ++k) {
        if ((words[k] & triggerFlag) != 0) mutate(words[k]);
    }
}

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

void drawPackedMutationWords(Rand15State& generator, std::span<std::uint32_t> words,
                             RandomScratch scratch, const GaParameters& params) {
    if (needsSecondDraw(params.geneBits) || params.operators.mutationRate) {
        drawMutationWords(generator, scratch.masks, scratch.mutationWords, params);
        packMutationWords(scratch.masks, scratch.mutationWords, words);
        return;
    }
    // A mask of one draw lies below 2^15: of a flagged word's bits from
    // mutationWordShift up only the flag is set, and the mutation word
    // takes them all.
    static_assert(rand15Bits <= mutationWordShift, "a mask of one draw lies below the word");
    rand15FlaggedPairs(generator, words.data(), static_cast<std::uint32_t>(words.size()),
                       mutationOdds(params).divisor, triggerFlag);
    drawFlaggedMutations(generator, words.data(), words.size(), params);
    endOnAWholePair(generator);
}
