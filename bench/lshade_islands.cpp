// The differential evolution core on CEC 2014 functions (pagmo2's cec2014)
// as islands in one process, to see how a job's budget is best shared:
//
//   lshade_islands DIMENSION ISLANDS [POPULATION_PER_DIMENSION [PERIOD [SEEDS]]]
//
// The job's budget is 10,000 x DIMENSION evaluations, ISLANDS cores share it
// equally (each plans its population reduction over its share), and every
// PERIOD generations (default 10; 0: never) each core's best is offered to
// the next core of the ring, as an island's emigrant reaches its neighbour.
// POPULATION_PER_DIMENSION 0 (the default) keeps the core's own initial
// population (18 x D). Prints per function of the table the median,
// least and largest error f - f* over seeds 1..SEEDS (default 5), errors
// below 1e-8 counted as 0.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pagmo/problems/cec2014.hpp>
#include <vector>

#include "archipel/strategy/lshade.h"

namespace {

struct Plan {
    unsigned dimension = 10;
    unsigned islands = 8;
    double populationPerDimension = 0;
    unsigned period = 10;
    unsigned seeds = 5;
};

using Cores = std::vector<std::unique_ptr<Lshade>>;

Cores makeCores(const Plan& plan, const pagmo::cec2014& problem, unsigned seed) {
    const auto [lower, upper] = problem.get_bounds();
    Cores cores;
    for (unsigned k = 0; k < plan.islands; ++k) {
        RealSearchSetup setup;
        setup.domain = {lower, upper};
        setup.evaluationBudget = 10000ull * plan.dimension / plan.islands;
        setup.seed = 1000ull * seed + k;
        setup.population = static_cast<std::uint32_t>(plan.populationPerDimension * plan.dimension);
        cores.push_back(std::make_unique<Lshade>(setup, LshadeSettings{}));
    }
    return cores;
}

void evolve(Lshade& core, const pagmo::cec2014& problem, unsigned dimension) {
    const std::span<const double> rows = core.ask();
    std::vector<double> values(rows.size() / dimension);
    pagmo::vector_double x(dimension);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::copy_n(rows.begin() + i * dimension, dimension, x.begin());
        values[i] = problem.fitness(x)[0];
    }
    core.tell(values);
}

void migrateAroundTheRing(Cores& cores) {
    std::vector<std::vector<double>> rows;
    std::vector<double> values;
    for (const auto& core : cores) {
        rows.emplace_back(core->bestRow().begin(), core->bestRow().end());
        values.push_back(core->bestValue());
    }
    for (std::size_t k = 0; k < cores.size(); ++k)
        cores[(k + 1) % cores.size()]->offerImmigrant(rows[k], values[k]);
}

double error(const Plan& plan, unsigned function, unsigned seed) {
    const pagmo::cec2014 problem(function, plan.dimension);
    Cores cores = makeCores(plan, problem, seed);
    const std::uint64_t share = 10000ull * plan.dimension / plan.islands;
    for (unsigned generation = 1; cores[0]->evaluations() < share; ++generation) {
        for (auto& core : cores) evolve(*core, problem, plan.dimension);
        if (plan.period != 0 && cores.size() > 1 && generation % plan.period == 0)
            migrateAroundTheRing(cores);
    }
    double best = cores[0]->bestValue();
    for (const auto& core : cores) best = std::min(best, core->bestValue());
    const double e = best - 100.0 * function;
    return e < 1e-8 ? 0 : e;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: lshade_islands DIMENSION ISLANDS [POPULATION_PER_DIMENSION [PERIOD "
                     "[SEEDS]]]\n");
        return 2;
    }
    Plan plan;
    plan.dimension = static_cast<unsigned>(std::atoi(argv[1]));
    plan.islands = static_cast<unsigned>(std::atoi(argv[2]));
    if (argc > 3) plan.populationPerDimension = std::atof(argv[3]);
    if (argc > 4) plan.period = static_cast<unsigned>(std::atoi(argv[4]));
    if (argc > 5) plan.seeds = static_cast<unsigned>(std::atoi(argv[5]));
    const unsigned dimensions[] = {2, 10, 20, 30, 50, 100};
    if (std::find(std::begin(dimensions), std::end(dimensions), plan.dimension) ==
        std::end(dimensions)) {
        std::fprintf(stderr, "lshade_islands: DIMENSION '%s': allowed: 2, 10, 20, 30, 50, 100\n",
                     argv[1]);
        return 2;
    }
    if (plan.islands < 1 || plan.seeds < 1 || plan.populationPerDimension < 0) {
        std::fprintf(stderr,
                     "lshade_islands: ISLANDS and SEEDS: allowed: 1 or more; "
                     "POPULATION_PER_DIMENSION: 0 or more\n");
        return 2;
    }
    std::printf(
        "%u-D, %u islands of %llu evaluations, population %s x D, migration every %u generations\n",
        plan.dimension, plan.islands,
        static_cast<unsigned long long>(10000ull * plan.dimension / plan.islands),
        plan.populationPerDimension > 0 ? argv[3] : "18", plan.period);
    std::printf("%-4s %12s %12s %12s\n", "", "median", "least", "largest");
    for (const unsigned function : {1u, 4u, 6u, 8u, 9u, 10u, 11u, 17u}) {
        std::vector<double> errors;
        for (unsigned seed = 1; seed <= plan.seeds; ++seed)
            errors.push_back(error(plan, function, seed));
        std::sort(errors.begin(), errors.end());
        std::printf("F%-3u %12.4g %12.4g %12.4g\n", function, errors[errors.size() / 2],
                    errors.front(), errors.back());
    }
    return 0;
}
