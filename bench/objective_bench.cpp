// Objective benchmark: what a generation costs with each kind of objective
// against the built-in problem of the same size, measured side by side.
//
//   objective_bench
//
// The function is Rastrigin in each kind: the built-in problem as the host
// engine evaluates it (tabled over the grid of gene values where it can,
// evaluateRows) and directly (problemFitness per row), in a shared library
// (bench/objectives/rastrigin.c, --fitness FILE.so), in Python with NumPy
// (bench/objectives/rastrigin.py, --fitness FILE.py, one call per
// generation) and, on the device, in OpenCL C (the built-in's twin in
// double, and in float with native_cos, bench/objectives). The first table
// is one evaluation of the population; the second whole generations of an
// island (selection, breeding, evaluation; no server) on each engine, on
// PoCL's device of the environment: the programs' own driver settings are
// made first (common/driver_settings.h), so the basic device unless
// POCL_DEVICES says otherwise. The example objectives follow, for scale.
//
// In each round every kind runs for a moment in turn, so that a change in
// the machine's load falls on all of them alike: a figure is the median
// over rounds of microseconds per generation, its ratio the median of the
// rounds' ratios to the built-in problem's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/rand15.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "archipel/objective/user_objective.h"
#include "common/driver_settings.h"
#include "tests/support/island_alone.h"

namespace {

constexpr int rounds = 15;
constexpr double roundSeconds = 0.02;

struct Shape {
    std::uint32_t rows;
    std::uint32_t dimension;
    std::uint32_t geneBits;
};
const Shape shapes[] = {{256, 20, 4}, {256, 200, 16}};

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Microseconds per call of step, over calls for at least roundSeconds.
double roundMicroseconds(const std::function<void()>& step) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int calls = 0;
    double seconds = 0.0;
    do {
        step();
        ++calls;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < roundSeconds);
    return seconds * 1e6 / calls;
}

struct Figure {
    double microseconds;
    double ratio;  // to the first step's
};

std::vector<Figure> sideBySide(const std::vector<std::function<void()>>& steps) {
    for (const auto& step : steps) step();
    std::vector<std::vector<double>> times(steps.size());
    std::vector<std::vector<double>> ratios(steps.size());
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> now;
        for (const auto& step : steps) now.push_back(roundMicroseconds(step));
        for (std::size_t k = 0; k < steps.size(); ++k) {
            times[k].push_back(now[k]);
            ratios[k].push_back(now[k] / now[0]);
        }
    }
    std::vector<Figure> figures;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        figures.push_back({median(times[k]), median(ratios[k])});
    }
    return figures;
}

GaParameters parametersOf(const Shape& shape) {
    GaParameters params = makeGaParameters();
    params.dimension = shape.dimension;
    params.populationSize = shape.rows;
    params.geneBits = shape.geneBits;
    params.max_int_value = deriveMaxIntValue(params.geneBits);
    params.kernelFile = ARCHIPEL_KERNEL_FILE;
    params.pythonModule = PYTHON_MODULE_FILE;
    return params;
}

struct Population {
    std::vector<Gene> genes;
    std::vector<float> values;
    std::vector<float> fitness;
};

Population randomPopulation(const GaParameters& params) {
    Population p;
    const std::size_t count = std::size_t{params.populationSize} * params.dimension;
    Rand15State generator;
    seedRand15(generator, 2024);
    p.genes.resize(count);
    for (Gene& gene : p.genes) gene = rand15(generator) & maxGeneOf(params.geneBits);
    p.values.resize(count);
    decodeRows(params, p.genes.data(), p.values.data(), params.populationSize);
    p.fitness.resize(params.populationSize);
    return p;
}

std::unique_ptr<UserObjective> loaded(const std::string& file, std::uint32_t dimension) {
    ObjectiveLoad load = loadUserObjective(file, dimension, "", PYTHON_MODULE_FILE);
    if (!load.fault.empty()) std::fprintf(stderr, "%s\n", load.fault.c_str());
    return std::move(load.objective);
}

void printHeader(const char* title, int nameWidth) {
    std::printf("\n%s\n%-*s", title, nameWidth, "");
    for (const Shape& shape : shapes) {
        std::printf(" %9ux%-3u %2u bits   ratio", shape.rows, shape.dimension, shape.geneBits);
    }
    std::printf("\n");
}

void printRows(const std::vector<std::string>& names,
               const std::vector<std::vector<Figure>>& byShape, int nameWidth) {
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::printf("%-*s", nameWidth, names[k].c_str());
        for (const auto& figures : byShape) {
            std::printf(" %17.1f %7.2f", figures[k].microseconds, figures[k].ratio);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

// One evaluation of a population with each kind.
bool timeEvaluations() {
    const std::string dir = BENCH_OBJECTIVES_DIR;
    const std::vector<std::string> names = {"built-in, tabled (host engine)", "built-in, direct",
                                            "shared library (.so)", "Python with NumPy (.py)"};
    std::vector<std::vector<Figure>> byShape;
    for (const Shape& shape : shapes) {
        const GaParameters params = parametersOf(shape);
        Population p = randomPopulation(params);
        const Problem& problem = defaultProblem();
        const ProblemEvaluator tables = makeProblemEvaluator(
            problem, params.min, params.max, params.max_int_value, params.dimension);
        const auto library = loaded(RASTRIGIN_LIBRARY, params.dimension);
        const auto python = loaded(dir + "/rastrigin.py", params.dimension);
        if (!library || !python) return false;
        std::string fault;
        byShape.push_back(sideBySide({
            [&] {
                evaluateRows(tables, p.genes.data(), p.values.data(), params.populationSize,
                             params.dimension, p.fitness.data());
            },
            [&] {
                for (std::uint32_t r = 0; r < params.populationSize; ++r) {
                    p.fitness[r] = problemFitness(
                        problem, &p.values[std::size_t{r} * params.dimension], params.dimension);
                }
            },
            [&] { fault += library->evaluate(p.values, p.fitness); },
            [&] { fault += python->evaluate(p.values, p.fitness); },
        }));
        if (!fault.empty()) {
            std::fprintf(stderr, "%s\n", fault.c_str());
            return false;
        }
    }
    printHeader("Rastrigin, us per evaluation of the population", 32);
    printRows(names, byShape, 32);
    return true;
}

struct IslandKind {
    const char* name;
    std::string file;  // empty: the built-in problem
    bool onHostEngine;
};

// Whole generations with each kind on each engine, against the built-in
// problem on the same engine.
bool timeIslands() {
    const std::string dir = BENCH_OBJECTIVES_DIR;
    const IslandKind kinds[] = {
        {"built-in", "", true},
        {"shared library (.so)", RASTRIGIN_LIBRARY, true},
        {"Python with NumPy (.py)", dir + "/rastrigin.py", true},
        {"OpenCL C (.cl), double", RASTRIGIN_OPENCL, false},
        {"OpenCL C, native_cos", dir + "/rastrigin_native.cl", false},
    };
    for (const Engine engine : {Engine::host, Engine::device}) {
        std::vector<std::string> names;
        std::vector<std::vector<Figure>> byShape;
        for (const Shape& shape : shapes) {
            names.clear();
            GaParameters params = parametersOf(shape);
            params.engine = engine;
            std::vector<std::unique_ptr<IslandState>> islands;
            std::vector<GaParameters> islandParams;
            for (const IslandKind& kind : kinds) {
                if (engine == Engine::host && !kind.onHostEngine) continue;
                names.push_back(std::string(engineName(engine)) + " engine, " + kind.name);
                islandParams.push_back(params);
                islandParams.back().fitnessFile = kind.file;
            }
            std::vector<std::function<void()>> steps;
            for (const GaParameters& each : islandParams) {
                islands.push_back(std::make_unique<IslandState>());
                IslandState& state = *islands.back();
                // No announcements: they are not the benchmark's figures.
                if (!prepareIsland(state, each, 1, 5, each.kernelFile.c_str(), nullptr, nullptr)) {
                    return false;
                }
                steps.push_back([&state, &each] { evolveIslandAlone(state, each); });
            }
            byShape.push_back(sideBySide(steps));
            for (auto& state : islands) tearDownIsland(*state);
        }
        printHeader("Rastrigin, us per island generation (selection, breeding, evaluation)", 38);
        printRows(names, byShape, 38);
    }
    return true;
}

// The examples' objectives over 256 rows of their own dimension, each
// variable within the objective's own bounds.
bool timeExamples() {
    struct Example {
        const char* name;
        const char* file;
        std::uint32_t dimension;
    };
    const Example examples[] = {
        {"examples/objective-cpp data_fit.so", DATA_FIT_LIBRARY, 2},
        {"examples/objective-python predator_prey.py", PREDATOR_PREY_FILE, 4},
    };
    std::printf("\nexample objectives, us per evaluation of 256 rows\n");
    for (const Example& example : examples) {
        const auto objective = loaded(example.file, example.dimension);
        if (!objective) return false;
        std::vector<float> x(256 * std::size_t{example.dimension});
        const VariableBounds& bounds = *objective->bounds();
        for (std::size_t k = 0; k < x.size(); ++k) {
            const std::size_t j = k % example.dimension;
            const double share = static_cast<double>(k % 97) / 96.0;
            x[k] =
                static_cast<float>(bounds.lower[j] + share * (bounds.upper[j] - bounds.lower[j]));
        }
        std::vector<float> values(256);
        std::string fault;
        const std::vector<Figure> figure =
            sideBySide({[&] { fault += objective->evaluate(x, values); }});
        if (!fault.empty()) {
            std::fprintf(stderr, "%s\n", fault.c_str());
            return false;
        }
        std::printf("%-44s %10.1f\n", example.name, figure[0].microseconds);
    }
    return true;
}

}  // namespace

int main(int, char** argv) {
    // Before the first OpenCL call, which is when the driver reads them.
    applyDriverSettings(argv);
    return timeEvaluations() && timeIslands() && timeExamples() ? 0 : 1;
}
