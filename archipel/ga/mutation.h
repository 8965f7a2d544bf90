// The mutation rule of the device's mutation kernel, on the host: the
// reference that the kernel is tested against and the simulation's operator.
#pragma once

#include <cstdint>

#include "archipel/ga/gene.h"
#include "archipel/kernels/operators.h"

// The random value that mutates a gene (mutateGene, mutationValueCount and
// mixBits are the operators' of archipel/kernels/operators.h): a pattern
// 1 + mix(index * 16 + gene) % maxGene is never zero and never above
// maxGene, so the gene always changes, stays in 0..maxGene and, over the
// indices, can reach every other value of its width.
inline constexpr std::uint32_t mutationTrigger = MUTATION_TRIGGER;

// mutateGene over count genes of a population, from index 0.
void mutateGenes(Gene* genes, const std::uint32_t* randomMutate, std::uint32_t count, Gene maxGene);

// x % divisor for every 32-bit x and every largest gene maxGeneOf(1..16) as
// the divisor, without a division instruction, in the 32-bit lanes the
// vector units have, so that the mutation pattern's % maxGene is computed
// side by side for many genes. The high and low halves of x are folded into
// a value with the same remainder: below 2^24 since 2^16 % divisor is at
// most 128 for these divisors, so a float holds it exactly; the float
// quotient by the rounded reciprocal, truncated, is then the exact quotient
// for every folded value (the mutation test goes through all of them).
struct GeneRemainder {
    std::int32_t divisor = 1;
    std::uint32_t highWeight = 0;  // 2^16 % divisor
    float reciprocal = 1.0f;
};

GeneRemainder makeGeneRemainder(Gene divisor);

inline std::uint32_t geneRemainder(std::uint32_t x, const GeneRemainder& r) {
    const auto folded = static_cast<std::int32_t>((x >> 16u) * r.highWeight + (x & 0xffffu));
    const auto quotient = static_cast<std::int32_t>(static_cast<float>(folded) * r.reciprocal);
    return static_cast<std::uint32_t>(folded - quotient * r.divisor);
}
