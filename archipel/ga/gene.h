// The gene: an unsigned integer of which the GA uses the low geneBits bits,
// a width set for the run (GaParameters::geneBits). The kernels mask with the
// same largest gene: the operators' header states the default width once for
// both (MAX_GENE is the default width's), and a run of another width
// overrides it through the kernels' build options.
#pragma once

#include <cstdint>

#include "archipel/kernels/operators.h"

using Gene = std::uint32_t;

inline constexpr std::uint32_t defaultGeneBits = DEFAULT_GENE_BITS;
inline constexpr std::uint32_t maxGeneBits =
    WIDEST_GENE_BITS;  // widths 1..maxGeneBits are supported

// The largest gene of a width: every gene of a run lies in 0..maxGeneOf(geneBits).
constexpr Gene maxGeneOf(std::uint32_t geneBits) {
    return (Gene{1} << geneBits) - 1;
}
