// A user fitness on the real driver: the device's values against the host's
// built-in problems written the same way, NaN and infinity in selection and
// migrant intake, and the messages of a fitness file that cannot be built.
#include "archipel/island/user_fitness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/problem.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "tests/island/quiet_prepare.h"
#include "tests/support/island_alone.h"

namespace {

std::string fitnessFile(const std::string& name) {
    return std::string(ARCHIPEL_TEST_FITNESS_DIR) + "/" + name + ".cl";
}

GaParameters userFitnessParameters(const std::string& name, const Problem& domain) {
    GaParameters params = makeGaParameters();
    params.fitnessFile = fitnessFile(name);
    params.problem = domain.name;
    params.min = domain.min;
    params.max = domain.max;
    params.geneBits = 16;
    params.max_int_value = deriveMaxIntValue(params.geneBits);
    params.populationSize = 64;
    return params;
}

QuietPreparation prepare(IslandState& state, const GaParameters& params) {
    return prepareIslandQuietly(state, params, 7);
}

void release(IslandState& state) {
    if (state.breeder) tearDownIsland(state);
}

std::vector<float> decodedRow(const IslandState& state, const GaParameters& params,
                              std::uint32_t row) {
    std::vector<float> values(params.dimension);
    decodeGenes(&state.chromosomes[std::size_t{row} * params.dimension], values.data(),
                params.dimension, params.min, params.max, params.max_int_value);
    return values;
}

// Distance in representable floats; the sign bit folded so that it counts
// across zero.
std::int64_t floatSteps(float a, float b) {
    const auto ordered = [](float value) {
        const auto bits = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(value));
        return bits < 0 ? std::int64_t{INT32_MIN} - bits : bits;
    };
    return std::llabs(ordered(a) - ordered(b));
}

bool onPoCL(const ClDevice& device) {
    char name[256] = {};
    clGetPlatformInfo(device.platform, CL_PLATFORM_NAME, sizeof name - 1, name, nullptr);
    return std::string(name) == "Portable Computing Language";
}

// With the same double arithmetic and roundings PoCL's values are the host's
// bit for bit. A driver whose double cos, sin, exp or sqrt is off by a double
// ulp from the host's libm can move a float rounding of the result by one
// step, at most once per term; sums of products alone are exact everywhere.
std::int64_t allowedSteps(ProblemId id, std::uint32_t dimension, const ClDevice& device) {
    if (id == ProblemId::sphere || id == ProblemId::rosenbrock || onPoCL(device)) return 0;
    return dimension;
}

TEST(UserFitness, DeviceValuesEqualTheBuiltInProblemsOnTheHost) {
    for (const Problem& problem : builtInProblems()) {
        SCOPED_TRACE(problem.name);
        const GaParameters params = userFitnessParameters(problem.name, problem);
        IslandState state;
        const QuietPreparation prepared = prepare(state, params);
        ASSERT_TRUE(prepared.ok) << prepared.err;
        // The initial population, then the children of two generations.
        for (int generation = 0; generation < 3; ++generation) {
            SCOPED_TRACE(testing::Message() << "generation " << generation);
            for (std::uint32_t row = 0; row < params.populationSize; ++row) {
                const std::vector<float> values = decodedRow(state, params, row);
                const float host = problemFitness(problem, values.data(), params.dimension);
                EXPECT_LE(floatSteps(state.fitness[row], host),
                          allowedSteps(problem.id, params.dimension, deviceOf(state).device))
                    << "row " << row << ": device " << state.fitness[row] << ", host " << host;
            }
            evolveIslandAlone(state, params);
            ASSERT_FALSE(state.breeder->failed());
        }
        release(state);
    }
}

bool finiteSphereParent(const std::vector<float>& values) {
    return values[0] >= 0.0f && values[1] >= 0.0f;
}

float floatSphere(const std::vector<float>& values) {
    float sum = 0.0f;
    for (const float value : values) sum += value * value;
    return sum;
}

// Half the domain gives NaN, a quarter infinity; the initial parents are
// likely among them and must still give way to finite values.
TEST(UserFitness, NaNAndInfinityNeverWinSelection) {
    const GaParameters params = userFitnessParameters("not_a_number", defaultProblem());
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        IslandState state;
        ASSERT_TRUE(prepareIsland(state, params, 1, seed, ARCHIPEL_KERNEL_FILE, nullptr, nullptr));
        for (const float value : state.fitness) EXPECT_FALSE(std::isnan(value));
        for (int generation = 0; generation < 30; ++generation) {
            evolveIslandAlone(state, params);
        }
        ASSERT_FALSE(state.breeder->failed());
        std::vector<float> first(params.dimension);
        decodeGenes(state.firstParent.data(), first.data(), params.dimension, params.min,
                    params.max, params.max_int_value);
        EXPECT_TRUE(std::isfinite(state.firstValue));
        EXPECT_TRUE(finiteSphereParent(first));
        EXPECT_EQ(state.firstValue, floatSphere(first));
        EXPECT_TRUE(std::isfinite(state.secondValue));
        release(state);
    }
}

TEST(UserFitness, MigrantsAreEvaluatedOnTheDevice) {
    const GaParameters params = userFitnessParameters("not_a_number", defaultProblem());
    IslandState state;
    const QuietPreparation prepared = prepare(state, params);
    ASSERT_TRUE(prepared.ok) << prepared.err;
    state.firstValue = 1000.0f;
    state.secondValue = 1000.0f;
    std::vector<float> scratchRow(params.dimension);
    const Gene middle = static_cast<Gene>(maxGeneOf(params.geneBits) / 2 + 1);
    struct Case {
        const char* migrant;
        Gene firstGene;  // gene 0 decodes to min: a negative first variable
        bool taken;
    };
    const Case cases[] = {
        {"with a NaN fitness", 0, false},
        {"near the optimum", middle, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.migrant);
        std::vector<Gene> migrant(params.dimension, middle);
        migrant[0] = c.firstGene;
        const float before = state.firstValue;
        EXPECT_EQ(takeMigrant(state, migrant.data(), scratchRow.data(), params), c.taken);
        const std::vector<float> values(scratchRow.begin(), scratchRow.end());
        EXPECT_EQ(state.firstValue, c.taken ? floatSphere(values) : before);
    }
    EXPECT_FALSE(state.breeder->failed());
    release(state);
}

// Every message names the file; a compiler's message names the line in it.
TEST(UserFitness, AFileThatCannotBeBuiltStopsTheIslandWithItsMessages) {
    struct Case {
        const char* file;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"missing", {"--fitness '" + fitnessFile("missing") + "': cannot open"}},
        {"empty", {"--fitness '" + fitnessFile("empty") + "': empty"}},
        {"does_not_compile",
         {"kernels.cl with " + fitnessFile("does_not_compile") + ":\n",
          fitnessFile("does_not_compile") + ":7:", "undeclared_weight",
          "--fitness '" + fitnessFile("does_not_compile") + "' does not build"}},
        {"wrong_signature",
         {fitnessFile("wrong_signature") + ":3:", "conflicting types for 'fitness'",
          "--fitness '" + fitnessFile("wrong_signature") + "' does not build"}},
        {"no_fitness", {"fitness", "--fitness '" + fitnessFile("no_fitness") + "' does not build"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const GaParameters params = userFitnessParameters(c.file, defaultProblem());
        IslandState state;
        const QuietPreparation prepared = prepare(state, params);
        EXPECT_FALSE(prepared.ok);
        for (const std::string& message : c.messages) {
            EXPECT_NE(prepared.err.find(message), std::string::npos)
                << "missing: " << message << "\nin:\n"
                << prepared.err;
        }
        release(state);
    }
}

}  // namespace
