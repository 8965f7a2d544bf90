// The mutation rule on the host, the device kernel's reference.
#include "archipel/ga/mutation.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(MutateGene, OnlyTheTriggerChangesAGeneAndEveryGeneStaysInRange) {
    for (std::uint32_t randomValue = 0; randomValue <= 20; ++randomValue) {
        for (std::uint32_t gene = 0; gene <= maxGene; ++gene) {
            for (std::uint32_t index : {0u, 1u, 19u, 5119u}) {
                const std::uint32_t mutated = mutateGene(gene, randomValue, index);
                EXPECT_LE(mutated, maxGene);
                if (randomValue == mutationTrigger) {
                    EXPECT_NE(mutated, gene) << "gene " << gene << " index " << index;
                } else {
                    EXPECT_EQ(mutated, gene) << "gene " << gene << " value " << randomValue;
                }
            }
        }
    }
}

TEST(MutateGene, GenesOutsideTheRangeAreBroughtBack) {
    for (std::uint32_t gene : {16u, 31u, 0xffffffffu}) {
        EXPECT_LE(mutateGene(gene, 7, 3), maxGene);
        EXPECT_LE(mutateGene(gene, mutationTrigger, 3), maxGene);
    }
}

TEST(MutateGene, AMutatedGeneCanReachEveryOtherValue) {
    // Across the population, a gene of one value moves to each of the other 15.
    for (std::uint32_t gene = 0; gene <= maxGene; ++gene) {
        std::set<std::uint32_t> reached;
        for (std::uint32_t index = 0; index < 5120; ++index) {
            reached.insert(mutateGene(gene, mutationTrigger, index));
        }
        EXPECT_EQ(reached.size(), 15u) << "gene " << gene;
        EXPECT_EQ(reached.count(gene), 0u);
    }
}

}  // namespace
