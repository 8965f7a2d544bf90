#include "archipel/ga/rand15.h"

#include <algorithm>
#include <bit>

#include "archipel/ga/vector_clones.h"

#if ARCHIPEL_AVX2_LANES
#include <immintrin.h>
#endif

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

DrawMultipleTest makeDrawMultipleTest(std::uint32_t divisor) {
    const std::uint64_t factor = ((std::uint64_t{1} << 32u) + divisor - 1) / divisor;
    return DrawMultipleTest{static_cast<std::uint32_t>(factor),
                            static_cast<std::uint32_t>(factor - 1)};
}

namespace {

// Outputs counter + (k + 1) * gamma for k < outputs.
void splitMix64Outputs(std::uint64_t counter, std::uint32_t outputs,
                       std::uint64_t* __restrict out) {
    for (std::size_t k = 0; k < outputs; ++k)
        out[k] = splitMix64Mix(counter + (k + 1) * splitMix64Gamma);
}

// Where a pair of draws goes: the first draw and the reduced second into two
// arrays, or the first draw with a flag where the reduced second is zero
// into one word. Each kind stores one entry, or in AVX2 eight entries from
// lanes of first draws and of reduced second draws.
struct PairArrays {
    std::uint32_t* __restrict first;
    std::uint32_t* __restrict second;

    void store(std::size_t k, std::uint32_t firstDraw, std::uint32_t secondRemainder) const {
        first[k] = firstDraw;
        second[k] = secondRemainder;
    }
    PairArrays after(std::size_t entries) const { return {first + entries, second + entries}; }
};

struct FlaggedWords {
    std::uint32_t* __restrict words;
    std::uint32_t flag;

    void store(std::size_t k, std::uint32_t firstDraw, std::uint32_t secondRemainder) const {
        words[k] = firstDraw | (secondRemainder == 0 ? flag : 0u);
    }
    FlaggedWords after(std::size_t entries) const { return {words + entries, flag}; }
};

// The four draws of each output (drawOf) from its two 32-bit halves, in
// 32-bit lanes: draws 0 and 2 are the first draws of entries 2k and 2k + 1,
// draws 1 and 3 reduced by divisor their second draws.
template <typename Pairs>
void pairsOfOutputs(const std::uint64_t* __restrict block, std::uint32_t outputs, Pairs pairs,
                    NarrowDrawDivisor divisor) {
    for (std::size_t k = 0; k < outputs; ++k) {
        const auto low = static_cast<std::uint32_t>(block[k]);
        const auto high = static_cast<std::uint32_t>(block[k] >> 32u);
        pairs.store(2 * k, high >> 17u, narrowDrawRemainder((high >> 2u) & rand15Max, divisor));
        pairs.store(2 * k + 1, ((high << 13u) | (low >> 19u)) & rand15Max,
                    narrowDrawRemainder((low >> 4u) & rand15Max, divisor));
    }
}

// The outputs of a block that stays in the cache, computed and then split;
// two entries from each output. Returns how many outputs it took.
template <typename Pairs>
std::uint32_t plainPairsOfOutputs(std::uint64_t counter, std::uint32_t outputs, Pairs pairs,
                                  NarrowDrawDivisor divisor) {
    constexpr std::uint32_t blockOutputs = 256;
    std::uint64_t block[blockOutputs];
    for (std::uint32_t done = 0; done < outputs; done += blockOutputs) {
        const std::uint32_t size = std::min(blockOutputs, outputs - done);
        splitMix64Outputs(counter + done * splitMix64Gamma, size, block);
        pairsOfOutputs(block, size, pairs.after(2 * done), divisor);
    }
    return outputs;
}

#if ARCHIPEL_AVX2_LANES

// The low 64 bits of a * b in each 64-bit lane, from three 32 x 32 -> 64-bit
// products: a_lo b_lo + (a_hi b_lo + a_lo b_hi) 2^32.
ARCHIPEL_AVX2 inline __m256i multiplyLow64(__m256i a, __m256i b, __m256i bHigh) {
    const __m256i low = _mm256_mul_epu32(a, b);
    const __m256i cross =
        _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), b), _mm256_mul_epu32(a, bHigh));
    return _mm256_add_epi64(low, _mm256_slli_epi64(cross, 32));
}

ARCHIPEL_AVX2 inline __m256i splitMix64MixLanes(__m256i z) {
    const __m256i first = _mm256_set1_epi64x(static_cast<long long>(0xbf58476d1ce4e5b9ull));
    const __m256i firstHigh = _mm256_set1_epi64x(0xbf58476d1ce4e5b9ull >> 32u);
    const __m256i second = _mm256_set1_epi64x(static_cast<long long>(0x94d049bb133111ebull));
    const __m256i secondHigh = _mm256_set1_epi64x(0x94d049bb133111ebull >> 32u);
    z = multiplyLow64(_mm256_xor_si256(z, _mm256_srli_epi64(z, 30)), first, firstHigh);
    z = multiplyLow64(_mm256_xor_si256(z, _mm256_srli_epi64(z, 27)), second, secondHigh);
    return _mm256_xor_si256(z, _mm256_srli_epi64(z, 31));
}

// A divisor in every 32-bit lane, for the remainders of second draws, or
// for whether they are multiples of it (drawIsMultiple), which is all
// a flagged word asks and takes one multiplication, not two.
struct DivisorLanes {
    __m256i multiplier, divisor, multipleFactor, multipleLimit;
    __m128i shift;
};

ARCHIPEL_AVX2 inline __m256i lanesOf(std::uint32_t value) {
    return _mm256_set1_epi32(static_cast<int>(value));
}

ARCHIPEL_AVX2 inline void storeLanes(const PairArrays& pairs, std::size_t k, __m256i firsts,
                                     __m256i seconds, const DivisorLanes& d) {
    const __m256i quotients = _mm256_srl_epi32(_mm256_mullo_epi32(seconds, d.multiplier), d.shift);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs.first + k), firsts);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs.second + k),
                        _mm256_sub_epi32(seconds, _mm256_mullo_epi32(quotients, d.divisor)));
}

ARCHIPEL_AVX2 inline void storeLanes(const FlaggedWords& pairs, std::size_t k, __m256i firsts,
                                     __m256i seconds, const DivisorLanes& d) {
    const __m256i products = _mm256_mullo_epi32(seconds, d.multipleFactor);
    const __m256i multiples =
        _mm256_cmpeq_epi32(_mm256_min_epu32(products, d.multipleLimit), products);
    const __m256i flags = _mm256_and_si256(multiples, lanesOf(pairs.flag));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs.words + k),
                        _mm256_or_si256(firsts, flags));
}

// Four outputs a step, each 64-bit lane holding one: its draws 0 and 2 are
// moved into the lane's low and high 32-bit halves, which are then the first
// draws of the next eight entries in order, and draws 1 and 3 likewise their
// second draws.
template <typename Pairs>
ARCHIPEL_AVX2 std::uint32_t avx2PairsOfOutputs(std::uint64_t counter, std::uint32_t outputs,
                                               Pairs pairs, NarrowDrawDivisor divisor) {
    const __m256i step = _mm256_set1_epi64x(static_cast<long long>(4 * splitMix64Gamma));
    __m256i z = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(counter)),
                                 _mm256_setr_epi64x(static_cast<long long>(splitMix64Gamma),
                                                    static_cast<long long>(2 * splitMix64Gamma),
                                                    static_cast<long long>(3 * splitMix64Gamma),
                                                    static_cast<long long>(4 * splitMix64Gamma)));
    const __m256i lowDraw = _mm256_set1_epi64x(rand15Max);
    const __m256i highDraw =
        _mm256_set1_epi64x(static_cast<long long>(std::uint64_t{rand15Max} << 32u));
    const DrawMultipleTest multiples = makeDrawMultipleTest(divisor.divisor);
    const DivisorLanes divisorLanes{lanesOf(divisor.multiplier), lanesOf(divisor.divisor),
                                    lanesOf(multiples.factor), lanesOf(multiples.limit),
                                    _mm_cvtsi32_si128(static_cast<int>(divisor.shift))};
    std::uint32_t done = 0;
    for (; done + 4 <= outputs; done += 4) {
        const __m256i output = splitMix64MixLanes(z);
        z = _mm256_add_epi64(z, step);
        const __m256i firsts =
            _mm256_or_si256(_mm256_srli_epi64(output, 49),
                            _mm256_and_si256(_mm256_slli_epi64(output, 13), highDraw));
        const __m256i seconds =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi64(output, 34), lowDraw),
                            _mm256_and_si256(_mm256_slli_epi64(output, 28), highDraw));
        storeLanes(pairs, 2 * done, firsts, seconds, divisorLanes);
    }
    return done;
}

#endif

template <typename Pairs>
std::uint32_t pairsOfOutputsIn(DrawLanes lanes, std::uint64_t counter, std::uint32_t outputs,
                               Pairs pairs, NarrowDrawDivisor divisor) {
#if ARCHIPEL_AVX2_LANES
    if (lanes == DrawLanes::avx2) return avx2PairsOfOutputs(counter, outputs, pairs, divisor);
#endif
    (void)lanes;
    return plainPairsOfOutputs(counter, outputs, pairs, divisor);
}

// count entries of two draws each, one by one: the first, then the second
// reduced by divisor.
template <typename Pairs>
void singlePairs(Rand15State& generator, Pairs pairs, std::uint32_t count,
                 const DrawDivisor& divisor) {
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t firstDraw = rand15(generator);
        pairs.store(k, firstDraw, drawRemainder(rand15(generator), divisor));
    }
}

// Single pairs until the generator stands at the start of an output, then
// whole outputs in the lanes given (and plainly what the lanes leave), then
// single pairs for an odd last entry.
template <typename Pairs>
void pairsWithRemainder(Rand15State& generator, Pairs pairs, std::uint32_t count,
                        const DrawDivisor& divisor, DrawLanes lanes) {
    std::uint32_t k = 0;
    while (k < count && generator.remaining != 0)
        singlePairs(generator, pairs.after(k++), 1, divisor);
    const NarrowDrawDivisor narrow = makeNarrowDrawDivisor(divisor.divisor);
    const std::uint32_t outputs = (count - k) / 2;
    const std::uint32_t laned =
        pairsOfOutputsIn(lanes, generator.counter, outputs, pairs.after(k), narrow);
    plainPairsOfOutputs(generator.counter + laned * splitMix64Gamma, outputs - laned,
                        pairs.after(k + 2 * laned), narrow);
    generator.counter += std::uint64_t{outputs} * splitMix64Gamma;
    k += 2 * outputs;
    singlePairs(generator, pairs.after(k), count - k, divisor);
}

}  // namespace

bool drawLanesAvailable(DrawLanes lanes) {
    if (lanes == DrawLanes::plain) return true;
    return cpuRunsAvx2();
}

DrawLanes widestDrawLanes() {
    static const DrawLanes widest =
        drawLanesAvailable(DrawLanes::avx2) ? DrawLanes::avx2 : DrawLanes::plain;
    return widest;
}

void rand15PairsWithRemainder(Rand15State& generator, std::uint32_t* first, std::uint32_t* second,
                              std::uint32_t count, const DrawDivisor& divisor) {
    rand15PairsWithRemainder(generator, first, second, count, divisor, widestDrawLanes());
}

void rand15PairsWithRemainder(Rand15State& generator, std::uint32_t* first, std::uint32_t* second,
                              std::uint32_t count, const DrawDivisor& divisor, DrawLanes lanes) {
    if (divisor.divisor >= narrowDivisorLimit) {
        rand15Pairs(generator, first, second, count,
                    [&](std::uint32_t draw) { return drawRemainder(draw, divisor); });
        return;
    }
    pairsWithRemainder(generator, PairArrays{first, second}, count, divisor, lanes);
}

void rand15FlaggedPairs(Rand15State& generator, std::uint32_t* words, std::uint32_t count,
                        const DrawDivisor& divisor, std::uint32_t flag) {
    rand15FlaggedPairs(generator, words, count, divisor, flag, widestDrawLanes());
}

void rand15FlaggedPairs(Rand15State& generator, std::uint32_t* words, std::uint32_t count,
                        const DrawDivisor& divisor, std::uint32_t flag, DrawLanes lanes) {
    const FlaggedWords pairs{words, flag};
    if (divisor.divisor >= narrowDivisorLimit) {
        singlePairs(generator, pairs, count, divisor);
        return;
    }
    pairsWithRemainder(generator, pairs, count, divisor, lanes);
}
