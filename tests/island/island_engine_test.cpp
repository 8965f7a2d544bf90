// The island's host side: initial population, countdowns, migrant intake.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene_draws.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/rand15.h"
#include "archipel/island/device_island.h"
#include "archipel/island/ga_strategy.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "common/wall_clock.h"

namespace {

// The defaults that the tests share: 20 variables per row and genes no larger than 15. A test that
// needs other settings changes a copy, so tests stay independent of each other.
const GaParameters params = makeGaParameters();

// An island's initial population with the masks and mutation values the
// standard device breeder keeps, evaluated by the built-in problem.
struct InitialIsland {
    IslandState state;
    RandomValues random;
};

// Seeding restarts the generator behind the no-argument rand15(), so an island depends only on its
// seed and parameters. The same call therefore rewinds the stream for a test that draws by hand:
// such draws belong before it or after a fresh seed.
InitialIsland initialIsland(std::uint32_t seed, const GaParameters& p = params) {
    InitialIsland island;
    allocateHostArrays(island.state, p);
    allocateRandomValues(island.random, p);
    island.state.evaluator = std::make_unique<HostProblemEvaluator>(p);
    seedRand15(seed);
    drawInitialPopulation(island.state, p, &island.random);
    IslandState& state = island.state;
    state.evaluator->evaluateInitialPopulation(state.chromosomes.data(), state.floats.data(),
                                               p.populationSize, p.dimension, state.fitness.data());
    // Must follow the evaluation: the parents' values are those of rows 0 and 1, and state.fitness
    // holds them only once the evaluator has filled it.
    takeInitialParentValues(island.state);
    return island;
}

TEST(InitialPopulation, GenesValuesAndRandomNumbersAreInRange) {
    const InitialIsland island = initialIsland(99);
    const IslandState& s = island.state;
    std::set<std::uint32_t> mutationValues;
    for (std::size_t k = 0; k < s.chromosomes.size(); ++k) {
        ASSERT_LE(s.chromosomes[k], 15u);
        ASSERT_GE(s.floats[k], params.min);
        ASSERT_LE(s.floats[k], params.max);
        // Masks of genes this narrow come from a single 15-bit draw, hence the limit of 32767.
        // Only genes wider than 15 bits get a second draw.
        ASSERT_LE(island.random.masks[k], 32767u);
        mutationValues.insert(island.random.mutationValues[k]);
    }
    // 21 distinct unsigned values with 20 as the largest can only be 0 to 20, so the two checks
    // together show that each mutation value turns up and none lies outside the range.
    EXPECT_EQ(mutationValues.size(), 21u);
    EXPECT_EQ(*mutationValues.rbegin(), params.dimension);
}

TEST(InitialPopulation, SameSeedSameIslandOtherSeedOtherIsland) {
    const InitialIsland a = initialIsland(7), b = initialIsland(7), c = initialIsland(8);
    EXPECT_EQ(a.state.chromosomes, b.state.chromosomes);
    EXPECT_EQ(a.random.masks, b.random.masks);
    EXPECT_EQ(a.random.mutationValues, b.random.mutationValues);
    EXPECT_EQ(a.state.fitness, b.state.fitness);
    EXPECT_NE(a.state.chromosomes, c.state.chromosomes);
}

// The expected numbers are drawn first; initialIsland then seeds with 11 again and starts at the
// same first draw. Three draws in a row make up gene 0: its value, its mask and its mutation
// value.
TEST(InitialPopulation, DrawsGeneCrossAndMutationValuesInTurn) {
    seedRand15(11);
    // The quotient is taken in double, narrowed to float, scaled and cut to an integer, and the
    // order of these conversions decides borderline draws. With a maximum of 15, a draw of 16384
    // gives about 7.5002 and so gene 7; only the draw 32767 gives 15, as 32766 still ends just
    // below it.
    const std::uint32_t gene =
        static_cast<std::uint32_t>(static_cast<float>(rand15() / 32767.0) * params.max_int_value);
    const std::uint32_t cross = rand15();
    // 21 is the dimension plus one: a draw of 20 stays 20, while 21 wraps to 0.
    const std::uint32_t mutate = rand15() % 21;
    const InitialIsland s = initialIsland(11);
    EXPECT_EQ(s.state.chromosomes[0], gene);
    EXPECT_EQ(s.random.masks[0], cross);
    EXPECT_EQ(s.random.mutationValues[0], mutate);
}

// Nothing is ranked at the start, so the second parent may be fitter than the first. Genes 0 to 19
// are row 0 and genes 20 to 39 are row 1.
TEST(InitialPopulation, FirstParentsAreRowsZeroAndOneWhateverTheirFitness) {
    const InitialIsland island = initialIsland(3);
    const IslandState& s = island.state;
    const std::vector<std::uint32_t> row0(s.chromosomes.begin(), s.chromosomes.begin() + 20);
    const std::vector<std::uint32_t> row1(s.chromosomes.begin() + 20, s.chromosomes.begin() + 40);
    EXPECT_EQ(s.firstParent, row0);
    EXPECT_EQ(s.secondParent, row1);
    EXPECT_EQ(s.firstValue, s.fitness[0]);
    EXPECT_EQ(s.secondValue, s.fitness[1]);
    EXPECT_EQ(s.fitness[0], rastriginFitness(&s.floats[0], 20));
}

// The default parameters with genes of another width, as a run of that width has them.
GaParameters parametersOfWidth(std::uint32_t geneBits) {
    // The width and max_int_value must change together: the first limits the genes and masks, the
    // second scales the drawing and decoding of genes.
    GaParameters wide = makeGaParameters();
    wide.geneBits = geneBits;
    wide.max_int_value = deriveMaxIntValue(geneBits);
    return wide;
}

// The island's draws for genes of each width, against the same generator
// drawn by hand in the documented order; the generator's next draw shows that
// no draw was added or left out.
class DrawsOfWidth : public testing::TestWithParam<std::uint32_t> {
protected:
    // Two generators start from seed 31: the process-wide one that the code under test consumes,
    // and the private reference that the tests advance by hand. They stay in step only while both
    // sides draw equally often and in the same order.
    void SetUp() override {
        allocateHostArrays(state, wide);
        allocateRandomValues(random, wide);
        seedRand15(reference, 31);
        seedRand15(31);
    }

    // Declared ahead of genes, whose initializer reads it; members are initialized in the order of
    // their declaration.
    const GaParameters wide = parametersOfWidth(GetParam());
    const std::uint32_t genes = wide.populationSize * wide.dimension;
    IslandState state;
    RandomValues random;
    Rand15State reference;
};

TEST_P(DrawsOfWidth, InitialPopulationDrawsGeneMaskAndMutationValueGeneByGene) {
    drawInitialPopulation(state, wide, &random);
    for (std::uint32_t k = 0; k < genes; ++k) {
        // Each reference call advances the stream, so these three checks have to stand in the
        // order of the draws. ASSERT ends the test at the first mismatch, since later comparisons
        // would mean little once the streams have parted.
        ASSERT_EQ(state.chromosomes[k], drawInitialGene(reference, wide)) << "gene " << k;
        ASSERT_EQ(random.masks[k], drawCrossoverMask(reference, wide.geneBits)) << k;
        ASSERT_EQ(random.mutationValues[k], rand15(reference) % (wide.dimension + 1)) << k;
        ASSERT_LE(state.chromosomes[k], maxGeneOf(wide.geneBits)) << "gene " << k;
    }
    EXPECT_EQ(rand15(), rand15(reference));
}

TEST_P(DrawsOfWidth, RandomValuesArePairsThenTheMasksHighBitsForWideGenes) {
    drawGenerationValues(processRandom, random.masks, random.mutationValues, wide);
    std::vector<std::uint32_t> masks(genes), mutationValues(genes);
    for (std::uint32_t k = 0; k < genes; ++k) {
        masks[k] = rand15(reference);
        mutationValues[k] = rand15(reference) % (wide.dimension + 1);
    }
    if (wide.geneBits > 15) {
        // One draw fills bits 0 to 14, so a 16-bit gene needs more. The extra draws come after all
        // the pairs, unlike in the initial population, where each mask is completed in its gene's
        // turn. A low part of 5 and a high part of 1 give 5 + 32768 = 32773.
        for (std::uint32_t k = 0; k < genes; ++k) masks[k] |= rand15(reference) << 15;
    }
    EXPECT_EQ(random.masks, masks);
    EXPECT_EQ(random.mutationValues, mutationValues);
    EXPECT_EQ(rand15(), rand15(reference));
}

// 15 and 16 lie on either side of the point where masks begin to need a second draw.
INSTANTIATE_TEST_SUITE_P(Widths, DrawsOfWidth, testing::Values(1u, 4u, 15u, 16u),
                         [](const testing::TestParamInfo<std::uint32_t>& width) {
                             return std::to_string(width.param) + "Bits";
                         });

TEST(IslandSeed, CalendarSecondsPlusRankLow32Bits) {
    EXPECT_EQ(islandSeed(1000, 3), 1003u);
    // The sum is 0x100000007, and the low 32 bits leave 7.
    EXPECT_EQ(islandSeed(0x1'0000'0005LL, 2), 7u);
    EXPECT_NE(islandSeed(1000, 1), islandSeed(1000, 2));
}

// The generations (0-based) in which emigrations and requests go out, over a
// run with improvements in the given generations.
struct Schedule {
    std::vector<std::uint32_t> emigrations, requests;
};

Schedule scheduleOf(const std::set<std::uint32_t>& improvedIn, std::uint32_t generations,
                    const GaParameters& p = params) {
    Schedule schedule;
    Countdowns countdowns = startCountdowns(p);
    for (std::uint32_t g = 0; g < generations; ++g) {
        // One call per generation, told whether that generation improved; the countdowns carry
        // over from call to call, so a skipped or doubled call would shift all later entries.
        const MigrationDue due = advanceCountdowns(countdowns, improvedIn.count(g) > 0, p);
        if (due.emigrate) schedule.emigrations.push_back(g);
        if (due.request) schedule.requests.push_back(g);
    }
    return schedule;
}

TEST(Countdowns, EmigrationsAndRequests) {
    std::vector<std::uint32_t> every20th;
    // A countdown of 20 runs out in the 20th generation, which is number 19 counted from 0.
    for (std::uint32_t g = 19; g < 1000; g += 20) every20th.push_back(g);

    const Schedule idle = scheduleOf({}, 1000);
    EXPECT_EQ(idle.emigrations, every20th);
    EXPECT_EQ(idle.requests, every20th);

    const Schedule improving = scheduleOf({5, 30}, 100);
    EXPECT_EQ(improving.emigrations, (std::vector<std::uint32_t>{19, 39, 59, 79, 99}));
    // An improvement in generation g puts the next request at g + 20.
    EXPECT_EQ(improving.requests, (std::vector<std::uint32_t>{25, 50, 70, 90}));

    // An improvement in every generation restarts the stagnation countdown before it can run out,
    // so no request goes out while the 50 emigrations still do.
    std::set<std::uint32_t> always;
    for (std::uint32_t g = 0; g < 1000; ++g) always.insert(g);
    EXPECT_TRUE(scheduleOf(always, 1000).requests.empty());
    EXPECT_EQ(scheduleOf(always, 1000).emigrations.size(), 50u);
}

// Islands that ask with each emigration ask in every emigration's generation
// too, however often they improve, and still after stagnation.
TEST(Countdowns, RequestsWithEmigrationsComeWithEachOneAndAfterStagnation) {
    GaParameters p = params;
    p.migration.requests = MigrantRequests::withEmigration;
    std::set<std::uint32_t> always;
    for (std::uint32_t g = 0; g < 100; ++g) always.insert(g);
    const Schedule improving = scheduleOf(always, 100, p);
    EXPECT_EQ(improving.requests, improving.emigrations);
    EXPECT_EQ(improving.emigrations, (std::vector<std::uint32_t>{19, 39, 59, 79, 99}));
    p.migrationPeriod = 30;
    // Two series merge here: stagnation after generation 5 gives 25, 45, 65 and 85, and the
    // emigrations give 29, 59 and 89. The request at 29 leaves the stagnation countdown alone, or
    // the next one would not come at 45.
    EXPECT_EQ(scheduleOf({5}, 100, p).requests,
              (std::vector<std::uint32_t>{25, 29, 45, 59, 65, 85, 89}));
}

TEST(Countdowns, APeriodOrLimitOfZeroNeverFallsDue) {
    struct Case {
        int migrationPeriod, stagnationLimit;
        std::size_t emigrations, requests;
    };
    // Zero switches off only its own countdown: the other still falls due 1000 / 20 = 50 times. A
    // value of 1 falls due in every generation.
    const Case cases[] = {{0, 20, 0, 50}, {20, 0, 50, 0}, {0, 0, 0, 0}, {1, 1, 1000, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.migrationPeriod << " " << c.stagnationLimit);
        GaParameters p = params;
        p.migrationPeriod = c.migrationPeriod;
        p.stagnationLimit = c.stagnationLimit;
        Countdowns countdowns = startCountdowns(p);
        std::size_t emigrations = 0, requests = 0;
        for (std::uint32_t g = 0; g < 1000; ++g) {
            const MigrationDue due = advanceCountdowns(countdowns, false, p);
            emigrations += due.emigrate;
            requests += due.request;
        }
        EXPECT_EQ(emigrations, c.emigrations);
        EXPECT_EQ(requests, c.requests);
    }
}

TEST(StoppingRules, TargetAndTimeLimit) {
    IslandState s = std::move(initialIsland(5).state);
    // The target is compared with the first parent's value, where smaller is better and equality
    // counts as reached.
    s.firstValue = 30.0f;
    // The cases place their start relative to this moment. The rule reads the clock later, so the
    // elapsed time can only be longer than listed: limits already passed stay passed, and the 60
    // seconds leave ample room.
    const std::int64_t now = monotonicMicroseconds();
    struct Case {
        const char* name;
        std::optional<float> target;
        std::optional<double> timeLimitSeconds;
        std::int64_t startedMicroseconds;
        bool met;
    };
    const Case cases[] = {
        {"no rule", {}, {}, now - 100000000, false},
        {"target above the best", 31.0f, {}, now, true},
        {"target equal to the best", 30.0f, {}, now, true},
        {"target below the best", 29.0f, {}, now, false},
        {"time limit passed", {}, 0.5, now - 600000, true},
        {"time limit ahead", {}, 60.0, now, false},
        {"limit of microseconds passed", {}, 2e-6, now - 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GaParameters p = params;
        p.target = c.target;
        p.timeLimitSeconds = c.timeLimitSeconds;
        EXPECT_EQ(stoppingRule(GaStrategy(s, p, nullptr), p, c.startedMicroseconds).has_value(),
                  c.met);
    }
}

TEST(IslandSeed, UserSeedGivesEachIslandItsOwnStream) {
    GaParameters seeded = params;
    seeded.seed = 42;
    EXPECT_EQ(chooseIslandSeed(seeded, 3, 1000), islandSeedFromUser(42, 3));
    EXPECT_EQ(chooseIslandSeed(params, 3, 1000), islandSeed(1000, 3));
    // The expected seed for rank 2 is the generator's output from a counter moved two steps on
    // from the user's seed, one step per rank.
    std::uint64_t counter = 42 + 2 * 0x9e3779b97f4a7c15ull;
    EXPECT_EQ(islandSeedFromUser(42, 2), splitMix64Next(counter));
    std::set<std::uint64_t> seeds;
    for (std::uint64_t user : {0ull, 1ull, 42ull}) {
        for (int rank = 1; rank < 100; ++rank) seeds.insert(islandSeedFromUser(user, rank));
    }
    // 3 user seeds times 99 ranks give 297 different seeds, so even the neighbouring user seeds 0
    // and 1 share no stream among these ranks.
    EXPECT_EQ(seeds.size(), 3u * 99u);
}

// The server records chromosomeFitness of each chromosome it takes; the
// island's population evaluation must give the same values for every problem.
TEST(ProblemEvaluation, PopulationValuesEqualTheSingleRowValuesTheServerRecords) {
    for (const Problem& problem : builtInProblems()) {
        for (const std::uint32_t geneBits : {4u, 10u}) {
            SCOPED_TRACE(::testing::Message() << problem.name << " " << geneBits << " bits");
            // The name, the domain and the width with its maximum all have to be set: decoding
            // uses the domain and the maximum, the evaluator the problem.
            GaParameters p = params;
            p.problem = problem.name;
            p.min = problem.min;
            p.max = problem.max;
            p.geneBits = geneBits;
            p.max_int_value = deriveMaxIntValue(geneBits);
            InitialIsland island = initialIsland(17, p);
            IslandState& s = island.state;
            // A copy, because evaluateRows overwrites s.fitness. It lets the loop check the
            // initial evaluation and the later one separately.
            const std::vector<float> initial = s.fitness;
            s.evaluator->evaluateRows(s.chromosomes.data(), s.floats.data(), p.populationSize,
                                      p.dimension, s.fitness.data());
            for (std::uint32_t i = 0; i < p.populationSize; ++i) {
                const float server = chromosomeFitness(p, &s.floats[i * p.dimension]);
                // Compares bits, not numbers: 0.0 and -0.0 would differ here although == calls
                // them equal.
                EXPECT_EQ(std::memcmp(&s.fitness[i], &server, sizeof server), 0) << "row " << i;
                EXPECT_EQ(std::memcmp(&initial[i], &server, sizeof server), 0) << "row " << i;
            }
        }
    }
}

TEST(TakeMigrant, ReplacesTheFirstOrElseTheSecondParentWhenStrictlyBetter) {
    const std::vector<std::uint32_t> optimum(20, 6);
    std::vector<float> decoded(20);
    decodeGenes(optimum.data(), decoded.data(), 20, params.min, params.max, params.max_int_value);
    // The value the migrant should get, worked out from its decoded genes. The cases set the
    // parents' values just above, at or below it, and smaller is better.
    const float f = rastriginFitness(decoded.data(), 20);
    const float above = f + 1.0f;
    struct Case {
        const char* name;
        float firstValue, secondValue;
        bool taken;
        bool becomesFirst, becomesSecond;
    };
    const Case cases[] = {
        {"better than both", above, above, true, true, false},
        {"equal to the first, better than the second", f, above, true, false, true},
        {"equal to both", f, f, false, false, false},
        {"better than the second only", f - 1.0f, above, true, false, true},
        {"worse than both", f - 1.0f, f - 1.0f, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh island for each case, as a migrant that is taken changes the parents.
        IslandState s = std::move(initialIsland(1).state);
        // Only the values are set, not matching genes: the choice rests on the stored values, so
        // each case can pick them freely.
        s.firstValue = c.firstValue;
        s.secondValue = c.secondValue;
        const auto oldFirst = s.firstParent, oldSecond = s.secondParent;
        std::vector<float> scratchRow(20);
        EXPECT_EQ(takeMigrant(s, optimum.data(), scratchRow.data(), params), c.taken);
        EXPECT_EQ(s.firstParent, c.becomesFirst ? optimum : oldFirst);
        EXPECT_EQ(s.secondParent, c.becomesSecond ? optimum : oldSecond);
        // Genes and value must change together; a new parent with the old value would distort
        // later comparisons.
        EXPECT_EQ(s.firstValue, c.becomesFirst ? f : c.firstValue);
        EXPECT_EQ(s.secondValue, c.becomesSecond ? f : c.secondValue);
    }
}

}  // namespace
