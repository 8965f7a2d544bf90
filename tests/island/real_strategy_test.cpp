// A real-valued strategy on an island: what its core is made from (domain,
// population, budget), its rows as message words, and what it evaluates and
// takes: the initial population and every batch counted, migrants put back
// inside the domain before the core sees them.
#include "archipel/island/real_strategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

TEST(RealStrategySetup, BudgetPopulationAndDomainComeFromTheOptions) {
    struct Case {
        const char* name;
        Algorithm algorithm;
        std::optional<std::uint64_t> evaluations;
        std::uint32_t generations;
        bool populationGiven;
        std::uint64_t budget;
        std::uint32_t population;  // in the setup: 0, the strategy's own default
    };
    // dimension 3: de's own initial population is 18 x 3 = 54, CMA-ES's
    // 4 + floor(3 ln 3) = 7.
    const Case cases[] = {
        {"evaluations", Algorithm::de, 5000, 1000, false, 5000, 0},
        {"generations only, de's own population", Algorithm::de, {}, 10, false, 540, 0},
        {"generations only, cmaes's own population", Algorithm::cmaes, {}, 10, false, 70, 0},
        {"generations only, population given", Algorithm::de, {}, 10, true, 400, 40},
        {"generations only, cmaes, population given", Algorithm::cmaes, {}, 10, true, 400, 40},
        {"evaluations win over generations", Algorithm::de, 777, 10, true, 777, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GaParameters params = makeGaParameters();
        params.algorithm = c.algorithm;
        params.dimension = 3;
        params.populationSize = 40;
        params.real.populationGiven = c.populationGiven;
        params.evaluations = c.evaluations;
        params.generations = c.generations;
        const RealSearchSetup setup = realSearchSetupOf(params, 9);
        EXPECT_EQ(setup.evaluationBudget, c.budget);
        EXPECT_EQ(setup.population, c.population);
        EXPECT_EQ(setup.seed, 9u);
        EXPECT_EQ(setup.domain.lower, std::vector<double>(3, double{params.min}));
        EXPECT_EQ(setup.domain.upper, std::vector<double>(3, double{params.max}));
    }
    GaParameters bounded = makeGaParameters();
    bounded.dimension = 2;
    bounded.bounds = VariableBounds{{-1.5f, 0.25f}, {2.0f, 8.0f}};
    const RealDomain domain = realDomainOf(bounded);
    EXPECT_EQ(domain.lower, (std::vector<double>{-1.5, 0.25}));
    EXPECT_EQ(domain.upper, (std::vector<double>{2.0, 8.0}));
}

TEST(RealStrategyWords, RowsCrossBitForBit) {
    const std::vector<double> row = {0.1, -0.0, std::numeric_limits<double>::denorm_min(),
                                     std::numeric_limits<double>::max(), -1e-300};
    std::vector<std::uint32_t> words(2 * row.size());
    rowToWords(row, words);
    std::vector<double> back(row.size());
    wordsToRow(words, back);
    EXPECT_EQ(std::memcmp(back.data(), row.data(), row.size() * sizeof(double)), 0);
    // Little-endian: the low word of 1.0 first.
    std::uint32_t one[2];
    rowToWords(std::vector<double>{1.0}, one);
    EXPECT_EQ(one[0], 0u);
    EXPECT_EQ(one[1], 0x3ff00000u);
}

// Sphere in three variables on -5..5, counting every row evaluated and
// checking that each lies in the domain.
class SphereStrategy : public testing::Test {
protected:
    SphereStrategy() {
        params.algorithm = Algorithm::de;
        params.dimension = 3;
        params.min = -5.0f;
        params.max = 5.0f;
        params.evaluations = 2000;
    }

    RealStrategy make() {
        const RealSearchSetup setup = realSearchSetupOf(params, 4);
        RealEvaluation sphere = [this](std::span<const double> rows, std::span<double> values) {
            for (std::size_t r = 0; r < values.size(); ++r) {
                double sum = 0.0;
                for (std::uint32_t j = 0; j < 3; ++j) {
                    const double x = rows[r * 3 + j];
                    if (x < -5.0 || x > 5.0) ++outside;
                    sum += x * x;
                }
                values[r] = sum;
            }
            evaluated += values.size();
            return std::string();
        };
        return RealStrategy(makeRealSearch(params, setup), sphere, setup.domain, 1);
    }

    GaParameters params = makeGaParameters();
    std::uint64_t evaluated = 0;
    std::uint64_t outside = 0;
};

TEST_F(SphereStrategy, CountsEveryEvaluationAndImprovesItsBest) {
    RealStrategy strategy = make();
    strategy.start();
    EXPECT_EQ(evaluated, 54u);  // de's own initial population, 18 x 3
    EXPECT_EQ(strategy.evaluationsMade(0, 0), 54u);
    const double first = strategy.bestValue();
    while (strategy.evaluationsMade(0, 0) < 2000) {
        (void)strategy.tellPending();
        strategy.askNext();
    }
    EXPECT_EQ(strategy.evaluationsMade(0, 0), evaluated);
    EXPECT_EQ(outside, 0u);
    EXPECT_LT(strategy.bestValue(), first);
    EXPECT_LT(strategy.bestValue(), 1e-3);
    EXPECT_EQ(strategy.sentValue(), static_cast<float>(strategy.bestValue()));
    std::vector<double> emigrant(3);
    wordsToRow(strategy.emigrantWords(), emigrant);
    EXPECT_EQ(emigrant, std::vector<double>(strategy.bestRow().begin(), strategy.bestRow().end()));
}

TEST_F(SphereStrategy, MigrantsAreEvaluatedInsideTheDomain) {
    RealStrategy strategy = make();
    strategy.start();
    (void)strategy.tellPending();
    const std::uint64_t before = evaluated;
    // Outside on both sides and not a number: put on the bounds.
    const std::vector<double> wild = {-7.0, std::numeric_limits<double>::quiet_NaN(), 1e9};
    rowToWords(wild, strategy.migrantSlot());
    (void)strategy.offerMigrant(strategy.migrantSlot());
    EXPECT_EQ(evaluated, before + 1);
    EXPECT_EQ(outside, 0u);
    // The optimum: taken, and the island's best from then on.
    const std::vector<double> optimum = {0.0, 0.0, 0.0};
    rowToWords(optimum, strategy.migrantSlot());
    EXPECT_TRUE(strategy.offerMigrant(strategy.migrantSlot()));
    EXPECT_EQ(strategy.bestValue(), 0.0);
    EXPECT_EQ(strategy.evaluationsMade(0, 0), before + 2);
    std::vector<double> emigrant(3);
    wordsToRow(strategy.emigrantWords(), emigrant);
    EXPECT_EQ(emigrant, optimum);
}

}  // namespace
