// The CMA-ES core beside pagmo2's cmaes at equal evaluations and seeds:
//
//   cmaes_peer_bench [seeds] [evaluations per dimension]   (defaults: 5, 10000)
//
// On the problems of bench/cmaes_problems.h at 10-D and 30-D: the core with
// its defaults (population 4 + floor(3 ln D), IPOP restarts) and at
// population 32, and pagmo::cmaes with its defaults (bounds forced) at
// populations 32 and 256, generations = evaluations / population (pagmo
// has no restarts and may stop early on its own tolerances). Prints the
// median error f - f* over the seeds (below 1e-8 as 0) and how many seeds
// reached 1e-8.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <vector>

#include "archipel/strategy/cmaes.h"
#include "bench/cmaes_problems.h"

namespace {

using namespace cmaes_problems;

// Each call of coreError or pagmoError searches one seeded instance within an evaluation budget
// and returns the best value found, which is already the error because the problems have their
// optimum at about 0. PagmoProblem presents an instance to pagmo through fitness and get_bounds.
// The columns table pairs a runner with a population, and main walks dimension, problem, column
// and seed, taking the median per column. Both runners build their instance from the same problem,
// dimension and seed, so the columns of a row are comparable.
struct PagmoProblem {
    // Points into the static problems table, so the copies pagmo makes of this struct stay valid.
    // The null default is there for default construction, which pagmo requires of a problem type;
    // both methods need it set.
    const Problem* problem = nullptr;
    Instance instance;
    std::uint32_t dimension = 1;
    pagmo::vector_double fitness(const pagmo::vector_double& x) const {
        return {valueAt(*problem, instance, x.data(), dimension)};
    }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
        return {pagmo::vector_double(dimension, -problem->bound),
                pagmo::vector_double(dimension, problem->bound)};
    }
};

double coreError(const Problem& problem, std::uint32_t dimension, unsigned seed,
                 std::uint64_t budget, std::uint32_t population) {
    const Instance instance = instanceOf(problem, dimension, seed);
    RealSearchSetup setup;
    setup.domain.lower.assign(dimension, -problem.bound);
    setup.domain.upper.assign(dimension, problem.bound);
    setup.seed = seed;
    setup.evaluationBudget = budget;
    setup.population = population;
    Cmaes core(setup, CmaesSettings{});
    std::vector<double> values;
    // The budget is checked between generations only, as ask and tell work on whole batches.
    while (core.evaluations() < budget) {
        const std::span<const double> rows = core.ask();
        // The row count is read from each batch because restarts can change the population.
        values.resize(rows.size() / dimension);
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = valueAt(problem, instance, &rows[k * dimension], dimension);
        core.tell(values);
    }
    return core.bestValue();
}

double pagmoError(const Problem& problem, std::uint32_t dimension, unsigned seed,
                  std::uint64_t budget, std::uint32_t population) {
    const pagmo::problem wrapped{
        PagmoProblem{&problem, instanceOf(problem, dimension, seed), dimension}};
    // Building the population below already costs one evaluation per individual, so that share
    // comes off first: a budget of 100000 at population 32 gives 99968 / 32 = 3124 generations.
    // The subtraction is unsigned, so the budget must not be below the population.
    const auto generations = static_cast<unsigned>((budget - population) / population);
    pagmo::cmaes algorithm{generations, -1, -1, -1, -1, 0.5, 1e-6, 1e-6, false, true, seed};
    const pagmo::population end = algorithm.evolve(pagmo::population{wrapped, population, seed});
    return end.champion_f()[0];
}

struct Column {
    const char* name;
    double (*error)(const Problem&, std::uint32_t, unsigned, std::uint64_t, std::uint32_t);
    // Only coreError accepts 0; pagmoError divides by it.
    std::uint32_t population;  // 0: the default
};
const Column columns[] = {
    {"core", coreError, 0},
    {"core, 32", coreError, 32},
    {"pagmo, 32", pagmoError, 32},
    {"pagmo, 256", pagmoError, 256},
};

}  // namespace

int main(int argc, char** argv) {
    const unsigned seeds = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 5;
    const unsigned perDimension = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 10000;
    // At least 100 per dimension gives 1000 evaluations at 10-D, which keeps the budget above the
    // largest population, 256.
    if (seeds == 0 || perDimension < 100) {
        std::fprintf(stderr,
                     "cmaes_peer_bench [seeds] [evaluations per dimension]: "
                     "seeds from 1, evaluations from 100\n");
        return 2;
    }
    std::printf("%u seeds, %u x D evaluations; median error (seeds at 1e-8)\n", seeds,
                perDimension);
    std::printf("%-20s %3s", "problem", "D");
    for (const Column& column : columns) std::printf(" %18s", column.name);
    std::printf("\n");
    for (const std::uint32_t dimension : {10u, 30u}) {
        for (const Problem& problem : problems) {
            std::printf("%-20s %3u", problem.name, dimension);
            for (const Column& column : columns) {
                std::vector<double> errors;
                unsigned reached = 0;
                for (unsigned seed = 1; seed <= seeds; ++seed) {
                    double error =
                        column.error(problem, dimension, seed,
                                     std::uint64_t{perDimension} * dimension, column.population);
                    // Also turns a slightly negative rounding result into 0, and lets the next
                    // lines count successes by an exact comparison.
                    if (error < 1e-8) error = 0;
                    errors.push_back(error);
                    reached += error == 0 ? 1 : 0;
                }
                std::sort(errors.begin(), errors.end());
                // With an even number of seeds this is the upper of the two middle errors, e.g.
                // index 2 of 4.
                std::printf("   %9.3g (%2u/%u)", errors[errors.size() / 2], reached, seeds);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
