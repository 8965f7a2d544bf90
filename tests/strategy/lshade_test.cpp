/*
 * Checks the LSHADE minimiser at three levels: the arithmetic of a trial row, the bookkeeping of
 * single generations, and whole runs up to an evaluation budget. Rows travel as one flat array,
 * member after member, from ask through an objective and back as one value per row to tell. The
 * helpers at the top drive that cycle, and the tests read the core's state between its calls to
 * compare it with values worked out by hand. They rely on ask returning the same pending rows
 * until the next tell. Saved bytes are compared, damaged and restored by offset, so these tests
 * also fix the layout of the state format.
 */
#include "archipel/strategy/lshade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Objective = std::function<double(std::span<const double>)>;

// Gives every component the same bounds. A population of 0 means unset, and the settings then
// choose the size from the dimension.
RealSearchSetup boxSetup(std::uint32_t dimension, double lower, double upper, std::uint64_t budget,
                         std::uint64_t seed = 1, std::uint32_t population = 0) {
    RealSearchSetup setup;
    setup.domain.lower.assign(dimension, lower);
    setup.domain.upper.assign(dimension, upper);
    setup.evaluationBudget = budget;
    setup.seed = seed;
    setup.population = population;
    return setup;
}

// Splits the flat rows into consecutive slices of one member each, so value i belongs to the
// components from i * dimension up to (i + 1) * dimension. The length of rows must be a multiple
// of dimension, because the division drops any remainder.
std::vector<double> evaluate(std::span<const double> rows, std::uint32_t dimension,
                             const Objective& objective) {
    std::vector<double> values(rows.size() / dimension);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = objective(rows.subspan(i * dimension, dimension));
    return values;
}

// Copies the pending rows out of the core's own storage. The two ends come from two separate
// calls, which is valid only because a repeated ask without a tell hands back the same span
// instead of drawing a new generation.
std::vector<double> asked(Lshade& core) {
    return {core.ask().begin(), core.ask().end()};
}

// Compares representations, not numbers: 0.0 and -0.0 differ here although == calls them equal,
// and two NaNs with the same bits match although == calls them different. The size test comes
// first so that memcmp cannot read past the shorter span.
bool sameBits(std::span<const double> a, std::span<const double> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

// One generation: ask, evaluate, tell.
void step(Lshade& core, std::uint32_t dimension, const Objective& objective) {
    // The rows are copied because ask returns a view of the core's storage, and the values must
    // belong to the rows as they were asked.
    const std::vector<double> rows(core.ask().begin(), core.ask().end());
    core.tell(evaluate(rows, dimension, objective));
}

// The budget is checked between generations, never inside one, so each batch is told in full. The
// loop ends only because every accepted tell raises the evaluation count.
void runToBudget(Lshade& core, std::uint32_t dimension, std::uint64_t budget,
                 const Objective& objective) {
    while (core.evaluations() < budget) step(core, dimension, objective);
}

// The minimum is 0 at the origin, and each component can be solved independently of the others.
double sphere(std::span<const double> x) {
    double sum = 0;
    for (const double v : x) sum += v * v;
    return sum;
}

// The minimum is 0 where every component is 1. Each term ties a component to the square of the one
// before it, so the components have to move together along a curved valley.
double rosenbrock(std::span<const double> x) {
    double sum = 0;
    for (std::size_t j = 0; j + 1 < x.size(); ++j) {
        const double a = x[j + 1] - x[j] * x[j];
        const double b = 1 - x[j];
        sum += 100 * a * a + b * b;
    }
    return sum;
}

// An ellipsoid of condition 1e6 turned by rotations of 30 degrees in the
// planes of neighbouring components, so that no component can be solved
// alone.
double rotatedEllipsoid(std::span<const double> x) {
    std::vector<double> y(x.begin(), x.end());
    const double c = std::cos(M_PI / 6);
    const double s = std::sin(M_PI / 6);
    // The rotations are applied in place and in order, so the y[j + 1] written here is the input
    // of the next plane and the first components influence all later ones. Both a and b are
    // computed before either is stored, since each needs the two old values. A rotation keeps the
    // origin fixed, so the optimum stays there with value 0.
    for (std::size_t j = 0; j + 1 < y.size(); ++j) {
        const double a = c * y[j] - s * y[j + 1];
        const double b = s * y[j] + c * y[j + 1];
        y[j] = a;
        y[j + 1] = b;
    }
    double sum = 0;
    // The weights rise geometrically from 1 to 1e6: in six dimensions the exponents are 0, 1/5,
    // ... 1, which gives 1, about 15.8, and so on. At least two components are needed, as the
    // exponent divides by the size less one.
    for (std::size_t j = 0; j < y.size(); ++j) {
        sum +=
            std::pow(1e6, static_cast<double>(j) / static_cast<double>(y.size() - 1)) * y[j] * y[j];
    }
    return sum;
}

// Feeds hand-picked draws to the row builder, so the result depends on no generator. A mutant
// component is x + F (x_pbest - x) + F (x_r1 - x_r2). For trial 0 with F 0.5 the first component
// is 5 + 0.5 (6 - 5) + 0.5 (2 - 1) = 6, and the second is 5 + 0.5 (4 - 5) + 0.5 (8 - 1) = 8.
TEST(LshadeTrialRows, MutateRepairAndCrossAsDrawn) {
    // Four members and one archived row (member index 4) on [0, 10]^3.
    const std::vector<double> rows = {5, 5, 5, 6, 4, 5, 2, 8, 1, 9, 9, 9};
    const std::vector<double> archive = {1, 1, 1};
    const RealDomain domain{{0, 0, 0}, {10, 10, 10}};
    // The largest crossover word: it crosses at CR 1 and at no smaller CR used here, so with CR 0
    // or 1/2 only the component named by jrand gets through.
    const std::uint32_t none = 0xffffffffu;
    LshadeTrialPicks picks;
    picks.pbest = {1, 3, 0, 2};
    picks.r1 = {2, 0, 1, 2};
    // Indices from 4 upwards continue into the archive, so the 4 selects its first row. Only r2
    // may point there.
    picks.r2 = {4, 2, 3, 1};
    picks.jrand = {0, 0, 1, 0};
    picks.crossoverWords = {none, none, none, none, none, none,
                            none, none, none, 0,    none, 0x7fffffffu};
    const std::vector<double> f = {0.5, 1, 1, 1};
    const std::vector<double> cr = {1, 1, 0, 0.5};
    std::vector<double> trials(12);
    buildLshadeTrialRows(rows, archive, domain, f, cr, picks, trials);
    // Repairs by hand: trial 1 starts with 6 + (9 - 6) + (5 - 2) = 12, above 10, and becomes (6 +
    // 10) / 2 = 8. Trial 3 starts with 9 + (2 - 9) + (2 - 6) = -2, below 0, and becomes (9 + 0) /
    // 2 = 4.5. Trial 2 lands on 0 exactly, which is inside the closed range and stays.
    const std::vector<double> expected = {
        6,   8, 5,    // CR 1: the whole mutant, x_r2 from the archive
        8,   6, 7.5,  // above the upper bound: halfway from the parent
        2,   0, 1,    // CR 0: the one component always crossed, on the bound
        4.5, 9, 4.5,  // CR 1/2: words below 2^31 cross; below the lower bound
    };
    EXPECT_EQ(trials, expected);
}

// Rebuilds every generation's trials from the recorded draws and expects the same bits, so the
// picks, the F and CR values and the parents in the state must all be those the trials were really
// made from.
TEST(Lshade, DrawsDistinctPartnersAndBuildsItsTrialsFromItsDraws) {
    const std::uint32_t dimension = 5;
    const RealSearchSetup setup = boxSetup(dimension, -3, 3, 20000, 9, 40);
    Lshade core(setup, LshadeSettings{});
    for (int generation = 0; generation < 30; ++generation) {
        const std::vector<double> trials = asked(core);
        // The first batch is the initial population, which has no parents and no picks to rebuild
        // it from.
        if (generation > 0) {
            const LshadeState& st = core.state();
            const LshadeTrialPicks& picks = core.lastPicks();
            std::vector<double> rebuilt(trials.size());
            buildLshadeTrialRows(st.rows, st.archive, setup.domain, st.trialF, st.trialCr, picks,
                                 rebuilt);
            ASSERT_TRUE(sameBits(rebuilt, trials)) << "generation " << generation;
            // x_pbest among the best max(2, round(0.11 N)).
            std::vector<double> sorted = st.values;
            std::sort(sorted.begin(), sorted.end());
            // With 40 members this is round(4.4) = 4. The floor of 2 keeps a choice of leaders
            // once the population has shrunk.
            const std::size_t leaders = std::max<std::size_t>(2, std::lround(0.11 * st.size));
            for (std::uint32_t i = 0; i < st.size; ++i) {
                EXPECT_NE(picks.r1[i], i);
                EXPECT_NE(picks.r2[i], i);
                EXPECT_NE(picks.r2[i], picks.r1[i]);
                EXPECT_LT(picks.r1[i], st.size);
                EXPECT_LT(picks.r2[i], st.size + core.archiveSize());
                EXPECT_LT(picks.jrand[i], dimension);
                // Compares values instead of ranks, so a member tied with the last leader is
                // accepted whichever way the core orders ties.
                EXPECT_LE(st.values[picks.pbest[i]], sorted[leaders - 1]);
                EXPECT_GT(st.trialF[i], 0.0);
                EXPECT_LE(st.trialF[i], 1.0);
            }
        }
        core.tell(evaluate(trials, dimension, sphere));
    }
    // Without an archived row the range check on r2 would never have covered indices beyond the
    // population.
    EXPECT_GT(core.archiveSize(), 0u);
}

TEST(Lshade, ReachesTheOptimumOfSmallProblemsWithinTheirBudgets) {
    struct Case {
        const char* name;
        Objective objective;
        std::uint32_t dimension;
        double lower, upper;
        std::uint64_t budget;
        double error;  // the largest value allowed at the budget (every optimum is 0)
    };
    const Case cases[] = {
        {"sphere 10-D", sphere, 10, -5, 5, 12000, 1e-8},
        {"rotated ellipsoid 6-D", rotatedEllipsoid, 6, -5, 5, 12000, 1e-8},
        {"Rosenbrock 5-D", rosenbrock, 5, -5, 10, 8000, 1e-6},
    };
    for (const Case& c : cases) {
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
            // The budget given to the core is also the one the loop runs to, because the core
            // plans its population shrinkage over that budget.
            Lshade core(boxSetup(c.dimension, c.lower, c.upper, c.budget, seed), LshadeSettings{});
            runToBudget(core, c.dimension, c.budget, c.objective);
            EXPECT_LT(core.bestValue(), c.error) << c.name << ", seed " << seed;
            // Exact equality is intended: the best row must be the very row that produced the best
            // value, so evaluating it again gives the same double.
            EXPECT_EQ(core.bestValue(), c.objective(core.bestRow())) << c.name;
        }
    }
}

TEST(Lshade, AsksOnlyForRowsInsideTheDomainWhenTheOptimumLiesOutside) {
    struct Case {
        const char* name;
        std::vector<double> lower, upper;
        double centre;  // the optimum's every component, outside the box
    };
    const Case cases[] = {
        {"centre above", {-1, -1, -1}, {1, 1, 1}, 50},
        {"centre below, narrow box", {1e-3, 1e-3}, {2e-3, 2e-3}, -7},
        {"uneven box, centre beyond both ends", {-10, 0, 3}, {-9, 1e3, 3.5}, 1e4},
        {"box wider than the largest double", {-1e308, -1e308}, {1e308, 1e308}, -1e308},
    };
    for (const Case& c : cases) {
        RealSearchSetup setup;
        setup.domain = {c.lower, c.upper};
        setup.evaluationBudget = 3000;
        setup.seed = 5;
        const std::uint32_t dimension = setup.domain.dimension();
        Lshade core(setup, LshadeSettings{});
        // The distance to the centre, in halves so that the widest box
        // cannot overflow it.
        const Objective distance = [&](std::span<const double> x) {
            double sum = 0;
            for (const double v : x) sum += std::fabs(0.5 * v - 0.5 * c.centre);
            return sum;
        };
        std::uint64_t outside = 0;
        while (core.evaluations() < setup.evaluationBudget) {
            // This view is read in full before step is called, since the tell inside step may
            // replace the rows. The ask inside step returns these same rows, so what is checked
            // here is what gets evaluated.
            const std::span<const double> rows = core.ask();
            for (std::size_t k = 0; k < rows.size(); ++k) {
                const std::size_t j = k % dimension;
                // Written as a negated range test so that a NaN, for which both comparisons are
                // false, counts as outside.
                if (!(c.lower[j] <= rows[k] && rows[k] <= c.upper[j])) ++outside;
            }
            step(core, dimension, distance);
        }
        EXPECT_EQ(outside, 0u) << c.name;
        // The repair approaches the violated bound: the best row ends near
        // the corner nearest the centre.
        for (std::uint32_t j = 0; j < dimension; ++j) {
            // A centre above the upper bound pulls towards that bound, any other centre towards
            // the lower one. In the last case the centre equals the lower bound, so the expected
            // corner is the optimum itself.
            const double corner = c.centre > c.upper[j] ? c.upper[j] : c.lower[j];
            // Each bound is halved before subtracting: for the widest box the plain difference
            // 2e308 would be infinite, and so would the tolerance, while the halves give 1e308.
            const double halfWidth = 0.5 * c.upper[j] - 0.5 * c.lower[j];
            EXPECT_NEAR(core.bestRow()[j], corner, 1e-6 * halfWidth) << c.name;
        }
    }
}

// Follows the size from 60 members at the start down to the final size at the budget, and checks
// that it never grows on the way.
TEST(Lshade, ShrinksThePopulationLinearlyToTheFinalSizeAtTheBudget) {
    const std::uint32_t dimension = 4;
    const std::uint64_t budget = 4000;
    const LshadeSettings settings;
    Lshade core(boxSetup(dimension, -3, 3, budget, 2, 60), settings);
    EXPECT_EQ(core.ask().size(), 60u * dimension);
    std::uint32_t previous = 60;
    bool sawHalfway = false;
    while (core.evaluations() < budget) {
        if (core.evaluations() > 0) {
            EXPECT_EQ(core.ask().size(), std::size_t{core.populationSize()} * dimension);
        }
        step(core, dimension, sphere);
        EXPECT_LE(core.populationSize(), previous);
        // The archive's capacity follows the current population, so archived rows have to be
        // dropped as the population shrinks.
        EXPECT_LE(core.archiveSize(), std::round(settings.archiveRate * core.populationSize()));
        previous = core.populationSize();
        if (!sawHalfway && core.evaluations() >= budget / 2) {
            sawHalfway = true;
            // Halfway through the budget a straight line from 60 to 4 stands at 32. The margin of
            // 2 allows for rounding and for the check falling up to one generation after the
            // midpoint.
            EXPECT_NEAR(core.populationSize(), (60.0 + 4) / 2, 2);
        }
    }
    EXPECT_EQ(core.populationSize(), settings.finalPopulation);
    // Past the budget the population stays at its final size.
    step(core, dimension, sphere);
    EXPECT_EQ(core.ask().size(), settings.finalPopulation * dimension);
}

TEST(Lshade, StartsFromEighteenMembersPerComponentUnlessToldAndNeverBelowTheFinalSize) {
    const LshadeSettings settings;
    // 18 * 7 = 126 when no size is requested. A requested 20 is used as it is, and a requested 2
    // is raised to the final size of 4.
    EXPECT_EQ(lshadeInitialPopulation(boxSetup(7, 0, 1, 100), settings), 126u);
    EXPECT_EQ(lshadeInitialPopulation(boxSetup(7, 0, 1, 100, 1, 20), settings), 20u);
    EXPECT_EQ(lshadeInitialPopulation(boxSetup(7, 0, 1, 100, 1, 2), settings), 4u);
}

TEST(Lshade, MovesTheNextMemorySlotToTheGainWeightedLehmerMeansOfTheSuccesses) {
    const std::uint32_t dimension = 2;
    // The huge budget keeps all six members through both tells, so indices 0 to 5 mean the same
    // rows before and after.
    Lshade core(boxSetup(dimension, -1, 1, 1'000'000, 3, 6), LshadeSettings{});
    const std::vector<double> parents(core.ask().begin(), core.ask().end());
    // Equal parent values make the gains of the next batch plain differences from 100.
    core.tell(std::vector<double>(6, 100.0));
    const std::vector<double> trials(core.ask().begin(), core.ask().end());
    const LshadeState& st = core.state();
    // Copies are needed because st refers to the live state, which the next tell updates; the
    // means must use the factors these trials were built with.
    const std::vector<double> f = st.trialF;
    const std::vector<double> cr = st.trialCr;
    // Trials 0 and 1 gain 10 and 30, trial 2 ties its parent, the rest lose.
    core.tell(std::vector<double>{90, 70, 100, 101, 101, 101});

    // The gains 10 and 30 out of a total of 40. The Lehmer mean divides the weighted sum of
    // squares by the weighted sum, which leans towards larger values. The tie gains nothing and
    // must not enter either sum.
    const double w0 = 0.25, w1 = 0.75;
    const double meanF = (w0 * f[0] * f[0] + w1 * f[1] * f[1]) / (w0 * f[0] + w1 * f[1]);
    const double meanCr = (w0 * cr[0] * cr[0] + w1 * cr[1] * cr[1]) / (w0 * cr[0] + w1 * cr[1]);
    EXPECT_DOUBLE_EQ(st.memoryF[0], meanF);
    EXPECT_DOUBLE_EQ(st.memoryCr[0], meanCr);
    EXPECT_EQ(st.memoryIndex, 1u);
    // One generation writes one slot only, so the other five still hold the initial 0.5.
    for (std::uint32_t slot = 1; slot < 6; ++slot) {
        EXPECT_EQ(st.memoryF[slot], 0.5);
        EXPECT_EQ(st.memoryCr[slot], 0.5);
    }
    // The two beaten parents went to the archive; ties and better trials
    // took their parents' places, worse ones did not.
    const auto row = [&](const std::vector<double>& rows, std::size_t i) {
        return std::span(rows).subspan(i * dimension, dimension);
    };
    ASSERT_EQ(core.archiveSize(), 2u);
    EXPECT_TRUE(sameBits(row(st.archive, 0), row(parents, 0)));
    EXPECT_TRUE(sameBits(row(st.archive, 1), row(parents, 1)));
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(sameBits(row(st.rows, i), row(i < 3 ? trials : parents, i))) << i;
    }
    EXPECT_EQ(st.values, (std::vector<double>{90, 70, 100, 100, 100, 100}));
}

// A slot of -1 marks CR as settled: trials then draw CR 0 and differ from their parents only in
// the jrand component. Successes with CR 0 must leave the mark in place, which the last line
// checks after five generations.
TEST(Lshade, ATerminalCrMemoryCrossesOneComponentOnly) {
    const std::uint32_t dimension = 6;
    const RealSearchSetup setup = boxSetup(dimension, -1, 1, 1'000'000, 7, 10);
    Lshade core(setup, LshadeSettings{});
    // One full generation first, so that the saved state holds evaluated parents for the trials to
    // be compared with.
    step(core, dimension, sphere);
    std::vector<std::uint8_t> bytes = core.saveState();
    // Every CR slot terminal (-1), after the header, the generator, the
    // evaluations, the slot index and the F slots.
    const std::size_t crOffset = 16 + 32 + 8 + 4 + 6 * 8;
    const double terminal = -1.0;
    for (std::size_t slot = 0; slot < 6; ++slot)
        std::memcpy(&bytes[crOffset + 8 * slot], &terminal, sizeof terminal);
    ASSERT_TRUE(core.restoreState(bytes));
    for (int generation = 0; generation < 5; ++generation) {
        const std::vector<double> trials(core.ask().begin(), core.ask().end());
        const LshadeState& st = core.state();
        for (std::size_t i = 0; i < st.size; ++i) {
            EXPECT_EQ(st.trialCr[i], 0.0);
            int changed = 0;
            for (std::size_t j = 0; j < dimension; ++j)
                changed += trials[i * dimension + j] != st.rows[i * dimension + j];
            EXPECT_EQ(changed, 1) << "trial " << i;
        }
        core.tell(evaluate(trials, dimension, sphere));
    }
    for (const double slot : core.state().memoryCr) EXPECT_EQ(slot, terminal);
}

TEST(Lshade, ARestoredCoreContinuesBitForBit) {
    // Saved after a tell and saved between an ask and its tell; the
    // restored core has another seed, so only the state can make it agree.
    for (const bool betweenAskAndTell : {false, true}) {
        const std::uint32_t dimension = 5;
        const RealSearchSetup setup = boxSetup(dimension, -5, 10, 3000, 11);
        Lshade original(setup, LshadeSettings{});
        for (int g = 0; g < 8; ++g) step(original, dimension, rosenbrock);
        // Leaves a batch pending. The saved state must carry those trials, or the restored core
        // would draw others from the advanced generator.
        if (betweenAskAndTell) original.ask();
        RealSearchSetup otherSeed = setup;
        otherSeed.seed = 99;
        Lshade restored(otherSeed, LshadeSettings{});
        ASSERT_TRUE(restored.restoreState(original.saveState()));
        EXPECT_EQ(restored.saveState(), original.saveState());
        while (original.evaluations() < setup.evaluationBudget) {
            const std::vector<double> rows = asked(original);
            ASSERT_TRUE(sameBits(rows, asked(restored))) << "at " << original.evaluations();
            const std::vector<double> values = evaluate(rows, dimension, rosenbrock);
            // The return value, whether the batch improved the best, must agree as well as the
            // rows.
            EXPECT_EQ(original.tell(values), restored.tell(values));
        }
        EXPECT_TRUE(sameBits(original.bestRow(), restored.bestRow()));
        EXPECT_EQ(original.bestValue(), restored.bestValue());
        EXPECT_EQ(original.populationSize(), restored.populationSize());
    }
}

// Damages one property of a valid state at a time and expects both a refusal and an untouched
// target, so restoring must check everything before it changes anything.
TEST(Lshade, RefusesStateBytesThatCannotBeItsOwnAndChangesNothing) {
    const std::uint32_t dimension = 3;
    const RealSearchSetup setup = boxSetup(dimension, -2, 2, 2000, 4, 12);
    Lshade source(setup, LshadeSettings{});
    for (int g = 0; g < 6; ++g) step(source, dimension, sphere);
    const std::vector<std::uint8_t> good = source.saveState();

    // The header's fields come first (magic, version, dimension, memory
    // size, then the generator's four words): offsets into it.
    const std::size_t firstRowOffset = 16 + 32 + 8 + 4 + 2 * 6 * 8 + 4;
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"one byte more", [](auto& b) { b.push_back(0); }},
        {"wrong magic", [](auto& b) { b[0] ^= 1; }},
        {"another version", [](auto& b) { b[4] ^= 1; }},
        {"another dimension", [](auto& b) { b[8] = 4; }},
        {"another memory size", [](auto& b) { b[12] = 5; }},
        {"generator all zero", [](auto& b) { std::fill(b.begin() + 16, b.begin() + 48, 0); }},
        {"a row outside the domain",
         [&](auto& b) {
             const double far = 3.0;
             std::memcpy(&b[firstRowOffset], &far, sizeof far);
         }},
        {"a NaN in a row",
         [&](auto& b) {
             const double nan = std::numeric_limits<double>::quiet_NaN();
             std::memcpy(&b[firstRowOffset + 8], &nan, sizeof nan);
         }},
        {"a population larger than the bytes", [&](auto& b) { b[firstRowOffset - 1] = 0x7f; }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        c.damage(bytes);
        // The target has run one generation where the source ran six, so any part of the source's
        // state copied before the refusal would show in the comparison.
        Lshade target(setup, LshadeSettings{});
        step(target, dimension, sphere);
        const std::vector<std::uint8_t> before = target.saveState();
        EXPECT_FALSE(target.restoreState(bytes)) << c.name;
        EXPECT_EQ(target.saveState(), before) << c.name;
    }
    // Every shorter prefix is refused.
    Lshade target(setup, LshadeSettings{});
    for (std::size_t length = 0; length < good.size(); ++length) {
        ASSERT_FALSE(target.restoreState(std::span(good).first(length))) << length;
    }
    // A core of other settings refuses the bytes too.
    LshadeSettings otherMemory;
    otherMemory.memorySize = 5;
    Lshade other(setup, otherMemory);
    EXPECT_FALSE(other.restoreState(good));
    // The same target accepts the undamaged bytes, which shows that the refusals came from the
    // bytes and not from the target.
    EXPECT_TRUE(target.restoreState(good));
}

TEST(Lshade, CountsNaNWorseThanEveryNumber) {
    const std::uint32_t dimension = 4;
    // NaN wherever the first component is negative; the optimum (1, 0, 0, 0)
    // lies in the part with numbers.
    const Objective partial = [](std::span<const double> x) {
        if (x[0] < 0) return std::numeric_limits<double>::quiet_NaN();
        double sum = (x[0] - 1) * (x[0] - 1);
        for (std::size_t j = 1; j < x.size(); ++j) sum += x[j] * x[j];
        return sum;
    };
    const RealSearchSetup setup = boxSetup(dimension, -5, 5, 8000, 3);
    Lshade core(setup, LshadeSettings{});
    runToBudget(core, dimension, setup.evaluationBudget, partial);
    // The comparison is false for NaN, so this also rules out a NaN best value.
    EXPECT_LT(core.bestValue(), 1e-8);
    EXPECT_GE(core.bestRow()[0], 0.0);
    // The parameter memories stay in range: the state reads back.
    Lshade copy(setup, LshadeSettings{});
    // A gain over a NaN parent is itself NaN and, used as a weight, would turn a whole memory mean
    // into NaN. Restoring checks the ranges, so it would expose that.
    EXPECT_TRUE(copy.restoreState(core.saveState()));

    // A first batch of NaN only: no best value yet, and the first number
    // improves on it.
    Lshade blind(setup, LshadeSettings{});
    const std::size_t rows = blind.ask().size() / dimension;
    EXPECT_FALSE(blind.tell(std::vector<double>(rows, std::nan(""))));
    EXPECT_TRUE(std::isnan(blind.bestValue()));
    EXPECT_TRUE(std::isnan(blind.meanValue()));
    EXPECT_EQ(blind.bestRow().size(), dimension);
    // The batch size is read again because the population may have shrunk after the first tell.
    std::vector<double> values(blind.ask().size() / dimension, std::nan(""));
    values[2] = 7;
    values[3] = 9;
    EXPECT_TRUE(blind.tell(values));
    EXPECT_EQ(blind.bestValue(), 7);
    // The mean covers only the members with numbers, (7 + 9) / 2, although most of the population
    // is still NaN.
    EXPECT_EQ(blind.meanValue(), 8);
}

TEST(Lshade, TakesAnImmigrantInPlaceOfItsWorstMemberOnlyWhenBetter) {
    const std::uint32_t dimension = 2;
    const RealSearchSetup setup = boxSetup(dimension, -1, 1, 1000, 8, 5);
    Lshade core(setup, LshadeSettings{});
    // Offered before the first values: nothing to compare with.
    EXPECT_FALSE(core.offerImmigrant(std::vector<double>{0, 0}, 0));
    const std::vector<double> values = {5, 3, 9, 4, 6};
    // Accepted without a preceding ask, as the initial batch is pending from construction.
    core.tell(values);
    const std::vector<double> row = {0.25, -0.5};
    EXPECT_FALSE(core.offerImmigrant(row, 9)) << "no better than the worst";
    // The value 1 would beat the worst member, so this refusal and the next can only come from the
    // row.
    EXPECT_FALSE(core.offerImmigrant(std::vector<double>{2, 0}, 1)) << "outside the domain";
    EXPECT_FALSE(core.offerImmigrant(std::vector<double>{0}, 1)) << "short row";
    // Replaces the 9 and leaves 5, 3, 8, 4, 6. The next accepted offer, with value 1, then
    // replaces the 8 and becomes the best.
    EXPECT_TRUE(core.offerImmigrant(row, 8));
    EXPECT_EQ(core.bestValue(), 3) << "better than the worst, not the best";
    EXPECT_TRUE(core.offerImmigrant(row, 1));
    EXPECT_EQ(core.bestValue(), 1);
    EXPECT_TRUE(sameBits(core.bestRow(), row));
    EXPECT_EQ(core.evaluations(), 5u) << "immigrants are not the island's evaluations";
    // The pending trials were built from the current members and will be compared with them, so
    // the members must not change until the tell, even for a value of 0 that would win.
    core.ask();
    EXPECT_FALSE(core.offerImmigrant(row, 0)) << "between an ask and its tell";
}

TEST(Lshade, IgnoresATellOfTheWrongLength) {
    const std::uint32_t dimension = 3;
    Lshade core(boxSetup(dimension, 0, 1, 500, 6, 8), LshadeSettings{});
    const std::vector<std::uint8_t> before = core.saveState();
    // Seven values for eight members: no value is taken, not even those that could be matched to a
    // row.
    EXPECT_FALSE(core.tell(std::vector<double>(7, 1.0)));
    EXPECT_EQ(core.saveState(), before);
}

// Each message must start with the field's name and a space, and say what is allowed. Cases change
// one setting from its default, except the one that asks for 3 members while the default final
// size is 4.
TEST(LshadeSettings, NamesTheBadField) {
    EXPECT_EQ(lshadeSettingsError(LshadeSettings{}), "");
    struct Case {
        std::function<void(LshadeSettings&)> change;
        std::uint32_t population;
        const char* field;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {[](auto& s) { s.memorySize = 0; }, 0, "memorySize"},
        {[](auto& s) { s.pbestRate = 0; }, 0, "pbestRate"},
        {[](auto& s) { s.pbestRate = 1.1; }, 0, "pbestRate"},
        {[&](auto& s) { s.archiveRate = nan; }, 0, "archiveRate"},
        {[](auto& s) { s.archiveRate = -1; }, 0, "archiveRate"},
        {[](auto& s) { s.populationPerDimension = 0; }, 0, "populationPerDimension"},
        {[](auto& s) { s.finalPopulation = 2; }, 0, "finalPopulation"},
        {[](auto&) {}, 3, "population"},
        {[](auto& s) { s.initialMemory = 0; }, 0, "initialMemory"},
        {[](auto& s) { s.fSpread = 0; }, 0, "fSpread"},
        {[](auto& s) { s.crSpread = -0.1; }, 0, "crSpread"},
        {[](auto& s) { s.crSpread = std::numeric_limits<double>::infinity(); }, 0, "crSpread"},
    };
    for (const Case& c : cases) {
        LshadeSettings settings;
        c.change(settings);
        const std::string error = lshadeSettingsError(settings, c.population);
        // A search anchored at position 0 returns 0 only if the text starts with the field name.
        // The space after it keeps population from matching populationPerDimension.
        EXPECT_EQ(error.rfind(std::string(c.field) + " ", 0), 0u) << c.field << ": " << error;
        EXPECT_NE(error.find("allowed"), std::string::npos) << error;
        // Fixed six-digit formatting would print 1.1 as 1.100000, which this rejects.
        EXPECT_EQ(error.find("00000"), std::string::npos) << "the value as written: " << error;
    }
    // Edges that are allowed: no archive, the least final size, CR fixed.
    LshadeSettings edges;
    edges.archiveRate = 0;
    edges.finalPopulation = 3;
    edges.crSpread = 0;
    // A population equal to the final size is accepted: 3 passes here, while the same 3 fails
    // above against a final size of 4.
    EXPECT_EQ(lshadeSettingsError(edges, 3), "");
}

}  // namespace
