// Random draws that must cover a gene's whole width: the initial genes and
// the crossover masks. One rand15 draw has 15 bits; genes wider than that
// take a second draw for their high bits, and genes up to 15 bits are drawn
// exactly as they always were, one draw each.
#pragma once

#include <cstdint>
#include <span>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene.h"
#include "archipel/ga/rand15.h"
#include "archipel/kernels/operators.h"

inline constexpr std::uint32_t rand15Bits = 15;
static_assert(rand15Max == (std::uint32_t{1} << rand15Bits) - 1);

// Whether genes of this width need a second draw for an initial gene and for
// a crossover mask.
constexpr bool needsSecondDraw(std::uint32_t geneBits) {
    return geneBits > rand15Bits;
}

// The initial gene of one draw: q = draw / 32767 (in double, rounded to
// float), gene = q * max_int_value in float, truncated. Every gene value is
// reached for widths up to 15 bits, but at 16 bits only half of them.
Gene geneOfOneDraw(std::uint32_t draw, float max_int_value);

// The initial gene of two draws for widths 16..30: the top geneBits bits of
// the 30-bit value high * 2^15 + low. Every gene value comes from equally
// many pairs of draws.
constexpr Gene geneOfTwoDraws(std::uint32_t high, std::uint32_t low, std::uint32_t geneBits) {
    return ((high << rand15Bits) | low) >> (2 * rand15Bits - geneBits);
}

// One initial gene from the generator: one draw (geneOfOneDraw) up to 15
// bits, else two (geneOfTwoDraws, the high draw first).
Gene drawInitialGene(Rand15State& generator, const GaParameters& params);

// One crossover mask from the generator: one draw, bits 0..14; for genes
// wider than 15 bits a second draw gives bits 15..29.
std::uint32_t drawCrossoverMask(Rand15State& generator, std::uint32_t geneBits);

// For genes wider than 15 bits, ORs bits 15..29 into each of count masks that
// hold a 15-bit draw already, one draw per mask in order; for narrower genes
// it draws nothing.
void drawMaskHighBits(Rand15State& generator, std::uint32_t* masks, std::uint32_t count,
                      std::uint32_t geneBits);

// Fresh crossover masks and mutation values for every gene of the
// population: a pass of two draws per gene (mask, mutation value in
// 0..dimension), gene by gene; for genes wider than 15 bits then a second
// pass of one draw per gene, in the same order, for bits 15..29 of its mask
// (drawMaskHighBits).
void drawGenerationValues(Rand15State& generator, std::span<std::uint32_t> masks,
                          std::span<std::uint32_t> mutationValues, const GaParameters& params);

// A gene's two random values as one word, the form the host engine and the
// fused device sequence read: the crossover mask (at most 30 bits) with
// triggerFlag where the mutation value is the mutation trigger, which is all
// mutation asks of it.
inline constexpr std::uint32_t triggerFlag = 1u << TRIGGER_BIT;  // as the fused kernel reads it
static_assert(triggerFlag >= 1u << (2 * rand15Bits), "the flag lies above every mask bit");

// drawGenerationValues as words, one per gene: the same draws in the same
// order, leaving the generator where drawGenerationValues leaves it; each
// gene's mask with triggerFlag where its mutation value would be
// mutationTrigger (packRandomWords of drawGenerationValues' arrays).
void drawGenerationWords(Rand15State& generator, std::span<std::uint32_t> words,
                         const GaParameters& params);

// The words of separate masks and mutation values, one entry per gene; a
// mask's bit 31, which the crossover never reads, does not pass for the flag.
void packRandomWords(std::span<const std::uint32_t> masks,
                     std::span<const std::uint32_t> mutationValues, std::span<std::uint32_t> words);
