// Objective benchmark: what evaluating one generation's population costs
// with each kind of objective evaluated in the process, against the
// built-in problem of the same size, measured side by side in one run.
//
//   objective_bench
//
// The function is Rastrigin in each kind: the built-in problem as the host
// engine evaluates it (tabled over the grid of gene values where it can,
// evaluateRows) and directly (problemFitness per row), in a shared library
// (bench/objectives/rastrigin.c, --fitness FILE.so) and in Python with
// NumPy (bench/objectives/rastrigin.py, --fitness FILE.py, one call per
// generation). Then whole generations of an island (selection, breeding,
// evaluation; no server) with each kind on each engine it runs on, the
// OpenCL C twin (--fitness FILE.cl) on the device among them, and the same
// function in float with native_cos (bench/objectives), on PoCL's
// device of the environment (basic unless POCL_DEVICES says otherwise). The
// example objectives follow, for scale. Each figure is the
// median over rounds of the mean over a round's evaluations, in
// microseconds per generation (one evaluation of the whole population).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/rand15.h"
#include "archipel/island/generation_loop.h"
#include "archipel/objective/user_objective.h"
#include "bench/quiet_setup.h"

namespace {

constexpr int rounds = 9;
constexpr double roundSeconds = 0.05;

struct Shape {
    std::uint32_t rows;
    std::uint32_t dimension;
    std::uint32_t geneBits;
};

struct Population {
    std::vector<Gene> genes;
    std::vector<float> values;
    std::vector<float> fitness;
};

Population randomPopulation(const Shape& shape, const GaParameters& params) {
    Population p;
    const std::size_t count = std::size_t{shape.rows} * shape.dimension;
    Rand15State generator;
    seedRand15(generator, 2024);
    p.genes.resize(count);
    for (Gene& gene : p.genes) gene = rand15(generator) & maxGeneOf(shape.geneBits);
    p.values.resize(count);
    decodeGenes(p.genes.data(), p.values.data(), static_cast<std::uint32_t>(count), params.min,
                params.max, params.max_int_value);
    p.fitness.resize(shape.rows);
    return p;
}

// Microseconds per call of evaluate, the median over rounds.
double microsecondsPerCall(const std::function<void()>& evaluate) {
    using Clock = std::chrono::steady_clock;
    evaluate();
    std::vector<double> means;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        int calls = 0;
        double seconds = 0.0;
        do {
            evaluate();
            ++calls;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < roundSeconds);
        means.push_back(seconds * 1e6 / calls);
    }
    std::nth_element(means.begin(), means.begin() + rounds / 2, means.end());
    return means[rounds / 2];
}

struct Kind {
    std::string name;
    std::string file;  // empty: the built-in problem
    bool tabled = false;
};

// The time of one kind, or a negative value (after saying why) when its
// objective cannot be loaded or evaluated.
double timeKind(const Kind& kind, const Shape& shape, const GaParameters& params, Population& p) {
    if (kind.file.empty()) {
        const Problem& problem = defaultProblem();
        if (kind.tabled) {
            const ProblemEvaluator evaluator = makeProblemEvaluator(
                problem, params.min, params.max, params.max_int_value, shape.dimension);
            return microsecondsPerCall([&] {
                evaluateRows(evaluator, p.genes.data(), p.values.data(), shape.rows,
                             shape.dimension, p.fitness.data());
            });
        }
        return microsecondsPerCall([&] {
            for (std::uint32_t r = 0; r < shape.rows; ++r) {
                p.fitness[r] = problemFitness(problem, &p.values[std::size_t{r} * shape.dimension],
                                              shape.dimension);
            }
        });
    }
    const ObjectiveLoad load =
        loadUserObjective(kind.file, shape.dimension, "", PYTHON_MODULE_FILE);
    if (!load.fault.empty()) {
        std::fprintf(stderr, "%s\n", load.fault.c_str());
        return -1.0;
    }
    std::string fault;
    const double time = microsecondsPerCall([&] {
        if (fault.empty()) fault = load.objective->evaluate(p.values, p.fitness);
    });
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        return -1.0;
    }
    return time;
}

// Microseconds per generation of an island of params, from its set-up;
// negative when it cannot be set up.
double islandMicroseconds(const GaParameters& params) {
    IslandState state;
    if (!prepareIslandQuietly(state, params, 5, params.kernelFile.c_str())) return -1.0;
    const double time = microsecondsPerCall([&] {
        selectFromPopulation(state, params);
        breedNextPopulation(state, params);
    });
    tearDownIsland(state);
    return time;
}

struct IslandKind {
    const char* name;
    std::string file;  // empty: the built-in problem
    bool onHostEngine;
};

// Whole generations with each kind on each engine, against the built-in
// problem on the same engine.
bool timeIslands(const Shape shapes[], std::size_t shapeCount) {
    const std::string dir = BENCH_OBJECTIVES_DIR;
    const IslandKind kinds[] = {
        {"built-in", "", true},
        {"shared library (.so)", RASTRIGIN_LIBRARY, true},
        {"Python with NumPy (.py)", dir + "/rastrigin.py", true},
        {"OpenCL C (.cl), double", RASTRIGIN_OPENCL, false},
        {"OpenCL C, native_cos", dir + "/rastrigin_native.cl", false},
    };
    std::printf("\nRastrigin, us per island generation (selection, breeding, evaluation)\n");
    for (const Engine engine : {Engine::host, Engine::device}) {
        std::vector<double> builtIn(shapeCount);
        for (const IslandKind& kind : kinds) {
            if (engine == Engine::host && !kind.onHostEngine) continue;
            std::printf("%-8s %-23s", engineName(engine), kind.name);
            for (std::size_t s = 0; s < shapeCount; ++s) {
                GaParameters params = makeGaParameters();
                params.engine = engine;
                params.dimension = shapes[s].dimension;
                params.populationSize = shapes[s].rows;
                params.geneBits = shapes[s].geneBits;
                params.max_int_value = deriveMaxIntValue(params.geneBits);
                params.kernelFile = ARCHIPEL_KERNEL_FILE;
                params.fitnessFile = kind.file;
                params.pythonModule = PYTHON_MODULE_FILE;
                const double time = islandMicroseconds(params);
                if (time < 0.0) {
                    std::printf(" failed\n");
                    return false;
                }
                if (kind.file.empty()) builtIn[s] = time;
                std::printf(" %17.1f %7.2f", time, time / builtIn[s]);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return true;
}

// The examples' objectives over 256 rows of their own dimension.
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
    std::printf("\nexample objectives, us per generation of 256 rows\n");
    for (const Example& example : examples) {
        const ObjectiveLoad load =
            loadUserObjective(example.file, example.dimension, "", PYTHON_MODULE_FILE);
        if (!load.fault.empty()) {
            std::fprintf(stderr, "%s\n", load.fault.c_str());
            return false;
        }
        // Every row within the objective's own bounds.
        std::vector<float> x(256 * std::size_t{example.dimension});
        const VariableBounds& bounds = *load.objective->bounds();
        for (std::size_t k = 0; k < x.size(); ++k) {
            const std::size_t j = k % example.dimension;
            const double share = static_cast<double>(k % 97) / 96.0;
            x[k] =
                static_cast<float>(bounds.lower[j] + share * (bounds.upper[j] - bounds.lower[j]));
        }
        std::vector<float> values(256);
        std::string fault;
        const double time = microsecondsPerCall([&] {
            if (fault.empty()) fault = load.objective->evaluate(x, values);
        });
        if (!fault.empty()) {
            std::fprintf(stderr, "%s\n", fault.c_str());
            return false;
        }
        std::printf("%-44s %10.1f\n", example.name, time);
    }
    return true;
}

}  // namespace

int main() {
    const Shape shapes[] = {{256, 20, 4}, {256, 200, 16}};
    const std::string dir = BENCH_OBJECTIVES_DIR;
    const Kind kinds[] = {
        {"built-in, tabled (host engine)", "", true},
        {"built-in, direct", "", false},
        {"shared library (.so)", RASTRIGIN_LIBRARY, false},
        {"Python with NumPy (.py)", dir + "/rastrigin.py", false},
    };
    std::printf("Rastrigin, us per generation's evaluation (median of %d rounds)\n", rounds);
    std::printf("%-32s", "objective");
    for (const Shape& shape : shapes) {
        std::printf(" %9ux%-3u %2u bits   ratio", shape.rows, shape.dimension, shape.geneBits);
    }
    std::printf("\n");
    std::vector<double> builtIn(std::size(shapes));
    for (const Kind& kind : kinds) {
        std::printf("%-32s", kind.name.c_str());
        for (std::size_t s = 0; s < std::size(shapes); ++s) {
            GaParameters params = makeGaParameters();
            params.geneBits = shapes[s].geneBits;
            params.max_int_value = deriveMaxIntValue(params.geneBits);
            Population p = randomPopulation(shapes[s], params);
            const double time = timeKind(kind, shapes[s], params, p);
            if (time < 0.0) return 1;
            if (&kind == &kinds[0]) builtIn[s] = time;
            std::printf(" %17.1f %7.2f", time, time / builtIn[s]);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return timeIslands(shapes, std::size(shapes)) && timeExamples() ? 0 : 1;
}
