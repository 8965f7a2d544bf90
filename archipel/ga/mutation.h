// The mutation rule of the device's mutation kernel, on the host: the
// reference that the kernel is tested against and the simulation's operator.
#pragma once

#include <cstdint>

#include "archipel/ga/gene.h"

inline constexpr std::uint32_t mutationTrigger = 0;  // the random value that mutates a gene

// A gene whose random value is mutationTrigger is XORed with a non-zero
// pattern of bitsPerGene bits drawn from its index and value; every gene comes
// out in 0..maxGene. index is the gene's index in the whole population.
Gene mutateGene(Gene gene, std::uint32_t randomValue, std::uint32_t index);

// mutateGene over count genes of a population, from index 0.
void mutateGenes(Gene* genes, const std::uint32_t* randomMutate, std::uint32_t count);
