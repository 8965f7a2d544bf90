// The mutation rule of the device's mutation kernel, on the host: the
// reference that the kernel is tested against and the simulation's operator.
#pragma once

#include <cstdint>

#include "archipel/ga/gene.h"

inline constexpr std::uint32_t mutationTrigger = 0;  // the random value that mutates a gene

// The gene is first brought into 0..maxGene (maxGeneOf of the run's width).
// A gene whose random value is mutationTrigger is then XORed with a pattern
// 1 + mix(index * 16 + gene) % maxGene: never zero and never above maxGene,
// so the gene always changes, stays in 0..maxGene and, over the indices, can
// reach every other value of its width. index is the gene's index in the
// whole population.
Gene mutateGene(Gene gene, std::uint32_t randomValue, std::uint32_t index, Gene maxGene);

// mutateGene over count genes of a population, from index 0.
void mutateGenes(Gene* genes, const std::uint32_t* randomMutate, std::uint32_t count, Gene maxGene);
