// The island's kernels on the real driver against their host references, for
// genes of several widths: the default width's kernels build with no options,
// the others with the gene width's build option.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archipel/ga/crossover.h"
#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene.h"
#include "archipel/ga/mutation.h"
#include "archipel/ga/rand15.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "archipel/island/kernel_options.h"
#include "archipel/island/program_source.h"
#include "common/cl_device.h"
#include "tests/island/quiet_prepare.h"
#include "tests/support/island_alone.h"
#include "tests/support/kernels_on_device.h"

namespace {

std::string widthName(const testing::TestParamInfo<std::uint32_t>& width) {
    return std::to_string(width.param) + "Bits";
}

// The island's kernels built for a run of params, and the run's shape.
class IslandKernelsOnDevice : public KernelsOnDevice<std::uint32_t> {
protected:
    explicit IslandKernelsOnDevice(const GaParameters& runParameters)
        : KernelsOnDevice({"crossover", "calculateFloats", "mutation"},
                          kernelBuildOptions(runParameters)),
          params(runParameters) {}

    // The crossover kernel's children of the parents with the masks, one
    // work-item per gene.
    std::vector<std::uint32_t> crossoverOnDevice(const std::vector<std::uint32_t>& first,
                                                 const std::vector<std::uint32_t>& second,
                                                 const std::vector<std::uint32_t>& masks) {
        cl_mem children = buffer(std::vector<std::uint32_t>(genes, 0xdeadbeefu));
        run(0,
            {buffer(first), buffer(second), children, buffer(masks),
             buffer(std::vector<std::uint32_t>{params.dimension})},
            genes);
        return read<std::uint32_t>(children, genes);
    }

    // The host crossover of every row, the reference for the kernel.
    std::vector<std::uint32_t> crossoverOnHost(const std::vector<std::uint32_t>& first,
                                               const std::vector<std::uint32_t>& second,
                                               const std::vector<std::uint32_t>& masks) const {
        std::vector<std::uint32_t> children(genes);
        for (std::uint32_t i = 0; i < params.populationSize; ++i) {
            const std::size_t row = std::size_t{i} * params.dimension;
            crossoverGenes(first.data(), second.data(), &children[row], &masks[row],
                           params.dimension);
        }
        return children;
    }

    std::vector<std::uint32_t> randomWords(std::size_t count, std::uint32_t seed) {
        Rand15State generator;
        seedRand15(generator, seed);
        std::vector<std::uint32_t> words(count);
        for (auto& w : words)
            w = (rand15(generator) << 17) ^ (rand15(generator) << 2) ^ rand15(generator);
        return words;
    }

    const GaParameters params;
    const Gene maxGene = maxGeneOf(params.geneBits);
    const std::size_t genes = std::size_t{params.populationSize} * params.dimension;
};

class IslandKernels : public IslandKernelsOnDevice {
protected:
    IslandKernels() : IslandKernelsOnDevice(parametersOfWidth(GetParam())) {}
};

TEST_P(IslandKernels, CrossoverEqualsTheHostCrossoverBitForBit) {
    const auto first = randomWords(params.dimension, 1);
    const auto second = randomWords(params.dimension, 2);
    const auto masks = randomWords(genes, 3);
    const auto fromDevice = crossoverOnDevice(first, second, masks);
    ASSERT_FALSE(device.failed);
    EXPECT_EQ(fromDevice, crossoverOnHost(first, second, masks));
}

TEST_P(IslandKernels, DecodingEqualsTheHostDecodingBitForBit) {
    // Grid genes in the first half (all of them where the width has no more
    // than that many, else spread over the width, the largest among them),
    // then genes off the grid up to the largest.
    std::vector<std::uint32_t> chromosomes(genes);
    const bool everyGridGene = maxGene < genes / 2;
    for (std::size_t k = 0; k < genes / 2; ++k) {
        chromosomes[k] = everyGridGene ? std::uint32_t(k % (maxGene + 1))
                                       : std::uint32_t(k * 2654435761u) & maxGene;
    }
    chromosomes[1] = maxGene;
    const auto offGrid = randomWords(genes / 2, 4);
    std::copy(offGrid.begin(), offGrid.end(), chromosomes.begin() + genes / 2);
    chromosomes.back() = 0xffffffffu;

    cl_mem decoded = buffer(std::vector<float>(genes, -1.0f));
    run(1,
        {buffer(chromosomes), decoded, buffer(std::vector<float>{params.min}),
         buffer(std::vector<float>{params.max}), buffer(std::vector<float>{params.max_int_value})},
        genes);
    const auto fromDevice = read<float>(decoded, genes);
    ASSERT_FALSE(device.failed);

    std::vector<float> expected(genes);
    decodeGenes(chromosomes.data(), expected.data(), std::uint32_t(genes), params.min, params.max,
                params.max_int_value);
    for (std::size_t k = 0; k < genes; ++k) {
        EXPECT_EQ(fromDevice[k], expected[k]) << "gene " << chromosomes[k];
    }
}

TEST_P(IslandKernels, MutationFollowsTheHostRuleForEveryMutationValue) {
    // Every gene value meets every mutation value 0..20 somewhere, in a
    // population or, for wide genes, in as many work-items as that takes.
    const std::size_t values = std::size_t{maxGene} + 1;
    const std::size_t workItems = std::max(genes, values * 21);
    std::vector<std::uint32_t> chromosomes(workItems), randomMutate(workItems);
    for (std::size_t k = 0; k < workItems; ++k) {
        chromosomes[k] = std::uint32_t(k % values);
        randomMutate[k] = std::uint32_t((k / values) % 21);
    }
    // Off the range: come back within it.
    chromosomes[5] = 0xffffffffu;
    chromosomes[6] = maxGene + 1;
    cl_mem genesOnDevice = buffer(chromosomes);
    run(2, {genesOnDevice, buffer(randomMutate)}, workItems);
    const auto fromDevice = read<std::uint32_t>(genesOnDevice, workItems);
    ASSERT_FALSE(device.failed);

    std::vector<std::uint32_t> expected = chromosomes;
    mutateGenes(expected.data(), randomMutate.data(), std::uint32_t(workItems), maxGene);
    EXPECT_EQ(fromDevice, expected);
    for (Gene gene : fromDevice) ASSERT_LE(gene, maxGene);
}

INSTANTIATE_TEST_SUITE_P(Widths, IslandKernels, testing::Values(1u, 4u, 10u, 16u), widthName);

// The largest island that the options allow for a dimension: as many
// individuals as fit in maxGenesPerIsland genes.
GaParameters parametersOfLargestIsland(std::uint32_t dimension) {
    GaParameters params = makeGaParameters();
    params.dimension = dimension;
    params.populationSize = std::uint32_t(maxGenesPerIsland / dimension);
    return params;
}

std::string dimensionName(const testing::TestParamInfo<std::uint32_t>& dimension) {
    return "Dimension" + std::to_string(dimension.param);
}

class LargestIslandKernels : public IslandKernelsOnDevice {
protected:
    LargestIslandKernels() : IslandKernelsOnDevice(parametersOfLargestIsland(GetParam())) {}
};

// Crossover finds each work-item's gene position without a division: over
// every index of the largest island, against the host crossover. Each
// parent gene holds its position in its low bits, where the parents agree,
// so a child gene taken from the wrong position shows; the high bits, where
// they differ, come from the masks.
TEST_P(LargestIslandKernels, CrossoverEqualsTheHostCrossoverAtEveryIndex) {
    std::vector<std::uint32_t> first(params.dimension), second(params.dimension);
    for (std::uint32_t position = 0; position < params.dimension; ++position) {
        first[position] = position;
        second[position] = position | 0xfffe0000u;
    }
    std::vector<std::uint32_t> masks(genes);
    for (std::size_t k = 0; k < genes; ++k) masks[k] = std::uint32_t(k) * 2654435761u;
    const auto fromDevice = crossoverOnDevice(first, second, masks);
    ASSERT_FALSE(device.failed);
    const auto expected = crossoverOnHost(first, second, masks);
    // One message for the first wrong gene, not millions.
    const auto wrong = std::mismatch(fromDevice.begin(), fromDevice.end(), expected.begin());
    EXPECT_TRUE(wrong.first == fromDevice.end())
        << "gene " << (wrong.first - fromDevice.begin()) << " of " << genes << ": device "
        << *wrong.first << ", host " << *wrong.second;
}

// The smallest dimensions, powers of two and their neighbours, and the
// largest dimension with its neighbour below.
INSTANTIATE_TEST_SUITE_P(Dimensions, LargestIslandKernels,
                         testing::Values(1u, 2u, 3u, 7u, 20u, 65535u, 65536u, 65537u,
                                         maxDimension - 1, maxDimension),
                         dimensionName);

// An island of each width, set up and bred through its own device set-up
// (openIslandDevice and its build options): the genes it breeds stay within
// their width and spread over it, and the decoded values it reads back are
// the host's decoding of those genes.
class IslandOfWidth : public testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        const QuietPreparation prepared = prepareIslandQuietly(state, params, 5);
        ASSERT_TRUE(prepared.ok) << prepared.err;
    }

    void TearDown() override {
        if (state.breeder) tearDownIsland(state);
    }

    const GaParameters params = parametersOfWidth(GetParam());
    IslandState state;
};

TEST_P(IslandOfWidth, BreedsGenesWithinTheirWidthAndDecodesThemAsTheHostDoes) {
    const Gene maxGene = maxGeneOf(params.geneBits);
    Gene highest = 0;
    for (int generation = 0; generation < 5; ++generation) {
        evolveIslandAlone(state, params);
        ASSERT_FALSE(state.breeder->failed());
        for (Gene gene : state.chromosomes) {
            ASSERT_LE(gene, maxGene) << "generation " << generation;
            highest = std::max(highest, gene);
        }
        std::vector<float> decoded(state.floats.size());
        decodeGenes(state.chromosomes.data(), decoded.data(), std::uint32_t(decoded.size()),
                    params.min, params.max, params.max_int_value);
        ASSERT_EQ(state.floats, decoded) << "generation " << generation;
    }
    // Genes masked to a narrower width would all lie in its lower half.
    EXPECT_GT(highest, maxGene / 2);
}

INSTANTIATE_TEST_SUITE_P(Widths, IslandOfWidth, testing::Values(1u, 4u, 10u, 16u), widthName);

}  // namespace
