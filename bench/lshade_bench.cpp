// The differential evolution core (archipel/strategy/lshade.h) beside
// pagmo2's de1220, in one process:
//
//   lshade_bench [rounds]   (default: 7)
//
// Speed: the core's own work per evaluation at the island's shape
// (population 64, 30-D) against de1220's evolve on the same shape, both with
// a trivial objective (the sum of the row) that costs a few nanoseconds.
// Each round times 2000 generations of each side in turn; the figures are
// medians over the rounds. For the core the ask and tell alone are timed
// (the objective excluded), and, beside it, the whole loop with the
// objective, so that the ratio can be read either way; de1220's evolve
// includes pagmo's own call of the objective, which cannot be taken out.
// The core's budget is set far away so that its population stays at 64
// while it is timed.
//
// Quality: Rosenbrock 30-D on [-5, 10] with 512,000 evaluations (one
// island's share of 8 x 256 x 2000), seeds 1..5: the core with its
// defaults, and de1220 (population 64, 8000 generations) and cmaes
// (population 64) at the same evaluations and seeds, one island each, no
// migration.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/algorithms/de1220.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/problems/rosenbrock.hpp>
#include <pagmo/types.hpp>
#include <span>
#include <vector>

#include "archipel/strategy/lshade.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned speedDimension = 30;
constexpr unsigned speedPopulation = 64;
constexpr unsigned speedGenerations = 2000;

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double rowSum(std::span<const double> row) {
    return std::accumulate(row.begin(), row.end(), 0.0);
}

struct SumProblem {
    pagmo::vector_double fitness(const pagmo::vector_double& x) const { return {rowSum(x)}; }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
        return {pagmo::vector_double(speedDimension, -5.0),
                pagmo::vector_double(speedDimension, 5.0)};
    }
};

struct CoreTimes {
    double strategyPerEvaluation = 0;  // ask and tell only
    double loopPerEvaluation = 0;      // with the objective
};

CoreTimes timeCore(unsigned seed) {
    RealSearchSetup setup;
    setup.domain.lower.assign(speedDimension, -5.0);
    setup.domain.upper.assign(speedDimension, 5.0);
    setup.seed = seed;
    setup.population = speedPopulation;
    setup.evaluationBudget = 1ull << 60;
    Lshade core(setup, LshadeSettings{});
    std::vector<double> values;
    double strategy = 0;
    std::uint64_t evaluations = 0;
    const auto loopStarted = Clock::now();
    for (unsigned g = 0; g <= speedGenerations; ++g) {
        auto started = Clock::now();
        const std::span<const double> rows = core.ask();
        strategy += seconds(started);
        values.resize(rows.size() / speedDimension);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = rowSum(rows.subspan(i * speedDimension, speedDimension));
        started = Clock::now();
        core.tell(values);
        strategy += seconds(started);
        evaluations += values.size();
    }
    const double loop = seconds(loopStarted);
    return {strategy / static_cast<double>(evaluations), loop / static_cast<double>(evaluations)};
}

double timeDe1220(unsigned seed) {
    pagmo::population population{pagmo::problem{SumProblem{}}, speedPopulation, seed};
    // ftol and xtol 0: run every generation.
    const pagmo::algorithm algorithm{pagmo::de1220(
        speedGenerations, pagmo::de1220_statics<void>::allowed_variants, 1, 0.0, 0.0, false, seed)};
    const std::uint64_t before = population.get_problem().get_fevals();
    const auto started = Clock::now();
    population = algorithm.evolve(population);
    const double elapsed = seconds(started);
    const std::uint64_t evaluations = population.get_problem().get_fevals() - before;
    return elapsed / static_cast<double>(evaluations);
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void printSpeed(int rounds) {
    std::vector<double> strategy;
    std::vector<double> loop;
    std::vector<double> peer;
    for (int round = 0; round < rounds; ++round) {
        const auto seed = static_cast<unsigned>(round + 1);
        const CoreTimes core = timeCore(seed);
        strategy.push_back(core.strategyPerEvaluation);
        loop.push_back(core.loopPerEvaluation);
        peer.push_back(timeDe1220(seed));
    }
    const double peerTime = median(peer);
    std::printf("speed: population %u, %u-D, %u generations, medians of %d rounds\n",
                speedPopulation, speedDimension, speedGenerations, rounds);
    std::printf("  %-34s %9s %12s\n", "", "ns/eval", "x de1220");
    std::printf("  %-34s %9.1f %12.3f\n", "lshade ask+tell (objective out)", 1e9 * median(strategy),
                median(strategy) / peerTime);
    std::printf("  %-34s %9.1f %12.3f\n", "lshade loop with the objective", 1e9 * median(loop),
                median(loop) / peerTime);
    std::printf("  %-34s %9.1f %12.3f\n", "pagmo de1220 evolve", 1e9 * peerTime, 1.0);
}

constexpr unsigned qualityDimension = 30;
constexpr std::uint64_t qualityBudget = 512000;
constexpr unsigned peerPopulation = 64;

double rosenbrock(std::span<const double> x) {
    double sum = 0;
    for (std::size_t j = 0; j + 1 < x.size(); ++j) {
        const double a = x[j + 1] - x[j] * x[j];
        const double b = 1 - x[j];
        sum += 100 * a * a + b * b;
    }
    return sum;
}

double coreOnRosenbrock(unsigned seed) {
    RealSearchSetup setup;
    setup.domain.lower.assign(qualityDimension, -5.0);
    setup.domain.upper.assign(qualityDimension, 10.0);
    setup.seed = seed;
    setup.evaluationBudget = qualityBudget;
    Lshade core(setup, LshadeSettings{});
    std::vector<double> values;
    while (core.evaluations() < qualityBudget) {
        const std::span<const double> rows = core.ask();
        values.resize(rows.size() / qualityDimension);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = rosenbrock(rows.subspan(i * qualityDimension, qualityDimension));
        core.tell(values);
    }
    return core.bestValue();
}

double peerOnRosenbrock(const pagmo::algorithm& algorithm, unsigned seed) {
    pagmo::population population{pagmo::problem{pagmo::rosenbrock{qualityDimension}},
                                 peerPopulation, seed};
    population = algorithm.evolve(population);
    return population.champion_f()[0];
}

void printQuality() {
    const unsigned generations = static_cast<unsigned>(qualityBudget / peerPopulation);
    std::printf("\nquality: Rosenbrock %u-D on [-5, 10], %llu evaluations, best value\n",
                qualityDimension, static_cast<unsigned long long>(qualityBudget));
    std::printf("  %-6s %14s %14s %14s\n", "seed", "lshade", "de1220 (64)", "cmaes (64)");
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const double core = coreOnRosenbrock(seed);
        const pagmo::algorithm de{pagmo::de1220(
            generations, pagmo::de1220_statics<void>::allowed_variants, 1, 0.0, 0.0, false, seed)};
        // cmaes counts one generation as population evaluations; its
        // stopping tolerances off so that it spends the whole budget.
        const pagmo::algorithm cmaes{
            pagmo::cmaes(generations, -1, -1, -1, -1, 0.5, 0.0, 0.0, false, true, seed)};
        std::printf("  %-6u %14.6g %14.6g %14.6g\n", seed, core, peerOnRosenbrock(de, seed),
                    peerOnRosenbrock(cmaes, seed));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    if (rounds < 1) {
        std::fprintf(stderr, "lshade_bench: rounds '%s': allowed: a whole number from 1\n",
                     argv[1]);
        return 2;
    }
    printSpeed(rounds);
    printQuality();
    return 0;
}
