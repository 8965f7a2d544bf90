// The CMA-ES core's own work per evaluation beside pagmo2's cmaes, in one
// process, in interleaved rounds:
//
//   cmaes_bench [rounds] [generations]   (default: 7, 300)
//
// Shapes: 30-D and 100-D, each at the default population (4 + floor(3 ln D))
// and at 256, on the sphere in [-5, 5]^D (a trivial objective: the
// strategies' work dominates). Each round times, per shape, `generations`
// ask/tell cycles of the core (the objective's time left out) and one
// pagmo::cmaes evolve of as many generations (its objective calls in it:
// its time less the same number of sphere evaluations timed alone is its
// own work). Prints per shape the median time per evaluation of each, and
// the ratio core / pagmo of the medians (the target: at most 0.5 at 100-D).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <vector>

#include "archipel/strategy/cmaes.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double sphere(const double* x, std::size_t dimension) {
    double sum = 0;
    for (std::size_t j = 0; j < dimension; ++j) sum += x[j] * x[j];
    return sum;
}

struct SphereProblem {
    unsigned dimension = 1;
    pagmo::vector_double fitness(const pagmo::vector_double& x) const {
        return {sphere(x.data(), x.size())};
    }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
        return {pagmo::vector_double(dimension, -5.0), pagmo::vector_double(dimension, 5.0)};
    }
};

struct Shape {
    std::uint32_t dimension;
    std::uint32_t population;  // 0: the default
};

// Seconds of the core's ask and tell over the generations.
double timeCore(const Shape& shape, unsigned generations, unsigned seed) {
    RealSearchSetup setup;
    setup.domain.lower.assign(shape.dimension, -5.0);
    setup.domain.upper.assign(shape.dimension, 5.0);
    setup.seed = seed;
    setup.population = shape.population;
    setup.evaluationBudget = std::uint64_t{1} << 40;
    Cmaes core(setup, CmaesSettings{});
    std::vector<double> values;
    double seconds = 0;
    for (unsigned g = 0; g < generations; ++g) {
        auto started = Clock::now();
        const std::span<const double> rows = core.ask();
        seconds += secondsSince(started);
        values.resize(rows.size() / shape.dimension);
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = sphere(&rows[k * shape.dimension], shape.dimension);
        started = Clock::now();
        core.tell(values);
        seconds += secondsSince(started);
    }
    return seconds;
}

// Seconds of pagmo's evolve, less those of its sphere evaluations.
double timePagmo(const Shape& shape, std::uint32_t population, unsigned generations,
                 unsigned seed) {
    pagmo::problem problem{SphereProblem{shape.dimension}};
    pagmo::population start{problem, population, seed};
    // Tolerances 0: every generation runs, as the core's do.
    pagmo::cmaes algorithm{generations, -1, -1, -1, -1, 0.3, 0, 0, false, false, seed};
    auto started = Clock::now();
    const pagmo::population end = algorithm.evolve(start);
    const double evolve = secondsSince(started);
    std::vector<double> row(shape.dimension, 0.5);
    started = Clock::now();
    volatile double sink = 0;
    for (std::size_t k = 0; k < std::size_t{generations} * population; ++k) {
        row[k % shape.dimension] += 1e-9;
        sink = sink + sphere(row.data(), row.size());
    }
    const double objective = secondsSince(started);
    (void)end;
    return std::max(0.0, evolve - objective);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned rounds = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 7;
    const unsigned generations = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 300;
    if (rounds == 0 || generations == 0) {
        std::fprintf(stderr, "cmaes_bench [rounds] [generations]: both whole numbers from 1\n");
        return 2;
    }
    const Shape shapes[] = {{30, 0}, {30, 256}, {100, 0}, {100, 256}};
    std::printf("%u rounds of %u generations, sphere, own work per evaluation (microseconds)\n",
                rounds, generations);
    std::printf("%-5s %-10s %12s %12s %8s\n", "D", "population", "core", "pagmo", "ratio");
    for (const Shape& shape : shapes) {
        RealSearchSetup setup;
        setup.domain.lower.assign(shape.dimension, -5.0);
        setup.population = shape.population;
        const std::uint32_t population = cmaesDefaultPopulation(setup);
        const double evaluations = static_cast<double>(generations) * population;
        std::vector<double> core, pagmo;
        for (unsigned round = 0; round < rounds; ++round) {
            core.push_back(timeCore(shape, generations, round + 1) / evaluations * 1e6);
            pagmo.push_back(timePagmo(shape, population, generations, round + 1) / evaluations *
                            1e6);
        }
        std::printf("%-5u %-10u %12.3f %12.3f %8.3f\n", shape.dimension, population, median(core),
                    median(pagmo), median(core) / median(pagmo));
    }
    return 0;
}
