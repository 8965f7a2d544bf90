// The host engine against the kernels: its breeding against the host
// references the kernel tests use, and whole islands of both engines run side
// by side from one seed on the real OpenCL driver.
#include "archipel/island/host_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <ostream>
#include <string>
#include <vector>

#include "archipel/ga/crossover.h"
#include "archipel/ga/encoding.h"
#include "archipel/ga/gene_draws.h"
#include "archipel/ga/mutation.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/rand15.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "tests/island/side_by_side.h"
#include "tests/support/island_alone.h"

namespace {

// The parameters with another population and dimension, for an engine sized
// for them.
GaParameters sizedFor(GaParameters params, std::uint32_t rows, std::uint32_t dimension) {
    params.populationSize = rows;
    params.dimension = dimension;
    return params;
}

// The engine's children of the two parents from separate masks and mutation
// values, bred block by block as the host breeder breeds them.
std::vector<Gene> breedGenes(HostEngine& engine, const std::vector<Gene>& first,
                             const std::vector<Gene>& second,
                             const std::vector<std::uint32_t>& cross,
                             const std::vector<std::uint32_t>& mutate, std::uint32_t rows,
                             std::uint32_t dimension) {
    std::vector<std::uint32_t> words(cross.size());
    packRandomWords(cross, mutate, words);
    tileParents(engine, first.data(), second.data(), dimension);
    std::vector<Gene> genes(cross.size());
    for (std::uint32_t row = 0; row < rows; row += hostBlockRows()) {
        breedBlock(engine, words.data(), row, std::min(rows, row + hostBlockRows()), dimension,
                   genes.data());
    }
    return genes;
}

struct Run {
    std::uint32_t geneBits;
    const char* problem;
    std::uint32_t dimension = 20;
    std::uint32_t populationSize = 256;
    std::uint32_t generations = 300;  // of a side-by-side run
};

bool hasDefaultShape(const Run& run) {
    return run.dimension == 20 && run.populationSize == 256;
}

void PrintTo(const Run& run, std::ostream* out) {
    *out << run.problem << " at " << run.geneBits << " bits";
    if (!hasDefaultShape(run)) *out << ", " << run.populationSize << " x " << run.dimension;
}

std::string runName(const testing::TestParamInfo<Run>& run) {
    const Run& r = run.param;
    std::string name = std::string(r.problem) + std::to_string(r.geneBits) + "Bits";
    if (!hasDefaultShape(r))
        name += std::to_string(r.populationSize) + "x" + std::to_string(r.dimension);
    return name;
}

GaParameters parametersOf(const Run& run, Engine engine) {
    GaParameters params = problemParameters(run.problem, run.geneBits);
    params.dimension = run.dimension;
    params.populationSize = run.populationSize;
    params.engine = engine;
    return params;
}

class HostBreeding : public testing::TestWithParam<Run> {};

// Parents with bits above the width (the mutation masks them), masks of 30
// bits, and mutation values with many triggers.
TEST_P(HostBreeding, GivesTheReferencesGenesAndDecodedValues) {
    const GaParameters params = parametersOf(GetParam(), Engine::host);
    const std::uint32_t rows = 37, dimension = 13, count = rows * dimension;
    Rand15State generator;
    seedRand15(generator, 77);
    const auto wide = [&] { return rand15(generator) << 17u | rand15(generator); };
    std::vector<Gene> first(dimension), second(dimension);
    std::vector<std::uint32_t> cross(count), mutate(count);
    for (std::uint32_t j = 0; j < dimension; ++j) first[j] = wide(), second[j] = wide();
    for (std::uint32_t k = 0; k < count; ++k) {
        cross[k] = wide() & 0x3fffffffu;
        mutate[k] = rand15(generator) % 3;
    }

    std::vector<Gene> expected(count);
    for (std::uint32_t i = 0; i < rows; ++i) {
        crossoverGenes(first.data(), second.data(), &expected[i * dimension], &cross[i * dimension],
                       dimension);
    }
    mutateGenes(expected.data(), mutate.data(), count, maxGeneOf(params.geneBits));
    std::vector<float> expectedValues(count);
    decodeGenes(expected.data(), expectedValues.data(), count, params.min, params.max,
                params.max_int_value);

    HostEngine engine = makeHostEngine(sizedFor(params, rows, dimension));
    const std::vector<Gene> genes =
        breedGenes(engine, first, second, cross, mutate, rows, dimension);
    std::vector<float> values(count);
    decodeBredGenes(engine, genes.data(), count, values.data());
    EXPECT_EQ(genes, expected);
    EXPECT_EQ(values, expectedValues);
}

// Both ways of mutating against the references, for trigger patterns that
// a list of triggered genes gets wrong first (every gene, none, only the
// ends of the population) and for passes shorter than the vector lanes or
// ending inside them.
TEST(HostMutationWays, MutateExactlyTheTriggeredGenes) {
    struct Case {
        const char* triggers;
        bool (*triggered)(std::uint32_t k, std::uint32_t count);
        std::uint32_t rows, dimension;
    };
    const Case cases[] = {
        {"every gene", [](std::uint32_t, std::uint32_t) { return true; }, 9, 13},
        {"no gene", [](std::uint32_t, std::uint32_t) { return false; }, 9, 13},
        {"first and last", [](std::uint32_t k, std::uint32_t n) { return k == 0 || k + 1 == n; }, 9,
         13},
        {"every third", [](std::uint32_t k, std::uint32_t) { return k % 3 == 0; }, 37, 13},
        {"every gene", [](std::uint32_t, std::uint32_t) { return true; }, 3, 1},
        {"every gene", [](std::uint32_t, std::uint32_t) { return true; }, 16, 20},
        {"last of each lane group", [](std::uint32_t k, std::uint32_t) { return k % 8 == 7; }, 11,
         7},
    };
    for (const std::uint32_t geneBits : {4u, 16u}) {
        const GaParameters params = problemParameters("sphere", geneBits);
        for (const HostMutation way : {HostMutation::everyGene, HostMutation::listedGenes}) {
            if (!hostMutationAvailable(way)) continue;
            for (const Case& c : cases) {
                HostEngine engine = makeHostEngine(sizedFor(params, c.rows, c.dimension));
                engine.mutation = way;
                SCOPED_TRACE(testing::Message()
                             << geneBits << " bits, "
                             << (way == HostMutation::everyGene ? "every pattern" : "listed genes")
                             << ", " << c.triggers << ", " << c.rows << " x " << c.dimension);
                const std::uint32_t count = c.rows * c.dimension;
                Rand15State generator;
                seedRand15(generator, 5 + count);
                const auto wide = [&] { return rand15(generator) << 15u | rand15(generator); };
                std::vector<Gene> first(c.dimension), second(c.dimension);
                for (std::uint32_t j = 0; j < c.dimension; ++j)
                    first[j] = wide(), second[j] = wide();
                std::vector<std::uint32_t> cross(count), mutate(count);
                for (std::uint32_t k = 0; k < count; ++k) {
                    cross[k] = wide();
                    mutate[k] = c.triggered(k, count) ? mutationTrigger : 1u;
                }
                std::vector<Gene> expected(count);
                for (std::uint32_t i = 0; i < c.rows; ++i) {
                    crossoverGenes(first.data(), second.data(), &expected[i * c.dimension],
                                   &cross[i * c.dimension], c.dimension);
                }
                mutateGenes(expected.data(), mutate.data(), count, engine.maxGene);
                EXPECT_EQ(breedGenes(engine, first, second, cross, mutate, c.rows, c.dimension),
                          expected);
            }
        }
    }
}

TEST(HostEngineIsland, RefusesAUserFitnessWhichOnlyADeviceRuns) {
    GaParameters params = makeGaParameters();
    params.engine = Engine::host;
    params.fitnessFile = "sphere.cl";
    IslandState state;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(prepareIsland(state, params, 1, 3, ARCHIPEL_KERNEL_FILE, nullptr, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("rank 1: a user fitness (sphere.cl)"),
              std::string::npos);
    tearDownIsland(state);
}

class EnginesSideBySide : public testing::TestWithParam<Run> {};

// The host engine draws and breeds what the device does, generation after
// generation.
TEST_P(EnginesSideBySide, BreedTheSamePopulationsEveryGeneration) {
    const GaParameters deviceParams = parametersOf(GetParam(), Engine::device);
    const GaParameters hostParams = parametersOf(GetParam(), Engine::host);
    const std::uint32_t improvements =
        evolveSideBySide({deviceParams, ARCHIPEL_KERNEL_FILE},
                         {hostParams, "/nonexistent/kernels.cl"}, 20240611, GetParam().generations);
    // The runs went somewhere: parents were replaced along the way.
    EXPECT_GT(improvements, 1u);
}

class HostFitness : public testing::TestWithParam<Run> {};

// The fitness evaluated with the breeding, straight from the genes where the
// grid allows, against each row's problemFitness of its decoded values: for
// populations of whole blocks of rows and a part block, and an odd dimension.
TEST_P(HostFitness, EvaluatedWithTheBreedingIsEachRowsProblemFitness) {
    const Problem& problem = *findProblem(GetParam().problem);
    for (std::uint32_t dimension : {20u, 7u}) {
        SCOPED_TRACE(testing::Message() << "dimension " << dimension);
        GaParameters params = parametersOf(GetParam(), Engine::host);
        params.populationSize = 70;
        params.dimension = dimension;
        IslandState state;
        ASSERT_TRUE(
            prepareIsland(state, params, 1, 99, "/nonexistent/kernels.cl", nullptr, nullptr));
        for (int generation = 0; generation < 3; ++generation) {
            evolveIslandAlone(state, params);
            ASSERT_TRUE(state.breeder->takeBredFitness(state));
            EXPECT_FALSE(state.breeder->takeBredFitness(state));
            std::vector<float> decoded(state.floats.size());
            decodeGenes(state.chromosomes.data(), decoded.data(), std::uint32_t(decoded.size()),
                        params.min, params.max, params.max_int_value);
            EXPECT_EQ(state.floats, decoded);
            for (std::uint32_t r = 0; r < params.populationSize; ++r) {
                const float direct = problemFitness(problem, &decoded[r * dimension], dimension);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(state.fitness[r]),
                          std::bit_cast<std::uint32_t>(direct))
                    << "generation " << generation << ", row " << r;
            }
        }
        tearDownIsland(state);
    }
}

const Run fitnessRuns[] = {{4, "rastrigin"},  {2, "rastrigin"}, {10, "rastrigin"},
                           {4, "schwefel"},   {3, "schwefel"},  {4, "sphere"},
                           {4, "rosenbrock"}, {4, "ackley"},    {4, "griewank"}};

INSTANTIATE_TEST_SUITE_P(WidthsAndProblems, HostFitness, testing::ValuesIn(fitnessRuns), runName);

const Run runs[] = {{4, "rastrigin"}, {4, "rosenbrock"}, {10, "ackley"},
                    {10, "griewank"}, {16, "schwefel"},  {16, "sphere"}};

INSTANTIATE_TEST_SUITE_P(WidthsAndProblems, HostBreeding, testing::ValuesIn(runs), runName);
// Besides the runs above, other shapes: an odd number of genes leaves the
// generator inside an output between the generations, so the random words
// start and end with single pairs; wide genes then draw their masks' high
// bits into the flagged words; rows short of a whole block are bred alone.
const Run sideBySideRuns[] = {{4, "rastrigin"},
                              {4, "rosenbrock"},
                              {10, "ackley"},
                              {10, "griewank"},
                              {16, "schwefel"},
                              {16, "sphere"},
                              {16, "sphere", 13, 37, 100},
                              {10, "ackley", 7, 33, 100},
                              {16, "rastrigin", 1, 51, 100},
                              {4, "rastrigin", 20, 70, 100}};

INSTANTIATE_TEST_SUITE_P(WidthsAndProblems, EnginesSideBySide, testing::ValuesIn(sideBySideRuns),
                         runName);

}  // namespace
