// The gene: an unsigned integer of which the GA uses the low geneBits bits,
// a width set for the run (GaParameters::geneBits). The kernels mask with the
// same largest gene: their text states the default width's (MAX_GENE in
// kernels.cl, which a test holds to defaultGeneBits), and a run of another
// width overrides it through the kernels' build options.
#pragma once

#include <cstdint>

using Gene = std::uint32_t;

inline constexpr std::uint32_t defaultGeneBits = 4;
inline constexpr std::uint32_t maxGeneBits = 16;  // widths 1..maxGeneBits are supported

// The largest gene of a width: every gene of a run lies in 0..maxGeneOf(geneBits).
constexpr Gene maxGeneOf(std::uint32_t geneBits) {
    return (Gene{1} << geneBits) - 1;
}
