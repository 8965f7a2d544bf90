// The mutation rule of the device's mutation kernel, on the host: the
// reference that the kernel is tested against and the simulation's operator.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t maxGene = 15;         // 4-bit genes
inline constexpr std::uint32_t mutationTrigger = 0;  // the random value that mutates a gene

// A gene whose random value is mutationTrigger is XORed with a non-zero 4-bit
// pattern drawn from its index and value; every gene comes out in 0..15.
// index is the gene's index in the whole population.
std::uint32_t mutateGene(std::uint32_t gene, std::uint32_t randomValue, std::uint32_t index);

// mutateGene over count genes of a population, from index 0.
void mutateGenes(std::uint32_t* genes, const std::uint32_t* randomMutate, std::uint32_t count);
