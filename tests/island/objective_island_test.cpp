// Islands with an objective evaluated in the process, on both engines: the
// population's fitness is the objective's at the decoded rows, the rows
// are decoded with the objective's own bounds, and the whole population is
// one batch per generation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/variable_bounds.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "archipel/objective/user_objective.h"
#include "tests/island/quiet_prepare.h"

namespace {

struct Case {
    const char* file;
    Engine engine;
};

std::string nameOf(const testing::TestParamInfo<Case>& info) {
    const std::string file = info.param.file;
    const std::string stem = file.substr(file.find_last_of('/') + 1);
    std::string name = engineName(info.param.engine) + std::string("_") + stem;
    for (char& c : name) {
        if (c == '.') c = '_';
    }
    return name;
}

class ObjectiveIsland : public testing::TestWithParam<Case> {};

TEST_P(ObjectiveIsland, FitnessIsTheObjectivesAtRowsDecodedInItsBounds) {
    GaParameters params = makeGaParameters();
    params.dimension = 3;
    params.populationSize = 64;
    params.geneBits = 8;
    params.max_int_value = deriveMaxIntValue(params.geneBits);
    params.engine = GetParam().engine;
    params.fitnessFile = GetParam().file;
    params.pythonModule = PYTHON_MODULE_FILE;
    // The objective again, for the bounds the process hands the run (as
    // archipel's main does) and to recompute the values.
    const ObjectiveLoad check =
        loadUserObjective(params.fitnessFile, params.dimension, "", params.pythonModule);
    ASSERT_EQ(check.fault, "");
    params.bounds = check.objective->bounds();
    ASSERT_TRUE(params.bounds.has_value());

    IslandState state;
    const QuietPreparation prepared = prepareIslandQuietly(state, params, 11);
    ASSERT_TRUE(prepared.ok) << prepared.err;
    for (int generation = 0; generation < 5; ++generation) {
        selectFromPopulation(state, params);
        std::vector<float> decoded(state.floats.size());
        decodeGenesInBounds(state.chromosomes.data(), decoded.data(), params.populationSize,
                            params.dimension, *params.bounds, params.max_int_value,
                            params.operators.geneCode);
        ASSERT_EQ(state.floats, decoded) << "generation " << generation;
        std::vector<float> values(params.populationSize);
        ASSERT_EQ(check.objective->evaluate(state.floats, values), "");
        ASSERT_EQ(state.fitness, values) << "generation " << generation;
        breedNextPopulation(state, params);
    }
    tearDownIsland(state);
}

INSTANTIATE_TEST_SUITE_P(
    Objectives, ObjectiveIsland,
    testing::Values(Case{TEST_LIBRARY_DIR "/sum_of_squares.so", Engine::host},
                    Case{TEST_LIBRARY_DIR "/sum_of_squares.so", Engine::device},
                    Case{TEST_PYTHON_DIR "/whole_population.py", Engine::host},
                    Case{TEST_PYTHON_DIR "/whole_population.py", Engine::device}),
    nameOf);

}  // namespace
