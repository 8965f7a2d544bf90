// What an island records is true on every breeder: under each gene code and
// each kind of bounds (one domain, --bounds, a config file's lists, an .so's
// or a .py's own), every generation's values are the run's decoding of its
// genes and its fitness is the objective's at those values; and the host
// engine and both device sequences breed the same genes, values and fitness
// bit for bit. The parameters come from the options as a job's do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archipel/config/options.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/variable_bounds.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "archipel/objective/objective_bounds.h"
#include "archipel/objective/user_objective.h"
#include "tests/island/quiet_prepare.h"

namespace {

constexpr int generations = 6;

// The name only labels failures; the options are appended to the command line that every run of
// this source shares.
struct BoundsSource {
    const char* name;
    std::vector<std::string> options;
};

struct Breeder {
    const char* name;
    std::vector<std::string> options;
};

// Each generation's genes, values (as bits) and fitness (as bits).
struct Trajectory {
    // The outer index is the generation, and the inner vectors hold the whole population. Values
    // and fitness are kept as bits so that == compares them exactly.
    std::vector<std::vector<Gene>> genes;
    std::vector<std::vector<std::uint32_t>> values;
    std::vector<std::vector<std::uint32_t>> fitness;
};

std::vector<std::uint32_t> bitsOf(const std::vector<float>& floats) {
    std::vector<std::uint32_t> bits(floats.size());
    std::memcpy(bits.data(), floats.data(), floats.size() * sizeof(float));
    return bits;
}

class DecodedRecords : public testing::Test {
protected:
    DecodedRecords() {
        // The files must exist before any options are parsed. The bounds file has one line per
        // variable, lower then upper, while the config has one list per side; both describe three
        // variables, matching --dimension 3. Each stream is a temporary, so it is flushed and
        // closed at the end of its statement.
        std::filesystem::create_directories(folder);
        std::ofstream(boundsFile) << "-5.12,5.12\n-1,3\n0.5,2\n";
        std::ofstream(listsFile) << "min = [-2.0, -5.12, 1.0]\nmax = [2.0, 0.0, 4.0]\n";
    }
    ~DecodedRecords() override { std::filesystem::remove_all(folder); }

    // The run's parameters as archipel's main settles them, and its objective.
    GaParameters parametersOf(std::vector<std::string> arguments, ObjectiveLoad& objective) const {
        // Stands in for the program name that argv starts with. It has to be inserted before the
        // pointers are collected, because an insertion can move the strings and leave the pointers
        // dangling.
        arguments.insert(arguments.begin(), "archipel");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        const OptionsOutcome outcome =
            parseArchipelOptions(static_cast<int>(argv.size()), argv.data(), ARCHIPEL_KERNEL_FILE);
        EXPECT_EQ(outcome.error, "");
        GaParameters params = outcome.parameters;
        // An in-process objective may carry its own bounds, so they can be settled only once it is
        // loaded. A failed load leaves no objective to ask, hence the check before bounds().
        if (isInProcessObjective(params.fitnessFile)) {
            params.pythonModule = PYTHON_MODULE_FILE;
            objective =
                loadUserObjective(params.fitnessFile, params.dimension, "", params.pythonModule);
            EXPECT_EQ(objective.fault, "");
            if (objective.objective) settleObjectiveBounds(params, objective.objective->bounds());
        }
        return params;
    }

    // The objective's values at rows of params.dimension values.
    static std::vector<float> objectiveAt(const GaParameters& params,
                                          const ObjectiveLoad& objective,
                                          const std::vector<float>& rows) {
        // One fitness per row: 192 values at dimension 3 give 64.
        std::vector<float> values(rows.size() / params.dimension);
        if (objective.objective) {
            EXPECT_EQ(objective.objective->evaluate(rows, values), "");
            return values;
        }
        const Problem& problem = *findProblem(params.problem);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Row i starts at i * dimension, so with three variables row 2 starts at value 6.
            values[i] = problemFitness(problem, &rows[i * params.dimension], params.dimension);
        }
        return values;
    }

    // Runs one island from options to teardown, checking each generation against the host's
    // decoding and objective as it records it. The objective is declared before the state, so it
    // is destroyed after it.
    Trajectory evolve(const std::vector<std::string>& arguments) const {
        ObjectiveLoad objective;
        const GaParameters params = parametersOf(arguments, objective);
        Trajectory trajectory;
        IslandState state;
        // The seed is the same for every breeder; without that their trajectories could not be
        // compared.
        const QuietPreparation prepared = prepareIslandQuietly(state, params, 20270104);
        EXPECT_TRUE(prepared.ok) << prepared.err;
        // The failure is already recorded, so an empty trajectory is returned instead of running
        // the loop on an unprepared island.
        if (!prepared.ok) return trajectory;
        for (int generation = 0; generation < generations; ++generation) {
            SCOPED_TRACE("generation " + std::to_string(generation));
            // Genes, values and fitness are read after selection and before breeding, so that all
            // three describe the same generation.
            selectFromPopulation(state, params);
            std::vector<float> decoded(state.floats.size());
            decodeRows(params, state.chromosomes.data(), decoded.data(), params.populationSize);
            EXPECT_EQ(bitsOf(state.floats), bitsOf(decoded))
                << "values are not the genes' decoding";
            // The objective is given the values decoded here, not state.floats, so the expected
            // fitness depends only on the recorded genes.
            EXPECT_EQ(bitsOf(state.fitness), bitsOf(objectiveAt(params, objective, decoded)))
                << "fitness is not the objective's at the values";
            trajectory.genes.push_back(state.chromosomes);
            trajectory.values.push_back(bitsOf(state.floats));
            trajectory.fitness.push_back(bitsOf(state.fitness));
            breedNextPopulation(state, params);
        }
        tearDownIsland(state);
        return trajectory;
    }

    // The process id keeps test processes running at the same time out of each other's folder.
    // Members are initialised in order of declaration and before the constructor's body, so folder
    // must stay above the two paths built from it.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("decoded_records_test_" + std::to_string(getpid()));
    const std::string boundsFile = (folder / "bounds.csv").string();
    const std::string listsFile = (folder / "lists.toml").string();
};

TEST_F(DecodedRecords, AreTheObjectivesAtTheDecodedGenesOnEveryBreeder) {
    // The first source adds no options and so keeps the single domain. The last two name only an
    // objective file, whose bounds are taken up when parametersOf loads it.
    const std::vector<BoundsSource> sources = {
        {"one domain", {}},
        {"--bounds", {"--bounds", boundsFile}},
        {"config lists", {"--config", listsFile}},
        {".so bounds", {"--fitness", TEST_LIBRARY_DIR "/sum_of_squares.so"}},
        {".py bounds", {"--fitness", TEST_PYTHON_DIR "/whole_population.py"}},
    };
    // The host must stay first, since the comparisons below use trajectory 0 as the reference.
    const std::vector<Breeder> breeders = {
        {"host", {"--engine", "host"}},
        {"device standard", {"--engine", "device", "--device-sequence", "standard"}},
        {"device fused", {"--engine", "device", "--device-sequence", "fused"}},
    };
    // Two codes, five sources and three breeders make 30 runs of six generations each.
    for (const char* code : {"binary", "gray"}) {
        for (const BoundsSource& source : sources) {
            std::vector<Trajectory> trajectories;
            for (const Breeder& breeder : breeders) {
                SCOPED_TRACE(std::string(breeder.name) + ", " + source.name + ", " + code);
                std::vector<std::string> arguments = {"--dimension", "3",  "--population", "64",
                                                      "--gene-bits", "10", "--gene-code",  code};
                arguments.insert(arguments.end(), source.options.begin(), source.options.end());
                arguments.insert(arguments.end(), breeder.options.begin(), breeder.options.end());
                trajectories.push_back(evolve(arguments));
            }
            for (std::size_t b = 1; b < breeders.size(); ++b) {
                SCOPED_TRACE(std::string(breeders[b].name) + " against host, " + source.name +
                             ", " + code);
                // Comparing inside EXPECT_TRUE keeps a failure to one line with its trace, where
                // EXPECT_EQ would print the nested vectors.
                EXPECT_TRUE(trajectories[b].genes == trajectories[0].genes);
                EXPECT_TRUE(trajectories[b].values == trajectories[0].values);
                EXPECT_TRUE(trajectories[b].fitness == trajectories[0].fitness);
            }
        }
    }
}

}  // namespace
