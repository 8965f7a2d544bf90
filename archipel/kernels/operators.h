// The GA's operators, written once for the host and the kernels: this
// header compiles as C++ (archipel/ga and the host engine include it) and as
// OpenCL C (the generated kernel file kernels.cl starts with its text, see
// archipel/CMakeLists.txt). Every breeder crosses, mutates and decodes a gene
// through these functions, so that the engines give the same genes and
// values bit for bit; the host engine's vector loops, which compute the
// same values their own way, are tested against them.
#ifndef ARCHIPEL_KERNELS_OPERATORS_H
#define ARCHIPEL_KERNELS_OPERATORS_H

#ifdef __OPENCL_VERSION__

#ifdef cl_khr_fp64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
typedef double decode_real;
#else
// Devices without double precision decode in float, the closest they can get
// to the host's double-precision decoding.
typedef float decode_real;
#endif

// Decoding must round exactly like the host's, so no fused multiply-add (the
// host builds with -ffp-contract=off).
#pragma OPENCL FP_CONTRACT OFF

typedef uint operator_word;
#define OPERATOR_FUNCTION

#else

#include <cstdint>

typedef std::uint32_t operator_word;
typedef double decode_real;
#define OPERATOR_FUNCTION constexpr

#endif

// Genes have DEFAULT_GENE_BITS bits unless a run sets another width, from 1
// to WIDEST_GENE_BITS.
#define DEFAULT_GENE_BITS 4u
#define WIDEST_GENE_BITS 16u

// The mutation value on which a gene mutates: one of mutationValueCount.
#define MUTATION_TRIGGER 0u

#ifdef __OPENCL_VERSION__
// The largest gene, 2^bits - 1: every gene that leaves mutation lies in
// 0..MAX_GENE. A program for another width than the default is built with
// the option -DMAX_GENE=<2^bits - 1>u (kernel_options.h).
#ifndef MAX_GENE
#define MAX_GENE ((1u << DEFAULT_GENE_BITS) - 1u)
#endif
#endif

// How many mutation values a gene draws from (0..dimension): one chance in
// dimension + 1 that it mutates, about one mutated gene per chromosome.
OPERATOR_FUNCTION operator_word mutationValueCount(operator_word dimension) {
    return dimension + 1u;
}

// Bitwise uniform crossover: where the parents' bits agree the child keeps
// them, elsewhere it takes the bits of the gene's random mask.
OPERATOR_FUNCTION operator_word crossGenes(operator_word first, operator_word second,
                                           operator_word mask) {
    return (first & second) | ((first ^ second) & mask);
}

// A 32-bit integer mix with full avalanche, so that neighbouring inputs give
// unrelated outputs.
OPERATOR_FUNCTION operator_word mixBits(operator_word x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// The pattern a mutating gene is XORed with: in 1..maxGene, so the gene
// always changes and takes one of the other values of its width. It is
// drawn from the gene's index in the population and its current value, so
// different children (and the same child with other values) move a gene to
// different values.
OPERATOR_FUNCTION operator_word mutationPattern(operator_word index, operator_word gene,
                                                operator_word maxGene) {
    return 1u + mixBits(index * 16u + gene) % maxGene;
}

// Mutation of a gene brought into 0..maxGene: XORed with its pattern when
// its mutation value is MUTATION_TRIGGER.
OPERATOR_FUNCTION operator_word mutateGene(operator_word gene, operator_word mutationValue,
                                           operator_word index, operator_word maxGene) {
    gene &= maxGene;
    if (mutationValue == MUTATION_TRIGGER) gene ^= mutationPattern(index, gene, maxGene);
    return gene;
}

// How a gene's word gives its grid point (gridPointOf), and how two parents
// cross (crossGenesBy): the values the run's choices take, which a kernel
// program of other choices than the defaults is built with (-DGENE_CODE=,
// -DCROSSOVER=, kernel_options.h).
#define GENE_CODE_BINARY 0u
#define GENE_CODE_GRAY 1u
#define CROSSOVER_MASK 0u
#define CROSSOVER_UNIFORM 1u

#ifdef __OPENCL_VERSION__
#ifndef GENE_CODE
#define GENE_CODE GENE_CODE_BINARY
#endif
#ifndef CROSSOVER
#define CROSSOVER CROSSOVER_MASK
#endif
// Whether the host hands each gene its mutation as a mutation word (see
// mutationOfWord), and whether a word may ask for the hashed pattern.
#ifndef MUTATION_WORDS
#define MUTATION_WORDS 0u
#endif
#ifndef HASHED_PATTERN
#define HASHED_PATTERN 1u
#endif
#endif

// The grid point a gene decodes from: the gene itself in binary code; in
// Gray code the inverse of the code x ^ (x >> 1), the prefix XOR of the
// gene's bits from the top, so that the grid's neighbours, whose codes
// differ in one bit, are one mutation apart. Every point is still reached.
OPERATOR_FUNCTION operator_word gridPointOf(operator_word gene, operator_word geneCode) {
    if (geneCode != GENE_CODE_GRAY) return gene;
    gene ^= gene >> 1;
    gene ^= gene >> 2;
    gene ^= gene >> 4;
    gene ^= gene >> 8;
    gene ^= gene >> 16;
    return gene;
}

// The crossover of the run's kind: crossGenes under the mask, or uniform,
// each gene wholly from one parent, the second where the mask's lowest bit
// is set (the mask's draw decides, so uniform crossover draws nothing more).
OPERATOR_FUNCTION operator_word crossGenesBy(operator_word first, operator_word second,
                                             operator_word mask, operator_word crossover) {
    if (crossover == CROSSOVER_UNIFORM) return (mask & 1u) != 0u ? second : first;
    return crossGenes(first, second, mask);
}

// A mutation word: what the host drew for one gene when the run's mutation
// is not the hashed reset at the default odds. 0 leaves the gene as it is,
// HASHED_MUTATION asks for the gene's mutationPattern (a hashed reset), any
// other word is the XOR itself (a drawn pattern in 1..maxGene, or the one
// bit of a flip). With the hashed pattern the only drawn XORs are flips of
// one bit, never HASHED_MUTATION; with the drawn pattern no word asks for
// the hashed one (hashedPattern 0), so every word is its XOR. A word fits
// in 16 bits, beside a 16-bit crossover mask in one 32-bit word.
#define HASHED_MUTATION 0xffffu
#define MUTATION_WORD_SHIFT 16u  // where a mutation word starts beside its mask

// The fused device sequence's words, as the host packs them and its kernel
// reads them. A parent word holds the first parent's gene in its low 16 bits
// (PARENT_GENE_MASK) and the second's above PARENT_WORD_SHIFT; a random word
// holds the gene's crossover mask (at most 30 bits) and, at bit
// TRIGGER_BIT, whether its mutation value was the mutation trigger.
#define PARENT_GENE_MASK 0xffffu
#define PARENT_WORD_SHIFT 16u
#define TRIGGER_BIT 31u

OPERATOR_FUNCTION operator_word mutationOfWord(operator_word word, operator_word index,
                                               operator_word gene, operator_word maxGene,
                                               operator_word hashedPattern) {
    if (hashedPattern != 0u && word == HASHED_MUTATION)
        return mutationPattern(index, gene, maxGene);
    return word;
}

// Mutation of a gene brought into 0..maxGene by its mutation word.
OPERATOR_FUNCTION operator_word mutateGeneByWord(operator_word gene, operator_word word,
                                                 operator_word index, operator_word maxGene,
                                                 operator_word hashedPattern) {
    gene &= maxGene;
    return gene ^ mutationOfWord(word, index, gene, maxGene, hashedPattern);
}

// Decoding: (gene / max_int_value) * (max - min) + min, formed in double
// from the float operands and rounded to float once. No clamping.
OPERATOR_FUNCTION float decodeGene(operator_word gene, float min, float max, float max_int_value) {
    const decode_real quotient = (decode_real)gene / (decode_real)max_int_value;
    const decode_real width = (decode_real)max - (decode_real)min;
    return (float)(quotient * width + (decode_real)min);
}

#endif
