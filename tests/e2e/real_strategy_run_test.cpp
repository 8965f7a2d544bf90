// Whole jobs of a real-valued strategy (--algorithm de, cmaes): every recorded
// value is the objective's own at the recorded row, in full precision, on
// the built-in problems, a shared library's double entry, Python and an
// OpenCL C objective's double entry on the device, with L-SHADE's trials
// built on the host or the device; rows
// stay within their bounds, migrants cross between the islands, and the
// evaluation budget stops each island; in a mixed archipelago each island
// runs its own strategy and migrants cross between them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "archipel/ga/problem.h"
#include "archipel/objective/user_objective.h"
#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

constexpr int processes = 3;
constexpr std::uint64_t budget = 3000;  // evaluations per island

class RealStrategyJob : public testing::Test {
protected:
    RealStrategyJob() { std::filesystem::create_directories(folder); }
    ~RealStrategyJob() override { std::filesystem::remove_all(folder); }

    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("real_strategy_run_test_" + std::to_string(getpid()));
};

struct Case {
    std::string name;
    std::string algorithm;
    std::vector<std::string> options;
    std::string fitnessFile;  // empty: the built-in problem of the options
    std::string problem;
    double lower, upper;  // every variable's bounds
};

// The value the objective gives at row, evaluated here again.
double objectiveAt(const Case& c, const std::vector<double>& row) {
    if (c.fitnessFile.empty()) {
        return problemValue(*findProblem(c.problem), row.data(),
                            static_cast<std::uint32_t>(row.size()));
    }
    const std::string file =
        c.fitnessFile == WEIGHTED_SQUARES_OPENCL ? WEIGHTED_SQUARES_LIBRARY : c.fitnessFile;
    const ObjectiveLoad load =
        loadUserObjective(file, static_cast<std::uint32_t>(row.size()), "0.5", PYTHON_MODULE_FILE);
    EXPECT_EQ(load.fault, "");
    double value = 0.0;
    EXPECT_EQ(load.objective->evaluate(std::span<const double>(row), {&value, 1}), "");
    return value;
}

TEST_F(RealStrategyJob, RecordedValuesAreTheObjectivesAtTheRecordedRows) {
    const std::vector<std::string> rosenbrock = {"--problem", "rosenbrock", "--min",
                                                 "-5",        "--max",      "10"};
    const Case cases[] = {
        {"de, rosenbrock", "de", rosenbrock, "", "rosenbrock", -5.0, 10.0},
        {"de, rastrigin, default bounds",
         "de",
         {"--problem", "rastrigin"},
         "",
         "rastrigin",
         -5.12f,
         5.12f},
        {"de, shared library's double entry", "de", {}, WEIGHTED_SQUARES_LIBRARY, "", -2.0, 3.0},
        {"de, python", "de", {"--fitness-argument", "0.5"}, SUM_OF_SQUARES_PYTHON, "", -1.0, 2.0},
        // Evaluated on the island's device, recomputed here by the library
        // of the same function.
        {"de, OpenCL C double entry",
         "de",
         {"--min", "-2", "--max", "3"},
         WEIGHTED_SQUARES_OPENCL,
         "",
         -2.0,
         3.0},
        {"de, device trials, built-in problem",
         "de",
         {"--problem", "rosenbrock", "--min", "-5", "--max", "10", "--engine", "device"},
         "",
         "rosenbrock",
         -5.0,
         10.0},
        {"cmaes, rosenbrock", "cmaes", rosenbrock, "", "rosenbrock", -5.0, 10.0},
        {"cmaes, OpenCL C double entry",
         "cmaes",
         {"--min", "-2", "--max", "3"},
         WEIGHTED_SQUARES_OPENCL,
         "",
         -2.0,
         3.0},
        {"cmaes, shared library's double entry",
         "cmaes",
         {},
         WEIGHTED_SQUARES_LIBRARY,
         "",
         -2.0,
         3.0},
    };
    // Islands that both reach the optimum have nothing strictly better to
    // send each other, so migrants are counted over the cases.
    std::uint64_t migrantsReceived = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string results = (folder / "results.json").string();
        const std::string history = (folder / "history.csv").string();
        std::vector<std::string> args = {"--algorithm", c.algorithm, "--dimension",        "4",
                                         "--seed",      "5",         "--evaluations",      "3000",
                                         "--results",   results,     "--migration-period", "3",
                                         "--history",   history,     "--stagnation-limit", "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        if (!c.fitnessFile.empty()) args.insert(args.end(), {"--fitness", c.fitnessFile});
        RunOptions options;
        options.timeoutSeconds = 120.0;
        const RankedRun ranked = runRanked(processes, ARCHIPEL_PROGRAM, options, args);
        ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
        expectServerOutput(ranked.lines[0], processes);

        const nlohmann::json json = nlohmann::json::parse(readFile(results), nullptr, false);
        ASSERT_FALSE(json.is_discarded());
        EXPECT_EQ(json["configuration"]["algorithm"], c.algorithm);
        ASSERT_EQ(json["islands"].size(), std::size_t{processes - 1});
        for (const auto& island : json["islands"]) {
            const auto row = island["values"].get<std::vector<double>>();
            ASSERT_EQ(row.size(), 4u) << island.dump();
            for (const double x : row) {
                // Bounds given as floats, as every option's are.
                EXPECT_GE(x, static_cast<double>(static_cast<float>(c.lower)));
                EXPECT_LE(x, static_cast<double>(static_cast<float>(c.upper)));
            }
            EXPECT_EQ(island["final_fitness"].get<double>(), objectiveAt(c, row)) << island.dump();
            EXPECT_EQ(island["algorithm"], c.algorithm);
            EXPECT_EQ(island["stopped_by"], "evaluations");
            EXPECT_GE(island["evaluations"].get<std::uint64_t>(), budget);
            // The last generation overshoots by at most one population.
            EXPECT_LT(island["evaluations"].get<std::uint64_t>(), budget + 18 * 4 + 1000);
            migrantsReceived += island["migrants_received"].get<std::uint64_t>();
        }
        EXPECT_EQ(json["best"]["fitness"], objectiveAt(c, json["best"]["values"]));
        // The history's last row of each island holds its final value, every digit of it.
        std::map<int, double> lastBest;
        std::istringstream lines(readFile(history));
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            const std::size_t first = line.find(',');
            const std::size_t second = line.find(',', first + 1);
            lastBest[std::stoi(line.substr(0, first))] =
                std::strtod(line.c_str() + second + 1, nullptr);
        }
        for (const auto& island : json["islands"]) {
            EXPECT_EQ(lastBest[island["rank"].get<int>()], island["final_fitness"].get<double>());
        }
    }
    EXPECT_GT(migrantsReceived, 0u);
}

// A mixed archipelago of de, cmaes and ga islands in synchronous rounds:
// each island runs the strategy of its turn, every record is the
// objective's at the recorded row (a GA island's in its float arithmetic),
// and the islands take one another's rows.
TEST_F(RealStrategyJob, MixedIslandsRunTheirOwnStrategiesAndTakeEachOthersRows) {
    const std::string results = (folder / "results.json").string();
    const std::string history = (folder / "history.csv").string();
    const std::vector<std::string> args = {"--algorithm",
                                           "de,cmaes,ga",
                                           "--problem",
                                           "rastrigin",
                                           "--dimension",
                                           "4",
                                           "--seed",
                                           "5",
                                           "--evaluations",
                                           "3000",
                                           "--population",
                                           "20",
                                           "--gene-bits",
                                           "10",
                                           "--gene-code",
                                           "gray",
                                           "--migration-period",
                                           "3",
                                           "--migration-schedule",
                                           "synchronous",
                                           "--results",
                                           results,
                                           "--history",
                                           history};
    constexpr int islands = 3;
    RunOptions options;
    options.timeoutSeconds = 120.0;
    const RankedRun ranked = runRanked(islands + 1, ARCHIPEL_PROGRAM, options, args);
    ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    expectServerOutput(ranked.lines[0], islands + 1);

    const nlohmann::json json = nlohmann::json::parse(readFile(results), nullptr, false);
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["configuration"]["algorithm"], "de,cmaes,ga");
    ASSERT_EQ(json["islands"].size(), std::size_t{islands});
    const Case rastrigin{"", "", {}, "", "rastrigin", -5.12, 5.12};
    const char* const turns[] = {"de", "cmaes", "ga"};
    std::uint64_t migrantsTaken = 0;
    std::map<int, double> finalValue;
    for (const auto& island : json["islands"]) {
        const int rank = island["rank"].get<int>();
        SCOPED_TRACE(island.dump());
        EXPECT_EQ(island["algorithm"], turns[rank - 1]);
        const auto row = island["values"].get<std::vector<double>>();
        ASSERT_EQ(row.size(), 4u);
        const double value = island["final_fitness"].get<double>();
        const double objective = objectiveAt(rastrigin, row);
        if (island["algorithm"] == "ga") {
            EXPECT_NEAR(value, objective, 1e-5 * std::max(1.0, std::fabs(objective)));
        } else {
            EXPECT_EQ(value, objective);
        }
        migrantsTaken += island["migrants_taken"].get<std::uint64_t>();
        finalValue[rank] = value;
    }
    EXPECT_GT(migrantsTaken, 0u);
    std::map<int, double> lastBest;
    std::istringstream lines(readFile(history));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const std::size_t first = line.find(',');
        const std::size_t second = line.find(',', first + 1);
        lastBest[std::stoi(line.substr(0, first))] =
            std::strtod(line.c_str() + second + 1, nullptr);
    }
    EXPECT_EQ(lastBest, finalValue);
}

}  // namespace
