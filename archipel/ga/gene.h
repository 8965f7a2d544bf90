// The gene: an unsigned integer of which the GA uses the low bitsPerGene
// bits. The kernels state the same width (MAX_GENE in kernels.cl); a test
// holds the two together.
#pragma once

#include <cstdint>

using Gene = std::uint32_t;

inline constexpr std::uint32_t bitsPerGene = 4;
inline constexpr Gene maxGene = (Gene{1} << bitsPerGene) - 1;  // every gene lies in 0..maxGene
