// Micro-benchmarks of the island's host step over one population of 256 x 20
// genes: the fitness value by value and from the grid table, the random
// values (one output at a time, in vector lanes as two arrays and as
// flagged words), and parent selection.
#include <benchmark/benchmark.h>

#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/problem.h"
#include "archipel/ga/rand15.h"
#include "archipel/ga/selection.h"

namespace {

const GaParameters params = makeGaParameters();

struct Population {
    std::vector<std::uint32_t> genes;
    std::vector<float> values;
    std::vector<float> fitness;
};

Population randomPopulation() {
    Population p;
    const std::size_t count = std::size_t{params.populationSize} * params.dimension;
    Rand15State generator;
    seedRand15(generator, 2024);
    p.genes.resize(count);
    for (auto& g : p.genes) g = rand15(generator) % 16;
    p.values.resize(count);
    decodeGenes(p.genes.data(), p.values.data(), std::uint32_t(count), params.min, params.max,
                params.max_int_value);
    p.fitness.resize(params.populationSize);
    return p;
}

void fitnessValueByValue(benchmark::State& state) {
    Population p = randomPopulation();
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < params.populationSize; ++i) {
            p.fitness[i] = rastriginFitness(&p.values[i * params.dimension], params.dimension);
        }
        benchmark::DoNotOptimize(p.fitness.data());
    }
}
BENCHMARK(fitnessValueByValue);

void fitnessFromGridTable(benchmark::State& state) {
    Population p = randomPopulation();
    const GridFitnessTable table =
        makeGridFitnessTable(params.min, params.max, params.max_int_value);
    for (auto _ : state) {
        gridFitnessOfRows(table, p.genes.data(), p.values.data(), params.populationSize,
                          params.dimension, p.fitness.data());
        benchmark::DoNotOptimize(p.fitness.data());
    }
}
BENCHMARK(fitnessFromGridTable);

// Each built-in problem over the same 256 x 20 population of 4-bit genes,
// decoded on the problem's own domain: from the grid tables (evaluateRows)
// and value by value (problemFitness). The argument is the problem's index.
Population problemPopulation(const Problem& problem) {
    Population p = randomPopulation();
    decodeGenes(p.genes.data(), p.values.data(), std::uint32_t(p.values.size()), problem.min,
                problem.max, params.max_int_value);
    return p;
}

void problemFromGridTables(benchmark::State& state) {
    const Problem& problem = builtInProblems()[std::size_t(state.range(0))];
    state.SetLabel(problem.name);
    Population p = problemPopulation(problem);
    const ProblemEvaluator evaluator = makeProblemEvaluator(problem, problem.min, problem.max,
                                                            params.max_int_value, params.dimension);
    for (auto _ : state) {
        evaluateRows(evaluator, p.genes.data(), p.values.data(), params.populationSize,
                     params.dimension, p.fitness.data());
        benchmark::DoNotOptimize(p.fitness.data());
    }
}
BENCHMARK(problemFromGridTables)->DenseRange(0, int(builtInProblems().size()) - 1);

void problemValueByValue(benchmark::State& state) {
    const Problem& problem = builtInProblems()[std::size_t(state.range(0))];
    state.SetLabel(problem.name);
    Population p = problemPopulation(problem);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < params.populationSize; ++i) {
            p.fitness[i] =
                problemFitness(problem, &p.values[i * params.dimension], params.dimension);
        }
        benchmark::DoNotOptimize(p.fitness.data());
    }
}
BENCHMARK(problemValueByValue)->DenseRange(0, int(builtInProblems().size()) - 1);

void randomValues(benchmark::State& state) {
    const std::size_t count = std::size_t{params.populationSize} * params.dimension;
    std::vector<std::uint32_t> cross(count), mutate(count);
    Rand15State generator;
    seedRand15(generator, 1);
    for (auto _ : state) {
        const DrawDivisor mutationValues = makeDrawDivisor(params.dimension + 1);
        rand15Pairs(generator, cross.data(), mutate.data(), std::uint32_t(count),
                    [&](std::uint32_t draw) { return drawRemainder(draw, mutationValues); });
        benchmark::DoNotOptimize(mutate.data());
    }
}
BENCHMARK(randomValues);

// The island's way in the widest lanes the CPU runs (argument 1) and in the
// plain lanes of CPUs without AVX2 (argument 0).
void randomValuesInLanes(benchmark::State& state) {
    const DrawLanes lanes = state.range(0) == 1 ? widestDrawLanes() : DrawLanes::plain;
    state.SetLabel(lanes == DrawLanes::avx2 ? "avx2" : "plain");
    const std::size_t count = std::size_t{params.populationSize} * params.dimension;
    std::vector<std::uint32_t> cross(count), mutate(count);
    Rand15State generator;
    seedRand15(generator, 1);
    for (auto _ : state) {
        rand15PairsWithRemainder(generator, cross.data(), mutate.data(), std::uint32_t(count),
                                 makeDrawDivisor(params.dimension + 1), lanes);
        benchmark::DoNotOptimize(mutate.data());
    }
}
BENCHMARK(randomValuesInLanes)->Arg(1)->Arg(0);

// The same draws as one word per gene, the crossover mask with a flag where
// the mutation value is zero (rand15FlaggedPairs), as the host engine and
// the fused device sequence draw them; arguments as above.
void randomWordsInLanes(benchmark::State& state) {
    const DrawLanes lanes = state.range(0) == 1 ? widestDrawLanes() : DrawLanes::plain;
    state.SetLabel(lanes == DrawLanes::avx2 ? "avx2" : "plain");
    std::vector<std::uint32_t> words(std::size_t{params.populationSize} * params.dimension);
    Rand15State generator;
    seedRand15(generator, 1);
    for (auto _ : state) {
        rand15FlaggedPairs(generator, words.data(), std::uint32_t(words.size()),
                           makeDrawDivisor(params.dimension + 1), 1u << 31, lanes);
        benchmark::DoNotOptimize(words.data());
    }
}
BENCHMARK(randomWordsInLanes)->Arg(1)->Arg(0);

void parentSelection(benchmark::State& state) {
    Population p = randomPopulation();
    for (std::uint32_t i = 0; i < params.populationSize; ++i) {
        p.fitness[i] = rastriginFitness(&p.values[i * params.dimension], params.dimension);
    }
    std::vector<std::uint32_t> first(params.dimension), second(params.dimension);
    for (auto _ : state) {
        float firstValue = 1e9f, secondValue = 1e9f;
        benchmark::DoNotOptimize(selectParents(p.fitness.data(), p.genes.data(), first.data(),
                                               second.data(), firstValue, secondValue,
                                               params.populationSize, params.dimension));
    }
}
BENCHMARK(parentSelection);

}  // namespace

BENCHMARK_MAIN();
