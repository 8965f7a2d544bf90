// The mutation rule on the host, the device kernel's reference, for genes of
// every width the GA runs with.
#include "archipel/ga/mutation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Width {
    std::uint32_t geneBits;
    // Indices (population positions) within which a mutated gene of any value
    // has moved to each other value of its width. A 4-bit gene does within
    // one population of 256 x 20; wider ones need more children.
    std::uint32_t indicesToReachAll;
};

class MutateGeneOfWidth : public testing::TestWithParam<Width> {
protected:
    const Gene maxGene = maxGeneOf(GetParam().geneBits);

    // Every gene value up to 10 bits; above, the ends and the middle of the range.
    std::vector<Gene> genesToFollow() const {
        if (GetParam().geneBits > 10) return {0, 1, maxGene / 2, maxGene / 2 + 1, maxGene};
        std::vector<Gene> genes;
        for (Gene gene = 0; gene <= maxGene; ++gene) genes.push_back(gene);
        return genes;
    }
};

TEST_P(MutateGeneOfWidth, OnlyTheTriggerChangesAGeneAndEveryGeneStaysInRange) {
    for (std::uint32_t randomValue = 0; randomValue <= 20; ++randomValue) {
        for (Gene gene = 0; gene <= maxGene; ++gene) {
            for (std::uint32_t index : {0u, 1u, 19u, 5119u}) {
                const Gene mutated = mutateGene(gene, randomValue, index, maxGene);
                if (randomValue == mutationTrigger) {
                    ASSERT_NE(mutated, gene) << "gene " << gene << " index " << index;
                    ASSERT_LE(mutated, maxGene) << "gene " << gene << " index " << index;
                } else {
                    ASSERT_EQ(mutated, gene) << "gene " << gene << " value " << randomValue;
                }
            }
        }
    }
}

TEST_P(MutateGeneOfWidth, GenesOutsideTheRangeAreBroughtBackToTheirLowBits) {
    for (Gene gene : {maxGene + 1, 2 * maxGene + 1, 0xdeadbeefu, 0xffffffffu}) {
        SCOPED_TRACE(gene);
        EXPECT_EQ(mutateGene(gene, 7, 3, maxGene), gene & maxGene);
        EXPECT_LE(mutateGene(gene, mutationTrigger, 3, maxGene), maxGene);
    }
}

TEST_P(MutateGeneOfWidth, AMutatedGeneCanReachEveryOtherValue) {
    for (Gene gene : genesToFollow()) {
        SCOPED_TRACE(gene);
        std::vector<bool> reached(std::size_t{maxGene} + 1, false);
        std::uint32_t unreached = maxGene;  // every value but the gene's own
        for (std::uint32_t index = 0; index < GetParam().indicesToReachAll && unreached > 0;
             ++index) {
            const Gene mutated = mutateGene(gene, mutationTrigger, index, maxGene);
            ASSERT_LE(mutated, maxGene) << "index " << index;
            ASSERT_NE(mutated, gene) << "index " << index;
            if (!reached[mutated]) --unreached;
            reached[mutated] = true;
        }
        EXPECT_EQ(unreached, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, MutateGeneOfWidth,
                         testing::Values(Width{1, 5120}, Width{2, 5120}, Width{4, 5120},
                                         Width{10, 1u << 20}, Width{15, 1u << 20},
                                         Width{16, 1u << 20}),
                         [](const testing::TestParamInfo<Width>& width) {
                             return std::to_string(width.param.geneBits) + "Bits";
                         });

}  // namespace
