// The GA's fixed parameters and what is derived from them.
#include "archipel/ga/ga_parameters.h"

#include <gtest/gtest.h>

#include "archipel/ga/gene.h"

namespace {

// Checks that the default parameters agree with each other: the largest gene value, kept as a
// float for decoding, must match the integer limit of the gene width.
const GaParameters params = makeGaParameters();

// A width of n bits gives 2^n - 1, so 8 bits give 255.
TEST(GaParameters, MaxIntValueIsDerivedFromGeneBits) {
    EXPECT_EQ(params.max_int_value, 15.0f);
    EXPECT_EQ(deriveMaxIntValue(1), 1.0f);
    EXPECT_EQ(deriveMaxIntValue(8), 255.0f);
    EXPECT_EQ(params.min, -5.12f);
    EXPECT_EQ(params.max, 5.12f);
}

TEST(GaParameters, TheLargestGeneValueIsTheGenesWidthsLargestGene) {
    EXPECT_EQ(params.geneBits, defaultGeneBits);
    EXPECT_EQ(params.max_int_value, static_cast<float>(maxGeneOf(params.geneBits)));
    for (std::uint32_t geneBits = 1; geneBits <= maxGeneBits; ++geneBits) {
        SCOPED_TRACE(geneBits);
        EXPECT_EQ(deriveMaxIntValue(geneBits), static_cast<float>(maxGeneOf(geneBits)));
    }
}

}  // namespace
