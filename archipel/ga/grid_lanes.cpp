/*
 * Computes the fitness sums of 32 rows at a time when a gene has at most 16 values. makeSmallGrid
 * splits the terms into 32-bit tables; a block call looks up every gene's term into a scratch
 * array, then adds that array up with four rows to a vector. One entry point checks genes and
 * values against the grid, the other writes the values itself. Callers ask smallGridApplies first,
 * since the block functions do not test the CPU or the dimension.
 */
#include "archipel/ga/grid_lanes.h"

#include <bit>

#include "archipel/ga/vector_clones.h"

#if ARCHIPEL_AVX2_LANES
#include <immintrin.h>
#endif

SmallGrid makeSmallGrid(std::span<const double> terms, std::span<const std::uint32_t> valueBits) {
    SmallGrid grid;
    // A refused table returns with usable false, so smallGridApplies turns it down.
    if (terms.empty() || terms.size() > smallGridPoints || terms.size() != valueBits.size()) {
        return grid;
    }
    grid.usable = ARCHIPEL_AVX2_LANES && cpuRunsAvx2();
    // A mask only because the size is a power of two: 16 points give 15, the four low bits. With
    // fewer points the unused entries stay zero and no masked index reaches them.
    grid.geneMask = static_cast<std::uint32_t>(terms.size() - 1);
    for (std::size_t point = 0; point < terms.size(); ++point) {
        const auto bits = std::bit_cast<std::uint64_t>(terms[point]);
        grid.termLow[point] = static_cast<std::uint32_t>(bits);
        grid.termHigh[point] = static_cast<std::uint32_t>(bits >> 32u);
        grid.valueBits[point] = valueBits[point];
    }
    return grid;
}

bool smallGridApplies(const SmallGrid& grid, std::uint32_t dimension) {
    // The upper limit also bounds the scratch array of avx2BlockSums, which holds 32 * 128
    // doubles.
    return grid.usable && dimension > 0 && dimension <= smallGridMaxDimension;
}

#if ARCHIPEL_AVX2_LANES

namespace {

struct LaneTable {
    __m256i low, high;  // entries 0..7 and 8..15
};

ARCHIPEL_AVX2 LaneTable loadLaneTable(const std::uint32_t* entries) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + 8))};
}

// Each lane's entry of the 16-entry table: the permutes use the index's low
// three bits, upper (index > 7) picks the half.
ARCHIPEL_AVX2 __m256i lookUp(const LaneTable& table, __m256i index, __m256i upper) {
    // The blend goes by each byte's top bit, and upper is all ones or all zeros in a lane, so
    // whole entries are chosen. Index 11 has low bits 3 and upper set, which picks high[3], entry
    // 11.
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(table.low, index),
                              _mm256_permutevar8x32_epi32(table.high, index), upper);
}

// The terms of count genes (a multiple of 8) into terms, in the same order.
// With values to check, the result says whether every gene and value was on
// the grid; without (genes known to be on it), each gene's grid value is
// written into decoded, and the result is true.
template <bool Check>
ARCHIPEL_AVX2 bool termsOfGenes(const SmallGrid& grid, const Gene* genes, const float* values,
                                float* decoded, std::uint32_t count, double* terms) {
    const LaneTable termLow = loadLaneTable(grid.termLow);
    const LaneTable termHigh = loadLaneTable(grid.termHigh);
    const LaneTable valueBits = loadLaneTable(grid.valueBits);
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(grid.geneMask));
    const __m256i seven = _mm256_set1_epi32(7);
    // Gathers every differing bit of the block; a single one left set makes the result false.
    __m256i offGrid = _mm256_setzero_si256();
    for (std::uint32_t k = 0; k < count; k += 8) {
        const __m256i gene = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(genes + k));
        const __m256i index = _mm256_and_si256(gene, mask);
        const __m256i upper = _mm256_cmpgt_epi32(index, seven);
        const __m256i gridValue = lookUp(valueBits, index, upper);
        if constexpr (Check) {
            const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k));
            // Leaves the bits above the mask: gene 19 with mask 15 has index 3 and leaves 16.
            offGrid = _mm256_or_si256(offGrid, _mm256_xor_si256(gene, index));
            // Bit patterns are compared, not floats, so -0.0 does not pass for 0.0.
            offGrid = _mm256_or_si256(offGrid, _mm256_xor_si256(value, gridValue));
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(decoded + k), gridValue);
        }
        const __m256i low = lookUp(termLow, index, upper);
        const __m256i high = lookUp(termHigh, index, upper);
        // Puts each low word beneath its high word, which rebuilds the doubles. Unpacking works
        // within 128-bit halves, so the terms come out as 0, 1, 4, 5 and 2, 3, 6, 7.
        const __m256i terms0145 = _mm256_unpacklo_epi32(low, high);
        const __m256i terms2367 = _mm256_unpackhi_epi32(low, high);
        // 0x20 joins the two lower halves into terms 0..3, and 0x31 below the two upper ones into
        // terms 4..7, restoring gene order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(terms + k),
                            _mm256_permute2x128_si256(terms0145, terms2367, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(terms + k + 4),
                            _mm256_permute2x128_si256(terms0145, terms2367, 0x31));
    }
    return _mm256_testz_si256(offGrid, offGrid) != 0;
}

ARCHIPEL_AVX2 __m128 addRounded(__m128 sums, __m256d terms) {
    // Widening a float is exact, so each step rounds as a scalar addition in double stored to
    // float does.
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(sums), terms));
}

// Groups of four rows, one row per lane: as many independent chains of
// additions as groups, one term per step, enough to hide the latency of
// each step's conversions and addition.
ARCHIPEL_AVX2 void sumsOfTerms(float start, const double* terms, std::uint32_t dimension,
                               float* fitness) {
    constexpr std::uint32_t groups = smallGridBlockRows / 4;
    const std::size_t d = dimension;
    __m128 sums[groups];
    for (__m128& sum : sums) sum = _mm_set1_ps(start);
    for (std::size_t j = 0; j < d; ++j) {
#pragma GCC unroll 8
        for (std::uint32_t g = 0; g < groups; ++g) {
            // Row r's term j lies at r * d + j; with dimension 20, group 1 starts at row 4, at
            // terms + 80 + j.
            const double* row = terms + 4 * g * d + j;
            // _mm256_set_pd takes the highest lane first, so row[0] lands in lane 0 and fitness
            // keeps the row order.
            sums[g] = addRounded(sums[g], _mm256_set_pd(row[3 * d], row[2 * d], row[d], row[0]));
        }
    }
    for (std::uint32_t g = 0; g < groups; ++g) _mm_storeu_ps(fitness + 4 * g, sums[g]);
}

template <bool Check>
ARCHIPEL_AVX2 bool avx2BlockSums(const SmallGrid& grid, float start, const Gene* genes,
                                 const float* values, float* decoded, std::uint32_t dimension,
                                 float* fitness) {
    double terms[smallGridBlockRows * smallGridMaxDimension];
    // A multiple of 8 for any dimension, as termsOfGenes needs: dimension 5 gives 160 genes, 20
    // vectors that run across row ends.
    const std::uint32_t count = smallGridBlockRows * dimension;
    // Only the scratch array has been written by now, so a failed check leaves fitness untouched.
    if (!termsOfGenes<Check>(grid, genes, values, decoded, count, terms)) return false;
    sumsOfTerms(start, terms, dimension, fitness);
    return true;
}

}  // namespace

bool smallGridBlockSums(const SmallGrid& grid, float start, const Gene* genes, const float* values,
                        std::uint32_t dimension, float* fitness) {
    return avx2BlockSums<true>(grid, start, genes, values, nullptr, dimension, fitness);
}

void smallGridDecodeAndSum(const SmallGrid& grid, float start, const Gene* genes,
                           std::uint32_t dimension, float* values, float* fitness) {
    // The result is always true without the check. A gene above geneMask would be masked, not
    // reported.
    avx2BlockSums<false>(grid, start, genes, nullptr, values, dimension, fitness);
}

#else

// usable is false in a build without these lanes, so a caller that asks smallGridApplies first
// does not get here.
bool smallGridBlockSums(const SmallGrid&, float, const Gene*, const float*, std::uint32_t, float*) {
    return false;
}

void smallGridDecodeAndSum(const SmallGrid&, float, const Gene*, std::uint32_t, float*, float*) {}

#endif
