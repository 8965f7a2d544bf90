// The fitness seam: an objective that sees only the decoded rows
// (RowBatchEvaluator) plugs into every breeder and breeds exactly what the
// built-in problem breeds, and a value it cannot give counts as the worst.
#include "archipel/island/fitness_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/rand15.h"
#include "archipel/island/island_setup.h"
#include "tests/island/side_by_side.h"
#include "tests/support/island_alone.h"

namespace {

// A built-in problem evaluated row by row from the decoded values alone, as
// an objective from outside the program would be; rows whose first value is
// below notANumberBelow give NaN.
class RowsOfProblem final : public RowBatchEvaluator {
public:
    explicit RowsOfProblem(const Problem& problem,
                           float notANumberBelow = -std::numeric_limits<float>::infinity())
        : problem_(problem), notANumberBelow_(notANumberBelow) {}

protected:
    void evaluateBatch(const float* values, std::uint32_t rows, std::uint32_t dimension,
                       float* fitness) override {
        for (std::uint32_t r = 0; r < rows; ++r) {
            const float* row = values + std::size_t{r} * dimension;
            fitness[r] = row[0] < notANumberBelow_ ? std::numeric_limits<float>::quiet_NaN()
                                                   : problemFitness(problem_, row, dimension);
        }
    }

private:
    const Problem& problem_;
    float notANumberBelow_;
};

struct Breeding {
    const char* name;
    Engine engine;
    DeviceSequence sequence;
};

class RowBatchOnEveryBreeder : public testing::TestWithParam<Breeding> {};

// Two islands of one seed on Schwefel's domain: one minimises the built-in
// sphere, the other is set to Schwefel but evaluated by a row batch of the
// sphere from the start. They breed the same populations, fitness and parents
// every generation only if the breeder evaluates through the evaluator it
// was given.
TEST_P(RowBatchOnEveryBreeder, BreedsWhatTheBuiltInProblemBreeds) {
    GaParameters reference = problemParameters("schwefel", 6);
    reference.engine = GetParam().engine;
    reference.deviceSequence = GetParam().sequence;
    reference.populationSize = 70;
    reference.dimension = 9;
    GaParameters other = reference;
    reference.problem = "sphere";
    IslandState builtIn, batch;
    ASSERT_TRUE(prepareIsland(builtIn, reference, 1, 21, ARCHIPEL_KERNEL_FILE, nullptr, nullptr));
    const Rand15State afterSetUp = processRandom;
    ASSERT_TRUE(prepareIsland(batch, other, 1, 21, ARCHIPEL_KERNEL_FILE, nullptr, nullptr));
    batch.evaluator = std::make_unique<RowsOfProblem>(*findProblem("sphere"));
    batch.evaluator->evaluateInitialPopulation(batch.chromosomes.data(), batch.floats.data(),
                                               other.populationSize, other.dimension,
                                               batch.fitness.data());
    takeInitialParentValues(batch);
    expectSameIsland(builtIn, batch);
    Rand15State builtInDraws = afterSetUp, batchDraws = afterSetUp;
    std::uint32_t improvements = 0;
    for (int generation = 1; generation <= 40 && !HasFailure(); ++generation) {
        SCOPED_TRACE("generation " + std::to_string(generation));
        processRandom = builtInDraws;
        const bool improved = evolveIslandAlone(builtIn, reference);
        builtInDraws = processRandom;
        processRandom = batchDraws;
        EXPECT_EQ(evolveIslandAlone(batch, other), improved);
        batchDraws = processRandom;
        ASSERT_FALSE(builtIn.breeder->failed() || batch.breeder->failed());
        expectSameIsland(builtIn, batch);
        improvements += improved;
    }
    EXPECT_GT(improvements, 0u);
    tearDownIsland(builtIn);
    tearDownIsland(batch);
}

INSTANTIATE_TEST_SUITE_P(
    Breeders, RowBatchOnEveryBreeder,
    testing::Values(Breeding{"host", Engine::host, DeviceSequence::standard},
                    Breeding{"deviceStandard", Engine::device, DeviceSequence::standard},
                    Breeding{"deviceFused", Engine::device, DeviceSequence::fused}),
    [](const testing::TestParamInfo<Breeding>& breeding) { return breeding.param.name; });

TEST(RowBatchEvaluator, CountsAValueItCannotGiveAsTheWorst) {
    const Problem& sphere = *findProblem("sphere");
    RowsOfProblem evaluator(sphere, 0.0f);
    const std::vector<float> values = {1.0f, 2.0f, -1.0f, 2.0f, 0.5f, 0.5f};
    std::vector<float> fitness(3);
    evaluator.evaluateRows(nullptr, values.data(), 3, 2, fitness.data());
    EXPECT_EQ(fitness[0], problemFitness(sphere, &values[0], 2));
    EXPECT_EQ(fitness[1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(fitness[2], problemFitness(sphere, &values[4], 2));
}

}  // namespace
