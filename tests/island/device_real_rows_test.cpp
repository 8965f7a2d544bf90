// A real-valued strategy's rows on the real OpenCL driver: L-SHADE with its
// trials built on the device and evaluated there by an OpenCL C objective's
// double entry runs side by side with the host core from the same seed, and
// the two agree bit for bit, trials and values, generation after generation
// and after a restore; the built-in problems give the host's values within stated
// rounding; a file without the double entry is refused at open.
#include "archipel/island/device_real_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "archipel/strategy/lshade.h"

namespace {

const std::string weightedSquaresFile = ARCHIPEL_TEST_FITNESS_DIR "/weighted_squares_f64.cl";

// The host's formula of weighted_squares_f64.cl.
void weightedSquares(std::span<const double> rows, std::uint32_t dimension,
                     std::span<double> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        double sum = 0.0;
        for (std::uint32_t j = 0; j < dimension; ++j) {
            const double d = rows[i * dimension + j] - 1.0 / 3.0;
            sum += static_cast<double>(j + 1) * d * d;
        }
        values[i] = sum;
    }
}

RealSearchSetup smallSetup() {
    RealSearchSetup setup;
    // An odd dimension (the crossover words come two at a time) and a
    // narrow domain beside the optimum, so that mutants leave it and are
    // repaired on both sides.
    setup.domain.lower = {-2.0, 0.5, -1.0, -3.0, 0.4};
    setup.domain.upper = {3.0, 1.0, 0.25, 3.0, 2.0};
    setup.seed = 17;
    setup.population = 24;
    // A budget far off, so that the population keeps its size and a restored
    // generation's trials are as many as the ones the device built last.
    setup.evaluationBudget = 24 * 100000;
    return setup;
}

bool sameBits(std::span<const double> a, std::span<const double> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

TEST(DeviceRealRows, TrialsAndValuesAreTheHostsGenerationAfterGeneration) {
    const RealSearchSetup setup = smallSetup();
    const std::uint32_t dimension = setup.domain.dimension();
    DeviceRealRows device;
    testing::internal::CaptureStderr();
    const bool opened = device.open(1, nullptr, setup.domain, {weightedSquaresFile}, "the test");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << err;

    Lshade host(setup, LshadeSettings{});
    Lshade onDevice(setup, LshadeSettings{});
    onDevice.buildTrialsWith(
        [&device](auto rows, auto archive, auto f, auto cr, const auto& picks, auto trials) {
            device.buildTrials(rows, archive, f, cr, picks, trials);
        });
    std::vector<double> hostValues, deviceValues;
    std::vector<std::uint8_t> hostSaved, deviceSaved;
    bool archived = false;
    bool repaired = false;
    for (int generation = 0; generation < 70; ++generation) {
        SCOPED_TRACE("generation " + std::to_string(generation));
        // Both go back to generation 10's asked trials, as a resumed island
        // does: the device must evaluate those, not the trials it built last.
        if (generation == 30) {
            ASSERT_TRUE(host.restoreState(hostSaved));
            ASSERT_TRUE(onDevice.restoreState(deviceSaved));
        }
        const std::span<const double> hostTrials = host.ask();
        const std::span<const double> deviceTrials = onDevice.ask();
        if (generation == 10) {
            hostSaved = host.saveState();
            deviceSaved = onDevice.saveState();
        }
        ASSERT_TRUE(sameBits(hostTrials, deviceTrials));
        hostValues.resize(hostTrials.size() / dimension);
        deviceValues.resize(hostValues.size());
        weightedSquares(hostTrials, dimension, hostValues);
        ASSERT_EQ(device.evaluate(deviceTrials, deviceValues), "");
        ASSERT_TRUE(sameBits(hostValues, deviceValues));
        // A repaired component lies halfway between a bound and its
        // parent's component.
        const std::vector<double>& parents = host.state().rows;
        for (std::size_t k = 0; k < parents.size(); ++k) {
            const std::size_t j = k % dimension;
            const double x = parents[k];
            repaired |= x != setup.domain.lower[j] && x != setup.domain.upper[j] &&
                        (hostTrials[k] == 0.5 * setup.domain.lower[j] + 0.5 * x ||
                         hostTrials[k] == 0.5 * setup.domain.upper[j] + 0.5 * x);
        }
        host.tell(hostValues);
        onDevice.tell(deviceValues);
        archived |= host.archiveSize() > 0;
    }
    EXPECT_TRUE(archived);
    EXPECT_TRUE(repaired);
    EXPECT_EQ(host.bestValue(), onDevice.bestValue());
    EXPECT_TRUE(sameBits(host.bestRow(), onDevice.bestRow()));
    // Near the domain's best, 2/36 + 3/144 + 5/225 with three variables at
    // the bound nearest 1/3.
    EXPECT_LT(host.bestValue(), 1.05 * (2.0 / 36 + 3.0 / 144 + 5.0 / 225));
}

// Rows the host gives (not the trials just built) are uploaded first.
TEST(DeviceRealRows, EvaluatesRowsItDidNotBuild) {
    const RealSearchSetup setup = smallSetup();
    DeviceRealRows device;
    testing::internal::CaptureStderr();
    const bool opened = device.open(1, nullptr, setup.domain, {weightedSquaresFile}, "the test");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << err;
    for (const std::vector<double>& rows :
         {std::vector<double>{0, 0.5, 0, 0, 0.4, 1.0 / 3, 1, 0.25, 3, 2},
          std::vector<double>{1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 3}}) {
        std::vector<double> expected(rows.size() / 5), values(rows.size() / 5);
        weightedSquares(rows, 5, expected);
        ASSERT_EQ(device.evaluate(rows, values), "");
        EXPECT_TRUE(sameBits(values, expected));
    }
}

// The built-in problems' double formulas on the device against the host's
// problemValue: exact where the arithmetic is sums and products, within a
// few ulps of the value's scale where the device's cos, sin, exp and sqrt
// round differently from the host's libm.
TEST(DeviceRealRows, BuiltInProblemsGiveTheHostsValues) {
    constexpr std::uint32_t dimension = 7;
    constexpr std::uint32_t rows = 64;
    for (const Problem& problem : builtInProblems()) {
        SCOPED_TRACE(problem.name);
        RealDomain domain;
        domain.lower.assign(dimension, problem.min);
        domain.upper.assign(dimension, problem.max);
        DeviceRealRows device;
        testing::internal::CaptureStderr();
        const bool opened = device.open(1, nullptr, domain, {"", &problem}, "the test");
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened) << err;
        LshadeRandom random(3);
        std::vector<double> x(rows * dimension);
        for (double& v : x) v = problem.min + (problem.max - problem.min) * random.uniform();
        std::vector<double> values(rows);
        ASSERT_EQ(device.evaluate(x, values), "");
        const bool exact = problem.id == ProblemId::sphere || problem.id == ProblemId::rosenbrock;
        for (std::uint32_t r = 0; r < rows; ++r) {
            const double expected = problemValue(problem, x.data() + r * dimension, dimension);
            const double scale = std::max(1.0, std::fabs(expected));
            if (exact) {
                EXPECT_EQ(values[r], expected);
            } else {
                EXPECT_NEAR(values[r], expected, 8 * dimension * 0x1.0p-52 * scale);
            }
        }
    }
}

TEST(DeviceRealRows, RefusesAFileWithoutTheDoubleEntry) {
    const RealSearchSetup setup = smallSetup();
    struct Case {
        const char* file;
        const char* part;
    };
    for (const Case& c :
         {Case{"sphere.cl", "must define double fitness_f64"},
          Case{"does_not_compile.cl", "does not build"}, Case{"empty.cl", "empty"}}) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(ARCHIPEL_TEST_FITNESS_DIR "/") + c.file;
        DeviceRealRows device;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(device.open(1, nullptr, setup.domain, {path}, "--algorithm de"));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("rank 1: --fitness '" + path + "'"), std::string::npos) << err;
        EXPECT_NE(err.find(c.part), std::string::npos) << err;
    }
}

}  // namespace
