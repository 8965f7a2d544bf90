// Float running sums of tabled terms over a small grid of gene values, many
// rows side by side in AVX2 lanes: the sums Rastrigin's and Schwefel's grid
// evaluations add. Each row still adds its terms in order, each rounded to
// float after its addition, so the sums are bit for bit the row-by-row ones.
//
// With at most 16 grid points (genes of up to 4 bits) every table fits in two
// vector registers, so a lane's entry is picked by a permute, not loaded
// from memory: the genes are read eight at a time in population order, their
// terms written out in that order, and then added four rows at a time.
#pragma once

#include <cstdint>
#include <span>

#include "archipel/ga/gene.h"

inline constexpr std::uint32_t smallGridPoints = 16;
inline constexpr std::uint32_t smallGridBlockRows = 32;      // rows summed by one call
inline constexpr std::uint32_t smallGridMaxDimension = 128;  // the block's terms stay in L1

// A grid's terms and its values' bit patterns as the lanes look them up: each
// term's low and high 32 bits apart.
struct SmallGrid {
    bool usable = false;  // the grid is small enough and the CPU runs AVX2
    std::uint32_t geneMask = 0;
    std::uint32_t termLow[smallGridPoints] = {};
    std::uint32_t termHigh[smallGridPoints] = {};
    std::uint32_t valueBits[smallGridPoints] = {};
};

// terms and valueBits have one entry per grid point, a power of two.
SmallGrid makeSmallGrid(std::span<const double> terms, std::span<const std::uint32_t> valueBits);

bool smallGridApplies(const SmallGrid& grid, std::uint32_t dimension);

// For smallGridBlockRows consecutive rows of dimension genes and their values
// (smallGridApplies): fitness[r] = start plus row r's terms, in order, each
// addition in double rounded to float. Returns false, with nothing written,
// when some gene has bits above the grid's or some value is not its gene's
// grid value, bit for bit.
bool smallGridBlockSums(const SmallGrid& grid, float start, const Gene* genes, const float* values,
                        std::uint32_t dimension, float* fitness);

// For smallGridBlockRows rows of genes all on the grid (at most geneMask, as
// bred genes are), with smallGridApplies: values[k] = the grid value of
// genes[k], and fitness as smallGridBlockSums gives for those values, without
// a check.
void smallGridDecodeAndSum(const SmallGrid& grid, float start, const Gene* genes,
                           std::uint32_t dimension, float* values, float* fitness);
