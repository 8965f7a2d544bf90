// The example objectives a user copies (examples/objective-cpp and
// examples/objective-python): their values equal the model evaluated again
// here, at the published solution and elsewhere, and their own bounds and
// refusals are what their files say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "archipel/objective/user_objective.h"

namespace {

using ::testing::HasSubstr;

ObjectiveLoad loadExample(const char* path, std::uint32_t dimension,
                          const std::string& argument = "") {
    return loadUserObjective(path, dimension, argument, PYTHON_MODULE_FILE);
}

// Misra1a's residual sum of squares, in double, of y = b1 (1 - exp(-b2 x)).
double misra1aSquares(double b1, double b2) {
    const double xs[] = {77.6,  114.9, 141.1, 190.8, 239.9, 289.0, 332.8,
                         378.4, 434.8, 477.3, 536.8, 593.1, 689.1, 760.0};
    const double ys[] = {10.07, 14.73, 17.94, 23.93, 29.61, 35.18, 40.02,
                         44.82, 50.76, 55.05, 61.01, 66.40, 75.47, 81.78};
    double squares = 0.0;
    for (int i = 0; i < 14; ++i) {
        const double residual = ys[i] - b1 * (1.0 - std::exp(-b2 * xs[i]));
        squares += residual * residual;
    }
    return squares;
}

TEST(DataFitExample, ValuesAreTheResidualSumOfSquares) {
    const ObjectiveLoad load = loadExample(DATA_FIT_LIBRARY, 2);
    ASSERT_EQ(load.fault, "");
    const std::vector<float> x = {238.94212918f, 5.5015643181e-4f, 100.0f, 1e-3f, 400.0f, 1e-4f};
    std::vector<float> values(3);
    ASSERT_EQ(load.objective->evaluate(x, values), "");
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i], static_cast<float>(misra1aSquares(x[2 * i], x[2 * i + 1])));
    }
    // The certified residual, to the precision float parameters allow.
    EXPECT_NEAR(values[0], 0.12455138894, 2e-3);
    ASSERT_TRUE(load.objective->bounds().has_value());
    EXPECT_EQ(load.objective->bounds()->lower, (std::vector<float>{100.0f, 1e-4f}));
    EXPECT_EQ(load.objective->bounds()->upper, (std::vector<float>{400.0f, 1e-3f}));
}

TEST(DataFitExample, RefusesAnotherDimensionAndAMissingDataFile) {
    EXPECT_THAT(loadExample(DATA_FIT_LIBRARY, 3).fault,
                HasSubstr("(status 1): the model has 2 parameters (b1, b2): give --dimension 2, "
                          "not 3"));
    EXPECT_THAT(loadExample(DATA_FIT_LIBRARY, 2, "/nonexistent.csv").fault,
                HasSubstr("(status 2): cannot open the data file '/nonexistent.csv'"));
}

TEST(PredatorPreyExample, TheObservationsRatesFitAndOthersDoNot) {
    const ObjectiveLoad load = loadExample(PREDATOR_PREY_FILE, 4);
    ASSERT_EQ(load.fault, "");
    const std::vector<float> x = {1.1f, 0.4f, 0.1f, 0.4f, 1.0f, 0.5f, 0.1f, 0.4f};
    std::vector<float> values(2);
    ASSERT_EQ(load.objective->evaluate(x, values), "");
    // Only the observations' rounding to two decimals is left at their rates.
    EXPECT_LT(values[0], 1e-3f);
    EXPECT_GT(values[1], 100.0f);
    ASSERT_TRUE(load.objective->bounds().has_value());
    EXPECT_EQ(load.objective->bounds()->lower, (std::vector<float>{0.1f, 0.05f, 0.01f, 0.1f}));
    EXPECT_THAT(loadExample(PREDATOR_PREY_FILE, 3).fault, HasSubstr("give --dimension 4, not 3"));
}

}  // namespace
