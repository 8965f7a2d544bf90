// The decoding kernel with each variable's own bounds on the real driver:
// its values are the host's decodeGenesInBounds bit for bit, and with one
// shared domain calculateFloats' bit for bit, at several gene widths.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/rand15.h"
#include "archipel/ga/variable_bounds.h"
#include "archipel/island/kernel_options.h"
#include "tests/support/kernels_on_device.h"

namespace {

constexpr std::uint32_t rows = 64;
constexpr std::uint32_t dimension = 5;
// 64 rows of 5 make 320 genes; the cast makes the product a std::size_t, the type used for buffer
// sizes and launches.
constexpr std::size_t genes = std::size_t{rows} * dimension;

std::vector<std::uint32_t> bitsOf(const std::vector<float>& values) {
    std::vector<std::uint32_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
    return bits;
}

// The test parameter is the gene width. It selects the kernels' build options, the mask for the
// random genes and the largest value used in decoding, and these three must agree for the host and
// device results to match.
class BoundedDecoding : public KernelsOnDevice<std::uint32_t> {
protected:
    // The order of the names matters: the tests launch calculateFloats as kernel 0 and
    // calculateFloatsInBounds as kernel 1.
    BoundedDecoding()
        : KernelsOnDevice({"calculateFloats", "calculateFloatsInBounds"},
                          kernelBuildOptions(parametersOfWidth(GetParam()))) {}

    // The values kernel writes, launched over every gene with arguments.
    std::vector<float> decodeOnDevice(std::size_t kernel, const std::vector<cl_mem>& arguments) {
        run(kernel, arguments, genes);
        // Both kernels take their output as the second argument, which is why one helper can read
        // back either.
        return read<float>(arguments[1], genes);
    }

    // The generator is seeded afresh with a constant, so each call at one width returns the same
    // genes. The first two are then overwritten so that the lowest and the largest gene are sure
    // to occur.
    std::vector<Gene> randomGenes() const {
        Rand15State generator;
        seedRand15(generator, 7);
        std::vector<Gene> drawn(genes);
        for (Gene& gene : drawn) gene = rand15(generator) & maxGeneOf(GetParam());
        drawn[0] = 0;
        drawn[1] = maxGeneOf(GetParam());
        return drawn;
    }
};

TEST_P(BoundedDecoding, EqualsTheHostDecodingBitForBit) {
    const float maxInt = deriveMaxIntValue(GetParam());
    const std::vector<Gene> chromosomes = randomGenes();
    // One column is very narrow, one is 1000 wide and one lies wholly above zero, so a kernel that
    // took a neighbour's bounds would give visibly different values.
    const VariableBounds bounds{{-5.12f, 0.0f, 1e-4f, -500.0f, 100.0f},
                                {5.12f, 1.0f, 1e-3f, 500.0f, 400.0f}};
    // Even single numbers, the largest gene value and the dimension, are passed as buffers of one
    // element.
    const std::vector<float> onDevice = decodeOnDevice(
        1, {buffer(chromosomes), buffer(std::vector<float>(genes)), buffer(bounds.lower),
            buffer(bounds.upper), buffer(std::vector<float>{maxInt}),
            buffer(std::vector<std::uint32_t>{dimension})});
    // Checked before the comparison, so that a device error is not reported as a decoding
    // mismatch.
    ASSERT_FALSE(device.failed);
    std::vector<float> onHost(genes);
    decodeGenesInBounds(chromosomes.data(), onHost.data(), rows, dimension, bounds, maxInt,
                        GeneCode::binary);
    EXPECT_EQ(bitsOf(onDevice), bitsOf(onHost));
}

TEST_P(BoundedDecoding, OneSharedDomainEqualsCalculateFloatsBitForBit) {
    const GaParameters params = makeGaParameters();
    const float maxInt = deriveMaxIntValue(GetParam());
    const std::vector<Gene> chromosomes = randomGenes();
    const VariableBounds shared = sharedBounds(params.min, params.max, dimension);
    const std::vector<float> inBounds = decodeOnDevice(
        1, {buffer(chromosomes), buffer(std::vector<float>(genes)), buffer(shared.lower),
            buffer(shared.upper), buffer(std::vector<float>{maxInt}),
            buffer(std::vector<std::uint32_t>{dimension})});
    // This kernel takes one minimum and one maximum for all genes, so unlike the other it needs no
    // dimension to find a gene's column.
    const std::vector<float> today = decodeOnDevice(
        0, {buffer(chromosomes), buffer(std::vector<float>(genes)),
            buffer(std::vector<float>{params.min}), buffer(std::vector<float>{params.max}),
            buffer(std::vector<float>{maxInt})});
    ASSERT_FALSE(device.failed);
    EXPECT_EQ(bitsOf(inBounds), bitsOf(today));
}

INSTANTIATE_TEST_SUITE_P(GeneWidths, BoundedDecoding, testing::Values(4u, 12u, 16u),
                         [](const testing::TestParamInfo<std::uint32_t>& width) {
                             // Gives test names such as 12Bits; each width must yield a different
                             // name.
                             return std::to_string(width.param) + "Bits";
                         });

}  // namespace
