/*
 * Times one pagmo::sga run on 20-variable Rastrigin. runPagmoSga builds the seeded population,
 * picks one of two configured algorithms and puts a steady clock around the evolve call alone.
 */
#include "bench/pagmo_sga.h"

#include <chrono>
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/sga.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/problems/rastrigin.hpp>

namespace {

constexpr unsigned dimension = 20;
constexpr unsigned populationSize = 256;
constexpr unsigned generations = 1000;

pagmo::sga islandLikeSga(unsigned seed) {
    const double crossoverProbability = 0.5;
    const double sbxIndex = 1.0;  // used by "sbx" crossover only
    // With 20 variables this is 1/21, so a child has 20/21, about 0.95, of a variable redrawn on
    // average.
    const double mutationProbability = 1.0 / (dimension + 1);
    const double mutationWidth = 1.0;  // used by "gaussian" and "polynomial" only
    const unsigned parentsKept = 2;
    return pagmo::sga(generations, crossoverProbability, sbxIndex, mutationProbability,
                      mutationWidth, parentsKept, "binomial", "uniform", "truncated", seed);
}

pagmo::sga defaultSga(unsigned seed) {
    pagmo::sga sga(generations);
    // Without an explicit seed pagmo draws a random one, and runs would not repeat.
    sga.set_seed(seed);
    return sga;
}

}  // namespace

const char* pagmoSettingsName(PagmoSettings settings) {
    return settings == PagmoSettings::islandLike ? "island-like" : "defaults";
}

PagmoSgaRun runPagmoSga(std::uint32_t seed, PagmoSettings settings) {
    pagmo::population population{pagmo::problem{pagmo::rastrigin{dimension}}, populationSize, seed};
    const pagmo::algorithm algorithm{settings == PagmoSettings::islandLike ? islandLikeSga(seed)
                                                                           : defaultSga(seed)};
    // Constructing the population already evaluated its 256 individuals, so that cost stays
    // outside the timed span; one evolve call runs all 1000 generations.
    const auto started = std::chrono::steady_clock::now();
    population = algorithm.evolve(population);
    const auto stopped = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(stopped - started).count(), population.champion_f()[0]};
}
