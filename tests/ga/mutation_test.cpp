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

// The division-free remainder, which the host engine's mutation takes the
// pattern with, against %: x runs over every high half with enough low
// halves that the folded values hi * 2^16 % divisor + lo cover their whole
// range, so every quotient the float step takes is checked; then the
// pattern's own inputs, mixes of the first 2^20 indices.
TEST(GeneRemainder, EqualsTheRemainderByEveryLargestGene) {
    for (std::uint32_t geneBits = 1; geneBits <= maxGeneBits; ++geneBits) {
        SCOPED_TRACE(geneBits);
        const Gene divisor = maxGeneOf(geneBits);
        const GeneRemainder remainder = makeGeneRemainder(divisor);
        const std::uint32_t highWeight = (1u << 16u) % divisor;
        std::vector<std::uint32_t> values;
        for (std::uint32_t high = 0; high <= 0xffffu; ++high) {
            const std::uint32_t lows = high == 0xffffu ? 0x10000u : highWeight;
            for (std::uint32_t low = 0; low < lows; ++low) values.push_back(high << 16u | low);
        }
        for (std::uint32_t x = 0; x < (1u << 20); ++x) values.push_back(mixBits(x));
        std::uint32_t wrong = 0;
        for (const std::uint32_t x : values) {
            if (geneRemainder(x, remainder) != x % divisor && wrong++ == 0) {
                ADD_FAILURE() << x << " % " << divisor;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
