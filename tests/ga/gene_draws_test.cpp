// The draws of initial genes and crossover masks, for genes of every width.
#include "archipel/ga/gene_draws.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// How often each gene value of a width comes out of geneOfOneDraw over every draw.
std::vector<std::uint32_t> oneDrawGeneCounts(std::uint32_t geneBits) {
    // The counts show both gaps and repeats: a zero marks a gene that no draw produces.
    const float max_int_value = deriveMaxIntValue(geneBits);
    std::vector<std::uint32_t> counts(std::size_t{maxGeneOf(geneBits)} + 1, 0);
    for (std::uint32_t draw = 0; draw <= rand15Max; ++draw) {
        const Gene gene = geneOfOneDraw(draw, max_int_value);
        // A gene beyond the width has no slot, so it is reported and skipped rather than used as
        // an index.
        if (gene >= counts.size()) {
            ADD_FAILURE() << "draw " << draw << " gives gene " << gene;
            continue;
        }
        ++counts[gene];
    }
    return counts;
}

std::uint32_t unreachedGenes(const std::vector<std::uint32_t>& counts) {
    std::uint32_t unreached = 0;
    for (std::uint32_t count : counts) unreached += count == 0;
    return unreached;
}

// At 15 bits there are as many draws as genes, 32768 each, so reaching every gene means that each
// draw gives a different one.
TEST(GeneOfOneDraw, EveryDrawValueGivesEveryGeneValueUpTo15Bits) {
    for (std::uint32_t geneBits : {1u, 2u, 4u, 10u, 15u}) {
        SCOPED_TRACE(geneBits);
        EXPECT_EQ(unreachedGenes(oneDrawGeneCounts(geneBits)), 0u);
    }
}

TEST(GeneOfOneDraw, OneDrawCannotGiveEverySixteenBitGene) {
    // A draw has 32768 values and a 16-bit gene 65536, so at least half stay unreached. Exactly
    // half means that no two draws give the same gene.
    EXPECT_EQ(unreachedGenes(oneDrawGeneCounts(16)), 32768u);
}

TEST(GeneOfTwoDraws, EveryPairOfDrawsGivesEverySixteenBitGeneEquallyOften) {
    std::vector<std::uint32_t> counts(std::size_t{maxGeneOf(16)} + 1, 0);
    for (std::uint32_t high = 0; high <= rand15Max; ++high) {
        Gene highest = 0;
        for (std::uint32_t low = 0; low <= rand15Max; ++low) {
            const Gene gene = geneOfTwoDraws(high, low, 16);
            // The range is checked once per high draw through the maximum, which spares an
            // assertion for each of the 2^30 pairs. The mask keeps the index inside the counts
            // even when a gene is too large.
            highest = std::max(highest, gene);
            ++counts[gene & maxGeneOf(16)];
        }
        ASSERT_LE(highest, maxGeneOf(16)) << "high draw " << high;
    }
    for (Gene gene = 0; gene < counts.size(); ++gene) {
        // 2^30 pairs spread evenly over 2^16 genes leave 2^14 for each.
        ASSERT_EQ(counts[gene], 1u << 14) << "gene " << gene;
    }
}

// The draws a width takes from the generator, against the generator itself.
class DrawsOfWidth : public testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        // Width and largest value must change together, since makeGaParameters fills both for the
        // default width.
        params.geneBits = GetParam();
        params.max_int_value = deriveMaxIntValue(GetParam());
        seedRand15(generator, 2024);
        // Copied after seeding, so both states stand at the same point of the sequence.
        reference = generator;
    }

    // One draw carries 15 bits, so wider genes need a second.
    bool wide() const { return GetParam() > 15; }

    GaParameters params = makeGaParameters();
    Rand15State generator;
    Rand15State reference;  // the same sequence, drawn one by one
};

TEST_P(DrawsOfWidth, InitialGeneTakesOneDrawOrTheHighDrawThenTheLow) {
    for (int k = 0; k < 100; ++k) {
        // The first draw gets its own statement because C++ leaves the order of argument
        // evaluation open; two calls inside the argument list could swap the high and low draws.
        const std::uint32_t first = rand15(reference);
        const Gene expected = wide() ? geneOfTwoDraws(first, rand15(reference), params.geneBits)
                                     : geneOfOneDraw(first, params.max_int_value);
        const Gene gene = drawInitialGene(generator, params);
        ASSERT_EQ(gene, expected) << "gene " << k;
        ASSERT_LE(gene, maxGeneOf(params.geneBits)) << "gene " << k;
    }
    // Equal next draws show that the code under test took exactly as many draws as the reference
    // did.
    EXPECT_EQ(rand15(generator), rand15(reference));
}

TEST_P(DrawsOfWidth, CrossoverMaskTakesTheLowBitsThenForWideGenesTheHighBits) {
    for (int k = 0; k < 100; ++k) {
        std::uint32_t expected = rand15(reference);
        // The order is the reverse of the initial gene's, where the high draw comes first. A low
        // draw of 5 and a high draw of 3 give 3 * 32768 + 5 = 98309.
        if (wide()) expected |= rand15(reference) << 15;
        ASSERT_EQ(drawCrossoverMask(generator, params.geneBits), expected) << "mask " << k;
    }
    EXPECT_EQ(rand15(generator), rand15(reference));
}

TEST_P(DrawsOfWidth, MaskHighBitsAreOneDrawPerMaskInOrderForWideGenesOnly) {
    const std::vector<std::uint32_t> lowBits = {0, 1, 0x5555, rand15Max, 12345};
    std::vector<std::uint32_t> masks = lowBits;
    drawMaskHighBits(generator, masks.data(), std::uint32_t(masks.size()), params.geneBits);
    for (std::size_t k = 0; k < masks.size(); ++k) {
        // Narrow widths must leave the masks as they are and take nothing from the generator.
        const std::uint32_t high = wide() ? rand15(reference) << 15 : 0;
        EXPECT_EQ(masks[k], lowBits[k] | high) << "mask " << k;
    }
    EXPECT_EQ(rand15(generator), rand15(reference));
}

// From every position in an output, over counts around whole outputs.
TEST_P(DrawsOfWidth, MaskHighBitsFollowSingleDrawsFromAnyPositionInAnOutput) {
    // The generators are not reseeded between cases, so each case starts where the one before it
    // ended.
    for (int drawnBefore : {1, 2, 3}) {
        for (std::uint32_t count : {0u, 2u, 3u, 4u, 7u, 8u, 13u}) {
            SCOPED_TRACE(testing::Message()
                         << drawnBefore << " draws before, " << count << " masks");
            for (int k = 0; k < drawnBefore; ++k) ASSERT_EQ(rand15(generator), rand15(reference));
            // The fill fits in 15 bits, so the high part is still clear when the draws are merged
            // in.
            std::vector<std::uint32_t> masks(count, 0x1234u);
            drawMaskHighBits(generator, masks.data(), count, params.geneBits);
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t high = wide() ? rand15(reference) << 15 : 0;
                EXPECT_EQ(masks[k], 0x1234u | high) << "mask " << k;
            }
            EXPECT_EQ(rand15(generator), rand15(reference));
        }
    }
}

// A crossover child takes every bit where its parents differ from the mask,
// so the masks must vary in every bit of the gene.
TEST_P(DrawsOfWidth, CrossoverMasksVaryInEveryGeneBit) {
    // A bit stuck at 0 would be missing from everSet, and one stuck at 1 from everClear.
    std::uint32_t everSet = 0, everClear = 0;
    for (int k = 0; k < 1000; ++k) {
        const std::uint32_t mask = drawCrossoverMask(generator, params.geneBits);
        everSet |= mask;
        everClear |= ~mask;
    }
    // Bits above the gene's width are left out, as a mask may be wider than the gene.
    const Gene geneMask = maxGeneOf(params.geneBits);
    EXPECT_EQ(everSet & geneMask, geneMask);
    EXPECT_EQ(everClear & geneMask, geneMask);
}

// 15 and 16 stand on either side of the step from one draw to two.
INSTANTIATE_TEST_SUITE_P(Widths, DrawsOfWidth, testing::Values(1u, 4u, 10u, 15u, 16u),
                         [](const testing::TestParamInfo<std::uint32_t>& width) {
                             return std::to_string(width.param) + "Bits";
                         });

}  // namespace
