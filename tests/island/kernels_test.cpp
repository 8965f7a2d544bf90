// The island's kernels on the real driver against their host references.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archipel/ga/crossover.h"
#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene.h"
#include "archipel/ga/mutation.h"
#include "archipel/ga/rand15.h"
#include "common/cl_device.h"

namespace {

const GaParameters params = makeGaParameters();

class IslandKernels : public testing::Test {
protected:
    void SetUp() override {
        source = loadKernelSource(ARCHIPEL_KERNEL_FILE);
        ASSERT_TRUE(source.loaded);
        device = openClDevice(0, 0);
        ASSERT_FALSE(device.failed);
        program = buildKernels(device, source, {"crossover", "calculateFloats", "mutation"});
        ASSERT_FALSE(device.failed);
    }

    void TearDown() override { closeClDevice(device, program, buffers, source); }

    template <typename T>
    cl_mem buffer(const std::vector<T>& contents) {
        cl_int status = CL_SUCCESS;
        cl_mem created =
            clCreateBuffer(device.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                           contents.size() * sizeof(T), const_cast<T*>(contents.data()), &status);
        checkCl(device, status, "clCreateBuffer");
        buffers.push_back(created);
        return created;
    }

    void run(std::size_t kernel, const std::vector<cl_mem>& arguments, std::size_t workItems) {
        for (cl_uint slot = 0; slot < arguments.size(); ++slot) {
            checkCl(device,
                    clSetKernelArg(program.kernels[kernel], slot, sizeof(cl_mem), &arguments[slot]),
                    "clSetKernelArg");
        }
        checkCl(device,
                clEnqueueNDRangeKernel(device.command_queue, program.kernels[kernel], 1, nullptr,
                                       &workItems, nullptr, 0, nullptr, nullptr),
                "clEnqueueNDRangeKernel");
    }

    template <typename T>
    std::vector<T> read(cl_mem from, std::size_t count) {
        std::vector<T> contents(count);
        checkCl(device,
                clEnqueueReadBuffer(device.command_queue, from, CL_TRUE, 0, count * sizeof(T),
                                    contents.data(), 0, nullptr, nullptr),
                "clEnqueueReadBuffer");
        return contents;
    }

    std::vector<std::uint32_t> randomWords(std::size_t count, std::uint32_t seed) {
        Rand15State generator;
        seedRand15(generator, seed);
        std::vector<std::uint32_t> words(count);
        for (auto& w : words)
            w = (rand15(generator) << 17) ^ (rand15(generator) << 2) ^ rand15(generator);
        return words;
    }

    KernelSource source;
    ClDevice device;
    ClProgram program;
    std::vector<cl_mem> buffers;
    const std::size_t genes = std::size_t{params.populationSize} * params.dimension;
};

TEST_F(IslandKernels, CrossoverEqualsTheHostCrossoverBitForBit) {
    const auto first = randomWords(params.dimension, 1);
    const auto second = randomWords(params.dimension, 2);
    const auto masks = randomWords(genes, 3);
    cl_mem children = buffer(std::vector<std::uint32_t>(genes, 0xdeadbeefu));
    run(0,
        {buffer(first), buffer(second), children, buffer(masks),
         buffer(std::vector<std::uint32_t>{params.dimension})},
        genes);
    const auto fromDevice = read<std::uint32_t>(children, genes);
    ASSERT_FALSE(device.failed);

    std::vector<std::uint32_t> expected(genes);
    for (std::uint32_t i = 0; i < params.populationSize; ++i) {
        const std::uint32_t row = i * params.dimension;
        crossoverGenes(first.data(), second.data(), &expected[row], &masks[row], params.dimension);
    }
    EXPECT_EQ(fromDevice, expected);
}

TEST_F(IslandKernels, DecodingEqualsTheHostDecodingBitForBit) {
    // Every grid gene, then genes off the grid up to the largest.
    std::vector<std::uint32_t> chromosomes(genes);
    for (std::size_t k = 0; k < genes; ++k) chromosomes[k] = std::uint32_t(k % 16);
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

TEST_F(IslandKernels, MutationFollowsTheHostRuleForEveryMutationValue) {
    // Every gene value meets every mutation value 0..20 somewhere in the population.
    std::vector<std::uint32_t> chromosomes(genes), randomMutate(genes);
    for (std::size_t k = 0; k < genes; ++k) {
        chromosomes[k] = std::uint32_t(k % 16);
        randomMutate[k] = std::uint32_t((k / 16) % 21);
    }
    chromosomes[5] = 0xffffffffu;  // off the range: comes back within it
    cl_mem genesOnDevice = buffer(chromosomes);
    run(2, {genesOnDevice, buffer(randomMutate)}, genes);
    const auto fromDevice = read<std::uint32_t>(genesOnDevice, genes);
    ASSERT_FALSE(device.failed);

    std::vector<std::uint32_t> expected = chromosomes;
    mutateGenes(expected.data(), randomMutate.data(), std::uint32_t(genes));
    EXPECT_EQ(fromDevice, expected);
    for (Gene gene : fromDevice) EXPECT_LE(gene, maxGene);
}

// The value of "#define <name> <value>u" in the kernel text; -1 when the text
// has no such line.
long long kernelConstant(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    const std::string prefix = "#define " + name + " ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        return std::stoll(line.substr(prefix.size()));
    }
    return -1;
}

// The kernels state the gene width and the mutation trigger in their own text
// (the build options stay empty); they must say what the host's GA says.
TEST(KernelText, StatesTheHostsGeneWidthAndMutationTrigger) {
    std::ifstream file(ARCHIPEL_KERNEL_FILE);
    ASSERT_TRUE(file) << ARCHIPEL_KERNEL_FILE;
    std::ostringstream text;
    text << file.rdbuf();
    struct Case {
        const char* name;
        long long hostValue;
    };
    const Case cases[] = {
        {"MAX_GENE", maxGene},
        {"MUTATION_TRIGGER", mutationTrigger},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kernelConstant(text.str(), c.name), c.hostValue) << c.name;
    }
}

}  // namespace
