/*
 * These tests drive a Cmaes core through its ask and tell cycle on small analytic objectives with
 * known optima. The helpers at the top build setups, evaluate a batch row by row and check its
 * bounds. A test either steps the core a set number of generations or runs it until its evaluation
 * count reaches the budget. Batches are flat spans of rows, so each helper divides by the
 * dimension to find rows. Seeds are fixed, which lets the tests compare two cores, or one core
 * before and after a refused call, down to the bytes of their saved state.
 */
#include "archipel/strategy/cmaes.h"

#include <gtest/gtest.h>

#include <Eigen/QR>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Objective = std::function<double(std::span<const double>)>;

// Every coordinate gets the same bounds. Fields not set here, the population among them, keep
// their defaults, so a test that needs another value changes the returned setup before it builds a
// core.
RealSearchSetup setupOf(std::uint32_t dimension, double lower, double upper, std::uint64_t seed,
                        std::uint64_t budget) {
    RealSearchSetup setup;
    setup.domain.lower.assign(dimension, lower);
    setup.domain.upper.assign(dimension, upper);
    setup.seed = seed;
    setup.evaluationBudget = budget;
    return setup;
}

// The minimum is 0 at the origin, which lets tests offer the zero row with the value 0 as a true
// optimum.
double sphere(std::span<const double> x) {
    double sum = 0;
    for (const double v : x) sum += v * v;
    return sum;
}

// The minimum is 0 at the row of ones, at the end of a curved valley. The bound j + 1 < size keeps
// x[j + 1] in range and avoids an unsigned wrap on an empty row.
double rosenbrock(std::span<const double> x) {
    double sum = 0;
    for (std::size_t j = 0; j + 1 < x.size(); ++j) {
        const double a = x[j + 1] - x[j] * x[j], b = 1 - x[j];
        sum += 100 * a * a + b * b;
    }
    return sum;
}

// An ellipsoid of condition 1e6 in a fixed random rotation.
Objective rotatedEllipsoid(std::uint32_t dimension) {
    // The generator is seeded anew in each call, so the same dimension gives the same rotation
    // each time.
    std::mt19937 draws(7);
    std::normal_distribution<double> normal;
    Eigen::MatrixXd random(dimension, dimension);
    for (Eigen::Index k = 0; k < random.size(); ++k) random.data()[k] = normal(draws);
    // The Q factor of a QR decomposition is orthogonal, so it turns the axes without changing
    // lengths: the minimum stays 0 at the origin, while the long axes no longer follow the
    // coordinates.
    const Eigen::MatrixXd rotation = Eigen::HouseholderQR<Eigen::MatrixXd>(random).householderQ();
    // The matrix is captured by value because the returned objective outlives this call.
    return [rotation, dimension](std::span<const double> x) {
        const Eigen::VectorXd turned =
            rotation * Eigen::Map<const Eigen::VectorXd>(x.data(), dimension);
        double sum = 0;
        // The weights run evenly in the exponent from 1 to 1e6: in 5 dimensions they are 1, about
        // 31.6, 1000, about 31623 and 1e6. The dimension must be at least 2, since 1 would divide
        // zero by zero.
        for (std::uint32_t i = 0; i < dimension; ++i)
            sum += std::pow(1e6, i / (dimension - 1.0)) * turned[i] * turned[i];
        return sum;
    };
}

// Each value of a batch, row by row.
std::vector<double> valuesOf(std::span<const double> rows, std::uint32_t dimension,
                             const Objective& objective) {
    // The batch must hold whole rows: 21 doubles in 3 dimensions give 7 values, and a remainder
    // would be dropped by the integer division.
    std::vector<double> values(rows.size() / dimension);
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = objective(rows.subspan(k * dimension, dimension));
    return values;
}

bool insideDomain(std::span<const double> rows, const RealDomain& domain) {
    const std::uint32_t d = domain.dimension();
    // Both bounds belong to the domain. The test is written as a negation so that a NaN
    // coordinate, for which both comparisons are false, counts as outside.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!(rows[i] >= domain.lower[i % d] && rows[i] <= domain.upper[i % d])) return false;
    return true;
}

// One ask-evaluate-tell cycle; false when a row left the domain.
bool step(Cmaes& core, const RealDomain& domain, const Objective& objective) {
    // The span owns nothing, so the bounds are checked and the rows evaluated before tell gives
    // the core a chance to change.
    const std::span<const double> rows = core.ask();
    const bool inside = insideDomain(rows, domain);
    core.tell(valuesOf(rows, domain.dimension(), objective));
    return inside;
}

// Runs to the end of the budget; counts the rows asked and whether all lay inside.
struct RunOutcome {
    std::uint64_t rowsAsked = 0;
    bool allInside = true;
};
RunOutcome runBudget(Cmaes& core, const RealSearchSetup& setup, const Objective& objective) {
    RunOutcome outcome;
    // The end of the loop depends on tell raising evaluations(). The rows are counted apart from
    // that, so a caller can compare the core's own count with what it really handed out.
    while (core.evaluations() < setup.evaluationBudget) {
        const std::span<const double> rows = core.ask();
        outcome.rowsAsked += rows.size() / setup.domain.dimension();
        outcome.allInside = outcome.allInside && insideDomain(rows, setup.domain);
        core.tell(valuesOf(rows, setup.domain.dimension(), objective));
    }
    return outcome;
}

TEST(CmaesTest, ReachesStatedErrorsWithinBudgetsAndRecordsTrueValues) {
    struct Case {
        const char* name;
        std::uint32_t dimension;
        double lower, upper;
        std::uint64_t budget;
        Objective objective;
        double optimum, error;
    };
    // Inside the bounds of -5 to 5 the nearest point to 7 is 5 in each coordinate, so the least
    // value in 5 dimensions is 5 * (5 - 7)^2 = 20.
    const auto shiftedSphere = [](std::span<const double> x) {
        double sum = 0;
        for (const double v : x) sum += (v - 7) * (v - 7);
        return sum;
    };
    const Case cases[] = {
        {"sphere 5-D", 5, -5, 5, 2000, sphere, 0, 1e-10},
        {"sphere 20-D", 20, -5, 5, 8000, sphere, 0, 1e-10},
        {"rotated ellipsoid 5-D", 5, -5, 5, 5000, rotatedEllipsoid(5), 0, 1e-8},
        {"rosenbrock 4-D", 4, -5, 10, 6000, rosenbrock, 0, 1e-8},
        // The optimum beyond the upper bounds: the best lies on them.
        {"sphere centred outside the domain 5-D", 5, -5, 5, 3000, shiftedSphere, 20, 1e-8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RealSearchSetup setup = setupOf(c.dimension, c.lower, c.upper, 11, c.budget);
        Cmaes core(setup, CmaesSettings{});
        const RunOutcome outcome = runBudget(core, setup, c.objective);
        EXPECT_TRUE(outcome.allInside);
        EXPECT_LT(core.bestValue() - c.optimum, c.error);
        ASSERT_EQ(core.bestRow().size(), c.dimension);
        EXPECT_TRUE(insideDomain(core.bestRow(), setup.domain));
        // Exact equality is meant: the objective is deterministic, so evaluating the recorded row
        // again must give the recorded value to the last bit. A value taken from a row before it
        // was brought into the domain would fail here.
        EXPECT_EQ(core.bestValue(), c.objective(core.bestRow()));
    }
}

TEST(CmaesTest, DefaultPopulationIsTheTutorialsUnlessOneIsAsked) {
    RealSearchSetup setup = setupOf(10, -1, 1, 1, 1000);
    EXPECT_EQ(cmaesDefaultPopulation(setup), 10u);  // 4 + floor(3 ln 10)
    // A batch is population times dimension doubles, here 10 rows of 10.
    EXPECT_EQ(Cmaes(setup, CmaesSettings{}).ask().size(), 10u * 10u);
    setup.population = 30;
    EXPECT_EQ(Cmaes(setup, CmaesSettings{}).ask().size(), 30u * 10u);
}

TEST(CmaesTest, TellTakesOnlyTheValuesOfTheBatchAsked) {
    const RealSearchSetup setup = setupOf(3, -1, 1, 2, 1000);
    Cmaes core(setup, CmaesSettings{});
    const std::vector<double> three = {1, 2, 3};
    EXPECT_FALSE(core.tell(three));  // nothing asked yet
    // The two iterators come from separate calls, so this line already needs a repeated ask to
    // return the same view. Copies are kept because the comparison below has to outlast the span.
    const std::vector<double> first(core.ask().begin(), core.ask().end());
    const std::vector<double> again(core.ask().begin(), core.ask().end());
    EXPECT_EQ(first, again);
    const std::vector<std::uint8_t> asked = core.saveState();
    EXPECT_FALSE(core.tell(three));  // the batch has 7 rows
    // A refused tell must leave no trace, and the pending batch must survive it, since the right
    // values for that same batch are accepted next.
    EXPECT_EQ(core.saveState(), asked);
    EXPECT_EQ(core.evaluations(), 0u);
    // In 3 dimensions the default population is 4 + floor(3 ln 3) = 7, so this one batch brings
    // the count from 0 to 7.
    EXPECT_TRUE(core.tell(valuesOf(first, 3, sphere)));
    EXPECT_EQ(core.evaluations(), 7u);
}

// A flat objective stops every run by TolFun at once: restarts follow each
// other and show each scheme's populations and steps.
TEST(CmaesTest, RestartsFollowTheirSchemeWithinTheBudget) {
    struct Case {
        CmaesRestarts restarts;
        bool populationGrows;
        bool smallStepsToo;
    };
    const Case cases[] = {
        {CmaesRestarts::ipop, true, false},
        {CmaesRestarts::bipop, true, true},
        {CmaesRestarts::none, false, false},
    };
    const auto flat = [](std::span<const double>) { return 1.0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(cmaesRestartsName(c.restarts));
        // Not a multiple of any population: the last batch is cut to fit.
        const RealSearchSetup setup = setupOf(4, -1, 1, 5, 20011);
        CmaesSettings settings;
        settings.restarts = c.restarts;
        Cmaes core(setup, settings);
        const std::uint32_t first = core.population();
        std::uint32_t largest = first;
        bool smallStep = false;
        std::uint64_t rowsAsked = 0;
        while (core.evaluations() < setup.evaluationBudget) {
            // The count is read before the cycle because a restart happens within it. Comparing
            // afterwards picks out the generations that ended in a restart, when population and
            // step size are still those the new run starts with.
            const std::uint32_t restartsBefore = core.restarts();
            const std::span<const double> rows = core.ask();
            rowsAsked += rows.size() / 4;
            core.tell(valuesOf(rows, 4, flat));
            if (core.restarts() == restartsBefore) continue;
            largest = std::max(largest, core.population());
            // A start below the initial step is the mark of a small-step run, which only the bipop
            // case expects.
            smallStep = smallStep || core.stepSize() < settings.initialStep;
            // A new population may take at most a tenth of the evaluations left, so that its run
            // has room for about ten generations, but it need not fall below the first one. With
            // 4000 left the limit is 400; with 50 left it is the first population of 8, not 5.
            EXPECT_LE(
                core.population(),
                std::max<std::uint64_t>(first, (setup.evaluationBudget - core.evaluations()) / 10));
        }
        // This holds for the none scheme too: its runs also start again, but with the population
        // and step unchanged.
        EXPECT_GT(core.restarts(), 3u);
        EXPECT_EQ(rowsAsked, setup.evaluationBudget);
        EXPECT_EQ(largest > first, c.populationGrows);
        EXPECT_EQ(smallStep, c.smallStepsToo);
    }
}

// Rastrigin restarts within the budget, so the continuation crosses restarts.
double rastrigin(std::span<const double> x) {
    // The minimum is 0 at the origin, where the cosine terms cancel the leading 10 per coordinate.
    // Local minima near the other integer points trap runs.
    double sum = 10.0 * static_cast<double>(x.size());
    for (const double v : x) sum += v * v - 10 * std::cos(2 * M_PI * v);
    return sum;
}

TEST(CmaesTest, RestoredStateContinuesBitForBit) {
    struct Case {
        const char* name;
        bool saveBetweenAskAndTell;
        bool withImmigrant;
    };
    const Case cases[] = {
        {"saved after a tell", false, false},
        {"saved after an ask", true, false},
        {"saved with an immigrant held", false, true},
    };
    const RealSearchSetup setup = setupOf(3, -5.12, 5.12, 21, 6000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cmaes original(setup, CmaesSettings{});
        for (int g = 0; g < 150; ++g) step(original, setup.domain, rastrigin);
        if (c.withImmigrant) {
            const std::vector<double> row = {0.0, 0.0, 0.0};
            // The row is the true optimum with its true value, so the offer is accepted and the
            // core holds it when the state is saved.
            ASSERT_TRUE(original.offerImmigrant(row, 0.0));
        }
        // This leaves a batch asked but not told. The state has to carry it, or the resumed core
        // would draw a different one at its next ask.
        if (c.saveBetweenAskAndTell) original.ask();
        const std::vector<std::uint8_t> state = original.saveState();

        // The other seed makes sure that any agreement comes from the restored state and not from
        // the two cores having been built alike.
        Cmaes resumed(setupOf(3, -5.12, 5.12, 999, 6000), CmaesSettings{});
        ASSERT_TRUE(resumed.restoreState(state));
        EXPECT_EQ(resumed.saveState(), state);
        for (int g = 0; g < 400; ++g) {
            const std::span<const double> a = original.ask();
            const std::span<const double> b = resumed.ask();
            ASSERT_EQ(a.size(), b.size());
            // Comparing bytes is stricter than comparing doubles: it also tells 0.0 from -0.0.
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size_bytes()), 0) << "generation " << g;
            const std::vector<double> values = valuesOf(a, 3, rastrigin);
            EXPECT_EQ(original.tell(values), resumed.tell(values));
        }
        // Without a restart the comparison would not cover the state that a restart changes.
        EXPECT_GT(original.restarts(), 0u);
        EXPECT_EQ(original.saveState(), resumed.saveState());
    }
}

TEST(CmaesTest, RefusesStateThatIsNotItsOwnAndStaysAsItWas) {
    const RealSearchSetup setup = setupOf(2, -1, 1, 3, 1000);
    Cmaes source(setup, CmaesSettings{});
    // The source is taken 20 generations on and the target only one, so their states differ and
    // even a partly applied restore would show in the last check.
    for (int g = 0; g < 20; ++g) step(source, setup.domain, sphere);
    const std::vector<std::uint8_t> state = source.saveState();

    Cmaes target(setup, CmaesSettings{});
    step(target, setup.domain, sphere);
    const std::vector<std::uint8_t> before = target.saveState();
    for (std::size_t at = 0; at < state.size(); ++at) {
        std::vector<std::uint8_t> damaged = state;
        // One flipped bit in each byte in turn must be noticed, so no byte of the state may go
        // unchecked, whether it holds a header, a number or a check value.
        damaged[at] ^= 0x10;
        ASSERT_FALSE(target.restoreState(damaged)) << "byte " << at;
    }
    const std::vector<std::uint8_t> empty;
    const std::vector<std::uint8_t> cut(state.begin(), state.end() - 9);
    EXPECT_FALSE(target.restoreState(empty));
    EXPECT_FALSE(target.restoreState(cut));
    // This state is undamaged and is refused only for its dimension.
    Cmaes otherDimension(setupOf(3, -1, 1, 3, 1000), CmaesSettings{});
    EXPECT_FALSE(target.restoreState(otherDimension.saveState()));
    // One comparison after all the refusals is enough, since a change left by any of them would
    // still show here.
    EXPECT_EQ(target.saveState(), before);
}

TEST(CmaesTest, NanValuesRankBelowEveryNumber) {
    const RealSearchSetup setup = setupOf(4, -5, 5, 8, 3000);
    // Undefined for x0 > 0; the optimum is at x = (-1, 0, 0, 0).
    const auto halfDefined = [](std::span<const double> x) {
        if (x[0] > 0) return std::numeric_limits<double>::quiet_NaN();
        double sum = (x[0] + 1) * (x[0] + 1);
        for (std::size_t j = 1; j < x.size(); ++j) sum += x[j] * x[j];
        return sum;
    };
    Cmaes core(setup, CmaesSettings{});
    // A batch of NaNs only: nothing to learn, nothing best yet.
    const std::span<const double> first = core.ask();
    const std::vector<double> nans(first.size() / 4, std::numeric_limits<double>::quiet_NaN());
    // The refusal must not block the core: the run below goes on from here to the end of the
    // budget and still has to find the optimum.
    EXPECT_FALSE(core.tell(nans));
    EXPECT_TRUE(std::isnan(core.bestValue()));
    EXPECT_TRUE(std::isnan(core.meanValue()));

    EXPECT_TRUE(runBudget(core, setup, halfDefined).allInside);
    EXPECT_LT(core.bestValue(), 1e-8);
    // NaN equals nothing, itself included, so this also shows that the best row lies in the half
    // where the objective is defined.
    EXPECT_EQ(core.bestValue(), halfDefined(core.bestRow()));
    EXPECT_FALSE(std::isnan(core.meanValue()));
}

// The mean of a batch's values some generations on, with or without the
// optimum offered after every tell.
double meanAfter(bool offerOptimum, int generations, double& stepSize) {
    // Setup and seed are the same with and without offers, so the offers alone make the
    // difference. The budget is far above the 40 generations of 10 rows that the caller asks for,
    // so no batch is cut short.
    const RealSearchSetup setup = setupOf(10, -5, 5, 4, 100000);
    Cmaes core(setup, CmaesSettings{});
    const std::vector<double> optimum(10, 0.0);
    for (int g = 0; g < generations; ++g) {
        step(core, setup.domain, sphere);
        if (offerOptimum) {
            // The offer must be taken every time, also once the best value is already 0 and the
            // row no longer improves on it.
            EXPECT_TRUE(core.offerImmigrant(optimum, 0.0));
        }
    }
    stepSize = core.stepSize();
    return core.meanValue();
}

TEST(CmaesTest, InjectedBetterImmigrantsDrawTheSearchWithoutBreakingItsStep) {
    double plainStep = 0, injectedStep = 0;
    const double plain = meanAfter(false, 40, plainStep);
    const double injected = meanAfter(true, 40, injectedStep);
    EXPECT_LT(injected, plain / 100);
    EXPECT_TRUE(std::isfinite(injectedStep));
    EXPECT_LT(injectedStep, plainStep);

    // A far row claiming a better value, offered again and again: its step
    // is clipped, so the step size grows by a bounded factor, not by e a
    // generation.
    {
        const RealSearchSetup setup = setupOf(10, -5, 5, 4, 100000);
        Cmaes core(setup, CmaesSettings{});
        for (int g = 0; g < 40; ++g) step(core, setup.domain, sphere);
        const double before = core.stepSize();
        const std::vector<double> corner(10, 5.0);
        for (int g = 0; g < 10; ++g) {
            // The claim is false, since the sphere is never below 0 and is 250 at this corner. The
            // core has to take the caller's value as given, so its protection lies in limiting the
            // step.
            EXPECT_TRUE(core.offerImmigrant(corner, -1.0));
            step(core, setup.domain, sphere);
        }
        // Growth by e in each of the ten generations would be a factor of about 22000, far beyond
        // the 10 allowed here.
        EXPECT_LT(core.stepSize(), 10 * before);
    }

    const RealSearchSetup setup = setupOf(2, -1, 1, 4, 1000);
    Cmaes core(setup, CmaesSettings{});
    for (int g = 0; g < 5; ++g) step(core, setup.domain, sphere);
    const double best = core.bestValue();
    struct Offer {
        const char* name;
        std::vector<double> row;
        double value;
        bool taken;
    };
    // The order matters: the refused offers come first, so the best value can change only through
    // the last. On this domain the sphere is at most 2, which puts 1e9 above any median.
    const Offer offers[] = {
        {"outside the domain", {1.5, 0}, 0, false},
        {"of another dimension", {0, 0, 0}, 0, false},
        {"without a value", {0, 0}, std::numeric_limits<double>::quiet_NaN(), false},
        {"worse than the batch's median", {1, 1}, 1e9, false},
        {"better than the best", {0, 0}, 0, true},
    };
    for (const Offer& offer : offers) {
        SCOPED_TRACE(offer.name);
        EXPECT_EQ(core.offerImmigrant(offer.row, offer.value), offer.taken);
    }
    // An accepted offer counts as the best at once, without waiting for another ask and tell.
    EXPECT_LT(core.bestValue(), best);
    EXPECT_EQ(core.bestValue(), 0.0);
}

TEST(CmaesTest, SettingsErrorsNameTheField) {
    struct Case {
        const char* field;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(CmaesSettings&);
    };
    // Each entry spoils one field of otherwise default settings, so the message can only be about
    // that field. The initial step is tried on both sides of its range, and the cast makes a
    // restart scheme that has no name.
    const Case cases[] = {
        {"initialStep", [](CmaesSettings& s) { s.initialStep = 0; }},
        {"initialStep", [](CmaesSettings& s) { s.initialStep = 1.5; }},
        {"restarts", [](CmaesSettings& s) { s.restarts = static_cast<CmaesRestarts>(7); }},
        {"populationFactor", [](CmaesSettings& s) { s.populationFactor = 1; }},
        {"tolFun", [](CmaesSettings& s) { s.tolFun = -1; }},
        {"tolX", [](CmaesSettings& s) { s.tolX = std::nan(""); }},
        {"maxCondition", [](CmaesSettings& s) { s.maxCondition = 1; }},
    };
    EXPECT_EQ(cmaesSettingsError(CmaesSettings{}), "");
    for (const Case& c : cases) {
        CmaesSettings settings;
        c.spoil(settings);
        EXPECT_NE(cmaesSettingsError(settings).find(c.field), std::string::npos) << c.field;
    }
    for (const CmaesRestarts restarts :
         {CmaesRestarts::ipop, CmaesRestarts::bipop, CmaesRestarts::none})
        EXPECT_EQ(cmaesRestartsNamed(cmaesRestartsName(restarts)), restarts);
    // The word contains "ipop", so a lookup that matched part of a name would be caught here.
    EXPECT_FALSE(cmaesRestartsNamed("lipop"));
}

}  // namespace
