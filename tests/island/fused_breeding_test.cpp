// The fused device sequence against the standard one: whole islands of both
// run side by side from one seed on the real OpenCL driver, with built-in
// problems and with a user fitness evaluated on the device.
#include "archipel/island/fused_breeding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "archipel/ga/crossover.h"
#include "archipel/ga/encoding.h"
#include "archipel/ga/gene_draws.h"
#include "archipel/ga/mutation.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/rand15.h"
#include "archipel/ga/variable_bounds.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "tests/island/quiet_prepare.h"
#include "tests/island/side_by_side.h"
#include "tests/support/island_alone.h"

namespace {

struct Run {
    std::uint32_t geneBits;
    const char* problem;
    const char* userFitness;  // a file of tests/island/fitness, or nullptr
    std::uint32_t dimension = 20;
    std::uint32_t populationSize = 256;
    bool ownBounds = false;  // each variable in its own bounds (ownBoundsOf)
    GeneCode geneCode = GeneCode::binary;
};

void PrintTo(const Run& run, std::ostream* out) {
    *out << run.problem << " at " << run.geneBits << " bits, " << run.populationSize << " x "
         << run.dimension << (run.userFitness ? " as a user fitness" : "")
         << (run.ownBounds ? " in bounds per variable" : "") << ", " << choiceName(run.geneCode)
         << " genes";
}

std::string runName(const testing::TestParamInfo<Run>& run) {
    return std::string(run.param.problem) + std::to_string(run.param.geneBits) + "Bits" +
           std::to_string(run.param.populationSize) + "x" + std::to_string(run.param.dimension) +
           (run.param.userFitness ? "UserFitness" : "") + (run.param.ownBounds ? "OwnBounds" : "") +
           (run.param.geneCode == GeneCode::gray ? "Gray" : "");
}

// Bounds that differ from variable to variable inside the problem's domain
// (whose lower bound is below 0 and upper above), none of them the domain.
VariableBounds ownBoundsOf(const GaParameters& params) {
    VariableBounds bounds;
    for (std::uint32_t j = 0; j < params.dimension; ++j) {
        bounds.lower.push_back(params.min * (0.9f - 0.05f * static_cast<float>(j % 5)));
        bounds.upper.push_back(params.max * (0.95f - 0.03f * static_cast<float>(j % 7)));
    }
    return bounds;
}

GaParameters parametersOf(const Run& run, DeviceSequence sequence) {
    GaParameters params = problemParameters(run.problem, run.geneBits);
    if (run.userFitness) {
        params.fitnessFile = std::string(ARCHIPEL_TEST_FITNESS_DIR) + "/" + run.userFitness;
    }
    params.dimension = run.dimension;
    params.populationSize = run.populationSize;
    params.deviceSequence = sequence;
    params.operators.geneCode = run.geneCode;
    if (run.ownBounds) params.bounds = ownBoundsOf(params);
    return params;
}

class SequencesSideBySide : public testing::TestWithParam<Run> {};

// The fused sequence breeds what the standard one does, generation after
// generation. With a user fitness the device evaluates the children, so the
// decoded values are not read back: the fitness and genes show them.
TEST_P(SequencesSideBySide, BreedTheSamePopulationsEveryGeneration) {
    const GaParameters standardParams = parametersOf(GetParam(), DeviceSequence::standard);
    const GaParameters fusedParams = parametersOf(GetParam(), DeviceSequence::fused);
    const std::uint32_t improvements = evolveSideBySide(
        {standardParams, ARCHIPEL_KERNEL_FILE}, {fusedParams, ARCHIPEL_KERNEL_FILE}, 20240611, 300);
    // The runs went somewhere: parents were replaced along the way.
    EXPECT_GT(improvements, 1u);
}

// The fused kernel's range is dimension x populationSize: shapes other than
// the default one, down to one gene per individual, place every gene.
const Run runs[] = {{4, "rastrigin", nullptr},
                    {4, "rosenbrock", nullptr},
                    {10, "ackley", nullptr},
                    {10, "griewank", nullptr},
                    {16, "schwefel", nullptr},
                    {16, "sphere", nullptr},
                    {4, "rastrigin", "rastrigin.cl"},
                    {16, "sphere", "sphere.cl"},
                    {10, "ackley", nullptr, 7, 33},
                    {16, "rastrigin", nullptr, 1, 50},
                    // Each variable in its own bounds: the fused kernel decodes in them.
                    {4, "rastrigin", nullptr, 20, 256, true},
                    {16, "schwefel", nullptr, 20, 256, true},
                    {10, "ackley", nullptr, 7, 33, true, GeneCode::gray},
                    {16, "rastrigin", nullptr, 1, 50, true},
                    {4, "rastrigin", "rastrigin.cl", 20, 256, true}};

INSTANTIATE_TEST_SUITE_P(WidthsAndProblems, SequencesSideBySide, testing::ValuesIn(runs), runName);

// Islands of many genes in shapes from one gene per individual to the
// largest dimension: one fused breeding against the host references of
// crossover, mutation and decoding, at every index. Parents carry bits
// above the width (only the gene's bits reach the child), the masks 30 bits,
// and every third mutation value is the trigger.
// With bounds per variable, each variable decodes as decodeGenesInBounds
// decodes it.
struct Shape {
    std::uint32_t dimension;
    bool ownBounds;
};

class FusedBreedingShapes : public testing::TestWithParam<Shape> {};

TEST_P(FusedBreedingShapes, BreedsAndDecodesEveryGeneAsTheHostReferencesDo) {
    GaParameters params = makeGaParameters();
    params.geneBits = 10;
    params.max_int_value = deriveMaxIntValue(params.geneBits);
    params.dimension = GetParam().dimension;
    params.populationSize = std::max<std::uint32_t>(2, (1u << 22) / params.dimension);
    params.deviceSequence = DeviceSequence::fused;
    if (GetParam().ownBounds) params.bounds = ownBoundsOf(params);
    IslandState state;
    const QuietPreparation prepared = prepareIslandQuietly(state, params, 9);
    ASSERT_TRUE(prepared.ok) << prepared.err;
    const std::uint32_t dimension = params.dimension, genes = params.populationSize * dimension;
    for (std::uint32_t j = 0; j < dimension; ++j) {
        state.firstParent[j] = j * 2654435761u;
        state.secondParent[j] = j * 40503u + 0xabcd0000u;
    }
    RandomValues random;
    allocateRandomValues(random, params);
    for (std::uint32_t k = 0; k < genes; ++k) {
        random.masks[k] = (k * 2246822519u) >> 2;
        random.mutationValues[k] = k % 3 == 0 ? mutationTrigger : 1u + k % dimension;
    }
    auto& fused = static_cast<FusedDeviceBreeder&>(*state.breeder);
    packRandomWords(random.masks, random.mutationValues, fused.randomWords());
    state.breeder->breed(state, params);
    ASSERT_FALSE(state.breeder->failed());

    std::vector<Gene> expected(genes);
    for (std::uint32_t i = 0; i < params.populationSize; ++i) {
        crossoverGenes(state.firstParent.data(), state.secondParent.data(),
                       &expected[std::size_t{i} * dimension],
                       &random.masks[std::size_t{i} * dimension], dimension);
    }
    mutateGenes(expected.data(), random.mutationValues.data(), genes, maxGeneOf(params.geneBits));
    std::vector<float> expectedValues(genes);
    if (params.bounds) {
        decodeGenesInBounds(expected.data(), expectedValues.data(), params.populationSize,
                            dimension, *params.bounds, params.max_int_value,
                            params.operators.geneCode);
    } else {
        decodeGenes(expected.data(), expectedValues.data(), genes, params.min, params.max,
                    params.max_int_value);
    }
    // One message for the first wrong gene, not millions.
    const auto wrongGene =
        std::mismatch(state.chromosomes.begin(), state.chromosomes.end(), expected.begin());
    EXPECT_TRUE(wrongGene.first == state.chromosomes.end())
        << "gene " << (wrongGene.first - state.chromosomes.begin()) << " of " << genes
        << ": device " << *wrongGene.first << ", host " << *wrongGene.second;
    const auto wrongValue =
        std::mismatch(state.floats.begin(), state.floats.end(), expectedValues.begin());
    EXPECT_TRUE(wrongValue.first == state.floats.end())
        << "value " << (wrongValue.first - state.floats.begin()) << " of " << genes;
    tearDownIsland(state);
}

std::string shapeName(const testing::TestParamInfo<Shape>& shape) {
    return "Dimension" + std::to_string(shape.param.dimension) +
           (shape.param.ownBounds ? "OwnBounds" : "");
}

INSTANTIATE_TEST_SUITE_P(Dimensions, FusedBreedingShapes,
                         testing::Values(Shape{1, false}, Shape{7, false}, Shape{20, false},
                                         Shape{65537, false}, Shape{maxDimension, false},
                                         Shape{1, true}, Shape{20, true}, Shape{65537, true},
                                         Shape{maxDimension, true}),
                         shapeName);

// Only the genes' 16 bits of a parent reach the child.
TEST(PackedParents, HoldTheFirstParentsGeneLowAndTheSecondsHigh) {
    const std::vector<Gene> first = {0u, 0xffffu, 0x12345u, 7u};
    const std::vector<Gene> second = {0xffffu, 0u, 0xabcdu, 7u};
    std::vector<std::uint32_t> words(first.size());
    packParents(first, second, words);
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0xffff0000u, 0xffffu, 0xabcd2345u, 0x70007u}));
}

// The trigger bit lies above every mask; a mask keeps its bits, up to 30.
TEST(PackedRandomWords, HoldTheMaskAndWhetherTheMutationValueIsTheTrigger) {
    const std::vector<std::uint32_t> masks = {0u, 0x3fffffffu, 0x7fffu, 0x15555555u, 1u};
    const std::vector<std::uint32_t> values = {mutationTrigger, 1u, mutationTrigger, 20u, 7u};
    std::vector<std::uint32_t> words(masks.size());
    packRandomWords(masks, values, words);
    EXPECT_EQ(words,
              (std::vector<std::uint32_t>{0x80000000u, 0x3fffffffu, 0x80007fffu, 0x15555555u, 1u}));
}

}  // namespace
