// The lanes' float running sums, checked against the values or decoding
// them, against the same sums row by row, over
// every small grid size and dimensions around the lanes' widths, and the
// rows the lanes must hand back: off the grid in every way a value can be.
#include "archipel/ga/grid_lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "archipel/ga/vector_clones.h"

namespace {

// Terms whose float running sum rounds differently in every order: varied
// magnitudes and signs, and grid values that are distinct floats.
struct Grid {
    // Indexed by gene: what that grid point adds to a row's sum.
    std::vector<double> terms;
    // The float each gene decodes to, at the same index as its term and kept as a bit pattern.
    std::vector<std::uint32_t> valueBits;
};

Grid gridOf(std::uint32_t points) {
    Grid grid;
    for (std::uint32_t k = 0; k < points; ++k) {
        // The first five terms already run from about 0.043 at k = 1 to about 6427 at k = 4, and k
        // = 5 gives about -16.5, so a changed order of additions shows in the rounding.
        grid.terms.push_back(std::ldexp(1.0 + k / 7.0, int(k % 5) * 3) - 9.1 * (k % 3));
        grid.valueBits.push_back(std::bit_cast<std::uint32_t>(0.37f * float(k) - 2.0f));
    }
    return grid;
}

struct Block {
    // Genes lie row after row, smallGridBlockRows rows of one dimension each, and values holds the
    // matching float at the same index.
    std::vector<Gene> genes;
    std::vector<float> values;
};

// Fills a block with random grid points and their own values, so that it lies wholly on the grid.
// The grid needs at least one point, or the upper bound would wrap around. A fixed seed gives the
// same block on each run.
Block blockOn(const Grid& grid, std::uint32_t dimension, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint32_t> point(0, std::uint32_t(grid.terms.size()) - 1);
    Block block;
    for (std::uint32_t k = 0; k < smallGridBlockRows * dimension; ++k) {
        block.genes.push_back(point(random));
        block.values.push_back(std::bit_cast<float>(grid.valueBits[block.genes.back()]));
    }
    return block;
}

std::vector<float> rowByRow(const Grid& grid, float start, const Block& block,
                            std::uint32_t dimension) {
    std::vector<float> sums;
    for (std::uint32_t r = 0; r < smallGridBlockRows; ++r) {
        float sum = start;
        for (std::uint32_t j = 0; j < dimension; ++j) {
            // Adds in double and rounds to float after each term, left to right; the lanes must
            // repeat this order to match bit for bit.
            sum = static_cast<float>(static_cast<double>(sum) +
                                     grid.terms[block.genes[r * dimension + j]]);
        }
        sums.push_back(sum);
    }
    return sums;
}

class SmallGridLanes : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!cpuRunsAvx2()) GTEST_SKIP() << "the CPU lacks AVX2; the grids take the plain way";
    }
};

TEST_F(SmallGridLanes, SumRowsAsRowByRowOnEveryGridSizeAndDimension) {
    for (std::uint32_t points : {1u, 2u, 4u, 8u, 16u}) {
        const Grid grid = gridOf(points);
        const SmallGrid lanes = makeSmallGrid(grid.terms, grid.valueBits);
        for (std::uint32_t dimension : {1u, 3u, 8u, 20u, 33u, smallGridMaxDimension}) {
            SCOPED_TRACE(testing::Message() << points << " points, dimension " << dimension);
            ASSERT_TRUE(smallGridApplies(lanes, dimension));
            const Block block = blockOn(grid, dimension, points * 1000 + dimension);
            std::vector<float> fitness(smallGridBlockRows, -1.0f);
            ASSERT_TRUE(smallGridBlockSums(lanes, 200.0f, block.genes.data(), block.values.data(),
                                           dimension, fitness.data()));
            EXPECT_EQ(fitness, rowByRow(grid, 200.0f, block, dimension));

            // This path gets the genes alone and must write the values itself, so the output
            // starts at -1 to expose places left unwritten.
            std::vector<float> decoded(block.values.size(), -1.0f);
            std::vector<float> decodedFitness(smallGridBlockRows, -1.0f);
            smallGridDecodeAndSum(lanes, 200.0f, block.genes.data(), dimension, decoded.data(),
                                  decodedFitness.data());
            EXPECT_EQ(decodedFitness, fitness);
            EXPECT_EQ(decoded, block.values);
        }
    }
}

TEST_F(SmallGridLanes, HandBackBlocksWithAGeneOrValueOffTheGrid) {
    constexpr std::uint32_t dimension = 20;
    const Grid grid = gridOf(16);
    const SmallGrid lanes = makeSmallGrid(grid.terms, grid.valueBits);
    struct Case {
        const char* name;
        std::uint32_t position;  // in the block
        void (*spoil)(Gene& gene, float& value);
    };
    // The very last gene of the block, to catch a check that stops short of the end.
    const std::uint32_t last = smallGridBlockRows * dimension - 1;
    // Adding 16 or setting bit 31 keeps a gene's low four bits and its value, so the whole gene
    // has to be checked. The last case does the opposite: its value is on the grid but belongs to
    // the next gene, with 15 wrapping to 0. Position 9 * 20 + 13 is row 9, column 13.
    const Case cases[] = {
        {"a gene above the grid, first", 0, [](Gene& g, float&) { g += 16; }},
        {"a gene with a high bit, last", last, [](Gene& g, float&) { g |= 1u << 31u; }},
        {"a value one ulp off", 9 * dimension + 13,
         [](Gene&, float& v) { v = std::nextafter(v, 1e9f); }},
        {"a NaN value", last, [](Gene&, float& v) { v = std::numeric_limits<float>::quiet_NaN(); }},
        {"another grid point's value", 5,
         [](Gene& g, float& v) { v = std::bit_cast<float>(gridOf(16).valueBits[(g + 1) % 16]); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same intact block, so a refusal can come from the one spoiled
        // place alone.
        Block block = blockOn(grid, dimension, 7);
        c.spoil(block.genes[c.position], block.values[c.position]);
        std::vector<float> fitness(smallGridBlockRows, -1.0f);
        EXPECT_FALSE(smallGridBlockSums(lanes, 0.0f, block.genes.data(), block.values.data(),
                                        dimension, fitness.data()));
        // A refused block must leave the fitness untouched, with no partial sums written.
        EXPECT_EQ(fitness, std::vector<float>(smallGridBlockRows, -1.0f));
    }
}

// Stands outside the fixture so that it also runs on a CPU without AVX2, where smallGridApplies
// must refuse even a fitting grid.
TEST(SmallGrid, TakesOnlyGridsAndDimensionsTheLanesHold) {
    const Grid wide = gridOf(32);
    EXPECT_FALSE(smallGridApplies(makeSmallGrid(wide.terms, wide.valueBits), 20));
    const Grid small = gridOf(16);
    const SmallGrid lanes = makeSmallGrid(small.terms, small.valueBits);
    EXPECT_EQ(smallGridApplies(lanes, 20), cpuRunsAvx2());
    // The accepted dimensions run from 1 to smallGridMaxDimension, and these two lie just outside.
    EXPECT_FALSE(smallGridApplies(lanes, 0));
    EXPECT_FALSE(smallGridApplies(lanes, smallGridMaxDimension + 1));
}

}  // namespace
