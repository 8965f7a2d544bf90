// The draws of a generation whose mutation is not the hashed reset at the
// default odds (drawsMutationWords): every breeder takes them from here, so
// that the engines mutate alike, and the default's draws are untouched.
#pragma once

#include <cstdint>
#include <span>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/rand15.h"

// When a gene mutates: its mutation draw reduced by divisor falls below
// threshold. At the default odds that is the mutation value's remainder by
// mutationValueCount being MUTATION_TRIGGER (0); at a set rate P the draw
// itself (a remainder by 2^15, which every draw lies below) below
// round(P * 2^15).
struct MutationOdds {
    DrawDivisor divisor;
    std::uint32_t threshold = 1;
};

MutationOdds mutationOdds(const GaParameters& params);

// Every gene's crossover mask and mutation word (operators.h) for one
// generation: the default's draws first (a mask and a mutation draw per
// gene, then the masks' high bits of genes wider than 15 bits), then, gene
// by gene in order, the draws of each gene that mutates: one, whose low bit
// is a mixed mutation's coin (set: a flip) and whose other 14 bits are the
// value, with a second draw for the value's higher bits where genes are
// wider than 14 bits; a reset's drawn pattern is 1 + value % maxGene, a
// flip's bit value % geneBits. Hashed resets alone (at a set rate) draw
// nothing more. Last, where those draws leave half a pair of the
// generator's output, one draw more, so that the next generation's pairs
// start on a whole one.
void drawMutationWords(Rand15State& generator, std::span<std::uint32_t> masks,
                       std::span<std::uint32_t> mutationWords, const GaParameters& params);

// The mask's low 16 bits and the mutation word above them, the one word per
// gene the fused kernel and the host engine read under mutation words.
inline constexpr std::uint32_t mutationWordShift = MUTATION_WORD_SHIFT;

struct RandomScratch {
    std::span<std::uint32_t> masks, mutationWords;
};

void packMutationWords(std::span<const std::uint32_t> masks,
                       std::span<const std::uint32_t> mutationWords,
                       std::span<std::uint32_t> words);

// drawMutationWords and packMutationWords in one: the same words, the same
// draws. Where a mask is one draw and the odds are the default's, the pairs
// come flagged straight into words (rand15FlaggedPairs, the default host
// engine's draws), and only the flagged words then take their mutation
// words, in gene order; elsewhere through scratch, one entry per gene each.
void drawPackedMutationWords(Rand15State& generator, std::span<std::uint32_t> words,
                             RandomScratch scratch, const GaParameters& params);
