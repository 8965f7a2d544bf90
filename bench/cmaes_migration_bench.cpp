// What immigrants injected into CMA-ES cores buy: islands of the core in one
// process, in a ring, against the same islands isolated, at equal
// evaluations and seeds:
//
//   cmaes_migration_bench [seeds] [islands] [evaluations per dimension] [period]
//   (defaults: 11, 8, 10000, 10)
//
// The job's evaluations (per dimension, times D) are split evenly between
// the islands. The islands take turns, one generation each; with migration,
// every `period` generations of its own an island offers its best row and
// value to the next island of the ring (offerImmigrant, which injects it).
// Prints per problem (bench/cmaes_problems.h) and dimension the median over
// the seeds of the job's best error (below 1e-8 as 0), with how many seeds
// reached 1e-8 and how many offers were taken (median).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "archipel/strategy/cmaes.h"
#include "bench/cmaes_problems.h"

namespace {

using namespace cmaes_problems;

struct Outcome {
    double error;
    std::uint64_t taken;
};

Outcome runJob(const Problem& problem, std::uint32_t dimension, unsigned seed, unsigned islands,
               std::uint64_t budgetPerIsland, unsigned period) {
    const Instance instance = instanceOf(problem, dimension, seed);
    std::vector<std::unique_ptr<Cmaes>> cores;
    for (unsigned i = 0; i < islands; ++i) {
        RealSearchSetup setup;
        setup.domain.lower.assign(dimension, -problem.bound);
        setup.domain.upper.assign(dimension, problem.bound);
        setup.seed = seed * 1000u + i;
        setup.evaluationBudget = budgetPerIsland;
        cores.push_back(std::make_unique<Cmaes>(setup, CmaesSettings{}));
    }
    std::vector<std::uint64_t> generations(islands, 0);
    std::uint64_t taken = 0;
    std::vector<double> values;
    for (bool running = true; running;) {
        running = false;
        for (unsigned i = 0; i < islands; ++i) {
            Cmaes& core = *cores[i];
            if (core.evaluations() >= budgetPerIsland) continue;
            running = true;
            const std::span<const double> rows = core.ask();
            values.resize(rows.size() / dimension);
            for (std::size_t k = 0; k < values.size(); ++k)
                values[k] = valueAt(problem, instance, &rows[k * dimension], dimension);
            core.tell(values);
            if (period == 0 || ++generations[i] % period != 0) continue;
            Cmaes& next = *cores[(i + 1) % islands];
            if (next.evaluations() < budgetPerIsland)
                taken += next.offerImmigrant(core.bestRow(), core.bestValue()) ? 1 : 0;
        }
    }
    double best = cores[0]->bestValue();
    for (const auto& core : cores) best = std::min(best, core->bestValue());
    return {best < 1e-8 ? 0.0 : best, taken};
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned seeds = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 11;
    const unsigned islands = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 8;
    const unsigned perDimension = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 10000;
    const unsigned period = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 10;
    if (seeds == 0 || islands < 2 || perDimension == 0 || period == 0) {
        std::fprintf(stderr,
                     "cmaes_migration_bench [seeds] [islands] [evaluations per dimension] "
                     "[period]: whole numbers from 1 (islands from 2)\n");
        return 2;
    }
    std::printf(
        "%u seeds, %u islands, %u x D evaluations in all, every %u generations; "
        "median error (seeds at 1e-8) [offers taken]\n",
        seeds, islands, perDimension, period);
    std::printf("%-20s %3s %24s %24s\n", "problem", "D", "isolated", "ring");
    for (const std::uint32_t dimension : {10u, 30u}) {
        const std::uint64_t perIsland = std::uint64_t{perDimension} * dimension / islands;
        for (const Problem& problem : problems) {
            std::printf("%-20s %3u", problem.name, dimension);
            for (const unsigned every : {0u, period}) {
                std::vector<double> errors;
                std::vector<std::uint64_t> taken;
                unsigned reached = 0;
                for (unsigned seed = 1; seed <= seeds; ++seed) {
                    const Outcome outcome =
                        runJob(problem, dimension, seed, islands, perIsland, every);
                    errors.push_back(outcome.error);
                    taken.push_back(outcome.taken);
                    reached += outcome.error == 0 ? 1 : 0;
                }
                std::printf("   %10.3g (%2u/%u) [%4llu]", median(errors), reached, seeds,
                            static_cast<unsigned long long>(median(taken)));
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
