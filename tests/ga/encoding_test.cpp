// Gene decoding, the Rastrigin fitness, the grid table and the matrix print.
#include "archipel/ga/encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"

namespace {

// Pins down the float arithmetic that leads from a row of genes to its fitness: decoding maps
// genes 0 to 15 onto the range from min to max, and the Rastrigin sum turns the decoded values
// into one number. The table-driven grid fitness must give the same floats as that sum, for single
// rows and for batches. The tests share these parameters and compare exactly, because a different
// rounding counts as a different result. The matrix printer is checked apart, through captured
// standard output.
const GaParameters params = makeGaParameters();

float decodeOne(std::uint32_t gene) {
    float out = 0.0f;
    decodeGenes(&gene, &out, 1, params.min, params.max, params.max_int_value);
    return out;
}

float fitnessOfGenes(const std::vector<std::uint32_t>& genes) {
    std::vector<float> values(genes.size());
    decodeGenes(genes.data(), values.data(), static_cast<std::uint32_t>(genes.size()), params.min,
                params.max, params.max_int_value);
    return rastriginFitness(values.data(), static_cast<std::uint32_t>(values.size()));
}

TEST(DecodeGenes, GridPointsAreExact) {
    struct Case {
        std::uint32_t gene;
        float expected;
    };
    // The value is gene / 15 * 10.24 - 5.12 with no clamping at the top: gene 30 gives 2 * 10.24 -
    // 5.12 = 15.36, outside the range.
    const Case cases[] = {
        {0, -5.12f},
        {15, 5.12f},
        // The algorithm rounds once from double: 9/15*10.24-5.12 lies just
        // below 1.024 and rounds to the float one step under the nearest one.
        {9, 1.02399993f},
        {6, -1.02399993f},
        {30, 15.36f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeOne(c.gene), c.expected) << "gene " << c.gene;
    }
    EXPECT_LT(decodeOne(9), 1.024f);
}

// The range is symmetric about zero, so g and 15 - g must decode to exact negatives, as 0 and 15
// do with -5.12 and 5.12. The equal fitness of genes 6 and 9 rests on this.
TEST(DecodeGenes, MirroredGenesDecodeToOppositeValues) {
    for (std::uint32_t g = 0; g <= 15; ++g) {
        EXPECT_EQ(decodeOne(g), -decodeOne(15 - g)) << "gene " << g;
    }
}

TEST(DecodeGenes, CountZeroWritesNothing) {
    const std::uint32_t gene = 3;
    float out = 42.0f;
    decodeGenes(&gene, &out, 0, params.min, params.max, params.max_int_value);
    EXPECT_EQ(out, 42.0f);
}

TEST(RastriginFitness, KnownRows) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> genes;
        const char* printed;  // "%.3f" of the fitness
    };
    std::vector<std::uint32_t> sixNine(20);
    for (std::size_t i = 0; i < sixNine.size(); ++i) sixNine[i] = (i % 3 == 0) ? 9 : 6;
    // Each gene 0 contributes 5.12^2 + 10 - 10 * cos(2 pi * 5.12), about 28.925, and 20 of them
    // make 578.494.
    const Case cases[] = {
        {"all zero genes", std::vector<std::uint32_t>(20, 0), "578.494"},
        {"all genes 15", std::vector<std::uint32_t>(20, 15), "578.494"},
        {"genes 6 and 9", sixNine, "23.241"},
        {"all genes 6", std::vector<std::uint32_t>(20, 6), "23.241"},
    };
    for (const auto& c : cases) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(fitnessOfGenes(c.genes)));
        EXPECT_STREQ(text, c.printed) << c.name;
    }
}

TEST(RastriginFitness, SixAndNineGiveBitIdenticalOptimum) {
    // cos is even and 6 and 9 decode to opposite values, so every mix of them
    // sums the same terms in the same rounding.
    std::vector<std::uint32_t> allNine(20, 9), allSix(20, 6), mixed(20, 6);
    for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = 9;
    EXPECT_EQ(fitnessOfGenes(allNine), fitnessOfGenes(allSix));
    EXPECT_EQ(fitnessOfGenes(mixed), fitnessOfGenes(allSix));
}

TEST(RastriginFitness, NoOtherGridRowIsBetterThanTheOptimum) {
    const float optimum = fitnessOfGenes(std::vector<std::uint32_t>(20, 6));
    for (std::uint32_t g = 0; g <= 15; ++g) {
        // Changing one gene is enough, as the fitness adds one term per gene. Equality must be
        // allowed: 6 leaves the row as it was, and 9 gives the same term.
        std::vector<std::uint32_t> row(20, 6);
        row[7] = g;
        EXPECT_GE(fitnessOfGenes(row), optimum) << "gene " << g;
    }
}

// The sum starts at 10 * 20 = 200 and each zero adds 0 - 10 * cos(0) = -10, so it ends at exactly
// 0. No gene reaches this point: 7 and 8 decode to about -0.341 and 0.341.
TEST(RastriginFitness, ZerosGiveExactlyZero) {
    const std::vector<float> zeros(20, 0.0f);
    EXPECT_EQ(rastriginFitness(zeros.data(), 20), 0.0f);
}

TEST(RastriginFitness, CountZeroGivesZero) {
    const float value = 1.0f;
    EXPECT_EQ(rastriginFitness(&value, 0), 0.0f);
}

TEST(RastriginFitness, RoundsTheRunningSumAfterEveryTerm) {
    // With a float running sum rounded after each term, the result differs
    // from a sum kept in double and rounded once.
    const std::vector<float> values = {0.1f, 0.3f, 1.7f, -2.9f, 4.4f};
    // The sum starts at 10 per value, hence 50 for five values.
    float stepwise = 50.0f;
    double once = 50.0;
    for (float v : values) {
        const double x = v;
        const double term = x * x - 10.0 * std::cos(x * 6.2831853);
        stepwise = static_cast<float>(static_cast<double>(stepwise) + term);
        once += term;
    }
    EXPECT_EQ(rastriginFitness(values.data(), 5), stepwise);
    // Proves that these inputs tell the two ways of rounding apart; otherwise the check above
    // could pass for either.
    EXPECT_NE(stepwise, static_cast<float>(once));
}

// The cosine of an infinity is NaN, and a NaN term survives all later additions.
TEST(RastriginFitness, NonFiniteValuesGiveNaN) {
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        std::vector<float> values(20, 0.5f);
        values[3] = bad;
        EXPECT_TRUE(std::isnan(rastriginFitness(values.data(), 20))) << bad;
    }
}

TEST(GridFitness, EqualsRastriginFitnessOnAndOffTheGrid) {
    const GridFitnessTable table =
        makeGridFitnessTable(params.min, params.max, params.max_int_value);
    struct Case {
        const char* name;
        std::vector<std::uint32_t> genes;
        std::vector<float> values;  // empty: decode the genes
    };
    std::vector<std::uint32_t> everyGene(20);
    for (std::uint32_t j = 0; j < 20; ++j) everyGene[j] = j % 16;
    std::vector<float> disagreeing(20, 0.25f);  // values that are not the genes' decoding
    std::vector<float> withNaN(20, 1.0f);
    withNaN[5] = std::numeric_limits<float>::quiet_NaN();
    // Gene 16 lies one past the 16 grid points, and the last two rows pair valid genes with
    // foreign values. There the result must follow the values, not what the table holds for the
    // genes.
    const Case cases[] = {
        {"every grid value", everyGene, {}},
        {"genes above the grid", std::vector<std::uint32_t>(20, 16), {}},
        {"values that differ from the genes' decoding", everyGene, disagreeing},
        {"a NaN value", everyGene, withNaN},
    };
    for (const auto& c : cases) {
        std::vector<float> values = c.values;
        if (values.empty()) {
            values.resize(c.genes.size());
            decodeGenes(c.genes.data(), values.data(), 20, params.min, params.max,
                        params.max_int_value);
        }
        const float expected = rastriginFitness(values.data(), 20);
        const float actual = gridFitness(table, c.genes.data(), values.data(), 20);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(actual)) << c.name;
        } else {
            EXPECT_EQ(actual, expected) << c.name;
        }
    }
}

TEST(GridFitness, RowsSummedSideBySideEqualRowByRow) {
    const GridFitnessTable table =
        makeGridFitnessTable(params.min, params.max, params.max_int_value);
    for (std::uint32_t rows : {0u, 1u, 8u, 13u, 256u}) {
        std::vector<std::uint32_t> genes(rows * 20);
        // As 7 and 17 share no factor, 20 consecutive genes run through all of 0 to 16. Each row
        // therefore holds a 16, one above the grid, such as gene 12 of row 0: 84 % 17 = 16.
        for (std::size_t k = 0; k < genes.size(); ++k)
            genes[k] = std::uint32_t((k * 7 + k / 20) % 17);
        std::vector<float> values(genes.size());
        decodeGenes(genes.data(), values.data(), std::uint32_t(genes.size()), params.min,
                    params.max, params.max_int_value);
        std::vector<float> fitness(rows, -1.0f);
        gridFitnessOfRows(table, genes.data(), values.data(), rows, 20, fitness.data());
        for (std::uint32_t r = 0; r < rows; ++r) {
            EXPECT_EQ(fitness[r], rastriginFitness(&values[r * 20], 20))
                << rows << " rows, row " << r;
        }
    }
}

// Returns what the printer wrote to standard output. The flush moves buffered text into the
// capture before it is read, and reading ends the capture so that the next call can start one.
std::string printed(const std::vector<float>& values, std::uint32_t rows, std::uint32_t cols) {
    testing::internal::CaptureStdout();
    printFloatMatrix(values.data(), rows, cols);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(PrintFloatMatrix, Formats) {
    struct Case {
        std::vector<float> values;
        std::uint32_t rows, cols;
        std::string expected;
    };
    // A space follows each number, the last one too, and a row without columns still ends its
    // line.
    const Case cases[] = {
        {{}, 0, 3, ""},
        {{1.0f, 2.5f, -3.0f}, 1, 3, "1.000000 2.500000 -3.000000 \n"},
        {{1.0f, 2.0f, 3.0f, 4.0f}, 2, 2, "1.000000 2.000000 \n3.000000 4.000000 \n"},
        {{}, 1, 0, "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printed(c.values, c.rows, c.cols), c.expected);
    }
}

}  // namespace
