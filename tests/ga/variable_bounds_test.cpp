// Decoding with each variable's bounds: with one shared domain it is
// decodeGenes bit for bit; with bounds per variable each column is
// decodeGenes of that column in its own domain.
#include "archipel/ga/variable_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"

namespace {

// Comparing bit patterns is stricter than comparing floats: == takes 0.0f and -0.0f as equal and a
// NaN as unequal to itself. The result is sized before the copy, so memcpy has its four bytes per
// value.
std::vector<std::uint32_t> bitsOf(const std::vector<float>& values) {
    std::vector<std::uint32_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
    return bits;
}

TEST(DecodeGenesInBounds, OneSharedDomainIsDecodeGenesBitForBit) {
    struct Domain {
        float min;
        float max;
    };
    // Two symmetric domains, one whose ends have no exact float, and one where the lower end is
    // lost in the width: floats near 3e7 lie 2 apart, so 3e7 + 1e-3 rounds back to 3e7. A decoder
    // that did the same arithmetic in another order could differ here in the last bits.
    const Domain domains[] = {{-5.12f, 5.12f}, {-500.0f, 500.0f}, {0.1f, 0.7f}, {-1e-3f, 3e7f}};
    for (std::uint32_t geneBits = 1; geneBits <= maxGeneBits; ++geneBits) {
        const float maxInt = deriveMaxIntValue(geneBits);
        // Every gene of the width, and some beyond it, in rows of 3 variables.
        std::vector<Gene> genes;
        // The two genes past the width's largest check that both decoders treat out-of-range input
        // alike. The loop ends only because Gene can hold maxGeneOf(geneBits) + 3.
        for (Gene gene = 0; gene <= maxGeneOf(geneBits) + 2; ++gene) genes.push_back(gene);
        while (genes.size() % 3 != 0) genes.push_back(0);
        // The padding has made this a multiple of 3, so the count / 3 rows below cover every gene;
        // otherwise the last one or two would keep their initial zeros in bounded.
        const auto count = static_cast<std::uint32_t>(genes.size());
        for (const Domain& d : domains) {
            std::vector<float> today(count);
            std::vector<float> bounded(count);
            decodeGenes(genes.data(), today.data(), count, d.min, d.max, maxInt);
            decodeGenesInBounds(genes.data(), bounded.data(), count / 3, 3,
                                sharedBounds(d.min, d.max, 3), maxInt, GeneCode::binary);
            EXPECT_EQ(bitsOf(bounded), bitsOf(today)) << geneBits << " bits, " << d.min;
        }
    }
}

TEST(DecodeGenesInBounds, EachColumnTakesItsOwnBounds) {
    // The first list holds the lower bounds and the second the upper ones, so the columns run over
    // 0 to 10, -1 to 1 and 0.001 to 2.
    const VariableBounds bounds{{0.0f, -1.0f, 1e-3f}, {10.0f, 1.0f, 2.0f}};
    const float maxInt = deriveMaxIntValue(8);
    // Read as four rows of three, every column meets both 0 and 255, the ends of 8 bits; 300 in
    // the last row is beyond the width.
    const std::vector<Gene> genes = {0, 255, 17, 128, 3, 255, 255, 0, 0, 300, 64, 1};
    std::vector<float> out(genes.size());
    decodeGenesInBounds(genes.data(), out.data(), 4, 3, bounds, maxInt, GeneCode::binary);
    for (std::size_t k = 0; k < genes.size(); ++k) {
        // Genes are stored row by row, so the remainder gives the column: gene 9, the 300, is in
        // column 0 and is decoded over 0 to 10.
        const std::size_t j = k % 3;
        float expected = 0.0f;
        decodeGenes(&genes[k], &expected, 1, bounds.lower[j], bounds.upper[j], maxInt);
        EXPECT_EQ(out[k], expected) << "gene " << k;
    }
    // These two are literal values, so they would catch an error that both decoders share: gene 0
    // gives column 0's lower bound and gene 255 gives column 1's upper bound.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 1.0f);
}

TEST(DecodeRows, TakesTheRunsBoundsWhenItHasThem) {
    GaParameters params = makeGaParameters();
    params.dimension = 3;
    const std::vector<Gene> genes = {0, 15, 7, 9, 3, 12};
    std::vector<float> decoded(genes.size());
    std::vector<float> expected(genes.size());
    decodeRows(params, genes.data(), decoded.data(), 2);
    // decodeGenes takes no gene code, so this comparison also relies on the default parameters
    // using the binary one. The 6 is 2 rows of 3 variables.
    decodeGenes(genes.data(), expected.data(), 6, params.min, params.max, params.max_int_value);
    EXPECT_EQ(bitsOf(decoded), bitsOf(expected));
    // Setting the optional is all that moves decodeRows from params.min and params.max to a pair
    // per variable; the lists need one entry for each of the 3 dimensions.
    params.bounds = VariableBounds{{0.0f, -1.0f, 10.0f}, {1.0f, 1.0f, 20.0f}};
    decodeRows(params, genes.data(), decoded.data(), 2);
    decodeGenesInBounds(genes.data(), expected.data(), 2, 3, *params.bounds, params.max_int_value,
                        params.operators.geneCode);
    EXPECT_EQ(bitsOf(decoded), bitsOf(expected));
    // Gene 15 in column 1 must reach the upper bound, which holds only while 15 is the top gene
    // for the default max_int_value.
    EXPECT_EQ(decoded[1], 1.0f);
}

// A real row taken by a GA island: every grid point's own value comes back
// as its gene, in either code and with either kind of bounds; a value
// between two points takes the nearer; one beyond a bound, or NaN, the end.
TEST(NearestGenes, EveryGridPointComesBackAndOthersTakeTheNearest) {
    const std::optional<VariableBounds> boundsOfRun[] = {
        std::nullopt, VariableBounds{{0.0f, -1.0f}, {10.0f, 1.0f}}};
    for (const GeneCode code : {GeneCode::binary, GeneCode::gray}) {
        for (const auto& bounds : boundsOfRun) {
            GaParameters params = makeGaParameters();
            params.dimension = 2;
            params.geneBits = 6;
            // The width and its largest value are separate fields, so this must be derived again
            // whenever geneBits changes.
            params.max_int_value = deriveMaxIntValue(params.geneBits);
            params.operators.geneCode = code;
            params.bounds = bounds;
            SCOPED_TRACE(::testing::Message() << "gray " << (code == GeneCode::gray)
                                              << ", own bounds " << bounds.has_value());
            for (Gene point = 0; point <= 63; ++point) {
                // The gray code of a point: 5 is 101, shifted right it is 010, and their exclusive
                // or is 111, gene 7.
                const Gene gene = code == GeneCode::gray ? point ^ (point >> 1) : point;
                const Gene genes[] = {gene, gene};
                float values[2];
                decodeRows(params, genes, values, 1);
                // Widening a float to double is exact, so nearestGenes gets precisely the grid
                // point that was decoded.
                const double row[] = {values[0], values[1]};
                Gene back[2];
                nearestGenes(params, row, back);
                EXPECT_EQ(back[0], gene) << "point " << point;
                EXPECT_EQ(back[1], gene) << "point " << point;
            }
            // The gene of the highest point is not the largest gene in gray code: 63 ^ 31 is 32.
            const Gene top = code == GeneCode::gray ? 63u ^ (63u >> 1) : 63u;
            const Gene ends[] = {0, top};
            float low[2];
            float high[2];
            const Gene lowGenes[] = {ends[0], ends[0]};
            const Gene highGenes[] = {ends[1], ends[1]};
            decodeRows(params, lowGenes, low, 1);
            decodeRows(params, highGenes, high, 1);
            // A quarter of a step above point 0, three quarters above point 62.
            const double step1 = (high[1] - low[1]) / 63.0;
            // On the second variable's own bounds a step is 2/63, about 0.0317, and point 62.75 is
            // about 0.992. Rounding down would give point 62, so this value tells nearest from
            // truncated.
            const double between[] = {low[0] + 0.25 * (high[0] - low[0]) / 63.0,
                                      low[1] + 62.75 * step1};
            Gene taken[2];
            nearestGenes(params, between, taken);
            EXPECT_EQ(taken[0], 0u);
            EXPECT_EQ(taken[1], top);
            // NaN compares false with every number and has no defined conversion to an integer, so
            // it needs a rule of its own: it takes gene 0, while 1e30 takes the top gene.
            const double beyond[] = {std::nan(""), 1e30};
            nearestGenes(params, beyond, taken);
            EXPECT_EQ(taken[0], 0u);
            EXPECT_EQ(taken[1], top);
        }
    }
}

TEST(BoundsFault, NamesTheFirstBadVariable) {
    struct Case {
        VariableBounds bounds;
        std::string expected;
    };
    // An empty text means no fault. Variables are counted from 1, and equal bounds are a fault
    // too, as the last case shows with -5.12 twice. The second case has lists of equal length that
    // do not match the dimension.
    const Case cases[] = {
        {{{0.0f, 0.0f}, {1.0f, 1.0f}}, ""},
        {{{0.0f}, {1.0f}}, "1 variables for a dimension of 2"},
        {{{0.0f, 0.0f}, {1.0f}}, "2 lower bounds for 1 upper bounds"},
        {{{0.0f, 1.5f}, {1.0f, -1.0f}}, "variable 2: lower bound 1.5 is not below upper bound -1"},
        {{{-5.12f, 0.0f}, {-5.12f, 1.0f}},
         "variable 1: lower bound -5.12 is not below upper bound -5.12"},
    };
    for (const Case& c : cases) EXPECT_EQ(boundsFault(c.bounds, 2), c.expected);
}

}  // namespace
