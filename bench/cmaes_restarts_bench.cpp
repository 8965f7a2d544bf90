// The CMA-ES core's restart schemes (and initial steps) side by side at equal
// evaluations and seeds:
//
//   cmaes_restarts_bench [seeds] [evaluations per dimension] [initial steps...]
//   (defaults: 5, 10000, 0.3)
//
// Problems: Rastrigin shifted, Rastrigin shifted and rotated, Rosenbrock
// shifted, an ellipsoid of condition 1e6 rotated, Schwefel 2.26 (optimum
// near the bounds), at 10-D and 30-D. Each seed draws the problem's shift
// and rotation and the core's seed. Prints per problem, dimension, initial
// step and scheme the median error f - f* over the seeds (errors below 1e-8
// as 0), how many seeds reached 1e-8, and the restarts made (median).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archipel/strategy/cmaes.h"
#include "bench/cmaes_problems.h"

namespace {

using namespace cmaes_problems;

struct Outcome {
    double error;
    std::uint32_t restarts;
};

Outcome runOnce(const Problem& problem, std::uint32_t dimension, unsigned seed,
                std::uint64_t budget, const CmaesSettings& settings) {
    const Instance instance = instanceOf(problem, dimension, seed);
    RealSearchSetup setup;
    setup.domain.lower.assign(dimension, -problem.bound);
    setup.domain.upper.assign(dimension, problem.bound);
    setup.seed = seed;
    setup.evaluationBudget = budget;
    Cmaes core(setup, settings);
    std::vector<double> values;
    while (core.evaluations() < budget) {
        const std::span<const double> rows = core.ask();
        values.resize(rows.size() / dimension);
        for (std::size_t k = 0; k < values.size(); ++k) {
            values[k] = valueAt(problem, instance, &rows[k * dimension], dimension);
        }
        core.tell(values);
    }
    const double error = core.bestValue();
    return {error < 1e-8 ? 0.0 : error, core.restarts()};
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned seeds = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 5;
    const unsigned perDimension = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 10000;
    std::vector<double> steps;
    for (int a = 3; a < argc; ++a) steps.push_back(std::atof(argv[a]));
    if (steps.empty()) steps.push_back(CmaesSettings{}.initialStep);
    if (seeds == 0 || perDimension == 0) {
        std::fprintf(stderr,
                     "cmaes_restarts_bench [seeds] [evaluations per dimension] [steps...]: "
                     "whole numbers from 1, steps in (0, 1]\n");
        return 2;
    }
    const CmaesRestarts schemes[] = {CmaesRestarts::ipop, CmaesRestarts::bipop,
                                     CmaesRestarts::none};
    std::printf("%u seeds, %u x D evaluations; median error (seeds at 1e-8) [restarts]\n", seeds,
                perDimension);
    std::printf("%-20s %3s %5s", "problem", "D", "step");
    for (const CmaesRestarts scheme : schemes) std::printf(" %24s", cmaesRestartsName(scheme));
    std::printf("\n");
    for (const std::uint32_t dimension : {10u, 30u}) {
        for (const Problem& problem : problems) {
            for (const double step : steps) {
                std::printf("%-20s %3u %5.2f", problem.name, dimension, step);
                for (const CmaesRestarts scheme : schemes) {
                    CmaesSettings settings;
                    settings.restarts = scheme;
                    settings.initialStep = step;
                    if (!cmaesSettingsError(settings).empty()) {
                        std::fprintf(stderr, "step %g: %s\n", step,
                                     cmaesSettingsError(settings).c_str());
                        return 2;
                    }
                    std::vector<double> errors;
                    std::vector<std::uint32_t> restarts;
                    unsigned reached = 0;
                    for (unsigned seed = 1; seed <= seeds; ++seed) {
                        const Outcome outcome =
                            runOnce(problem, dimension, seed,
                                    std::uint64_t{perDimension} * dimension, settings);
                        errors.push_back(outcome.error);
                        restarts.push_back(outcome.restarts);
                        reached += outcome.error == 0 ? 1 : 0;
                    }
                    std::printf("   %10.3g (%u/%u) [%4u]", median(errors), reached, seeds,
                                median(restarts));
                }
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
