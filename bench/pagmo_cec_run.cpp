// pagmo2's archipelago on one CEC 2014 function, run once as a whole process
// for bench/cec:
//
//   pagmo_cec_run ALGORITHM POPULATION FUNCTION DIMENSION SEED
//                 [ISLANDS [EVALUATIONS [MIGRATION_PERIOD]]]   (default 8 10000xD 20)
//
// ALGORITHM is sade, de1220, cmaes, pso_gen or sga. ISLANDS thread islands
// of POPULATION each form a ring (pagmo::ring: each island's neighbours
// are the one before and after it, weight 1) with the archipelago's own
// migration defaults: the best individual of an island goes to its
// neighbours (select_best(1)), replaces the worst where it is better
// (fair_replace(1)), point to point, migrants preserved. pagmo migrates
// between two evolve calls of an island, so an island runs its generations
// in calls of about MIGRATION_PERIOD generations each, archipel's default
// period. EVALUATIONS is the whole job's budget: every island gets its
// share, its initial population and then whole generations within it
// (POPULATION evaluations each), so the job makes at most EVALUATIONS.
//
// Prints one line:
//   best <f> error <f - f*> evaluations <n> evolve_ms <t>
// best: the lowest champion over the islands (f itself, f* = 100 x
// FUNCTION); evaluations: the islands' fitness evaluations added up;
// evolve_ms: from the first initial population to the end of evolution.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/algorithms/de1220.hpp>
#include <pagmo/algorithms/pso_gen.hpp>
#include <pagmo/algorithms/sade.hpp>
#include <pagmo/algorithms/sga.hpp>
#include <pagmo/archipelago.hpp>
#include <pagmo/islands/thread_island.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/problems/cec2014.hpp>
#include <pagmo/topologies/ring.hpp>
#include <string>

#include "bench/pagmo_message.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    std::string algorithm;
    unsigned long population = 0;
    unsigned long function = 0;
    unsigned long dimension = 0;
    unsigned long seed = 0;
    unsigned long islands = 8;
    unsigned long evaluations = 0;
    unsigned long period = 20;
};

// An island's generations split into evolve calls (one migration after
// each) of equal length, none longer than the period: the length that
// leaves the fewest of the budget's generations unused, the longest of
// those.
struct Schedule {
    unsigned calls = 0;
    unsigned generationsPerCall = 0;
};

Schedule scheduleOf(const Run& run) {
    const unsigned long share = run.evaluations / run.islands;
    const unsigned long generations = (share - run.population) / run.population;
    Schedule best;
    for (unsigned long length = std::min(run.period, generations); length >= 1; --length) {
        const unsigned long calls = generations / length;
        if (calls * length > static_cast<unsigned long>(best.calls) * best.generationsPerCall)
            best = {static_cast<unsigned>(calls), static_cast<unsigned>(length)};
    }
    return best;
}

// pagmo's settings but for three: memory on, so that an algorithm's adapted
// state (sade's F and CR, cmaes' mean, step and covariance, pso_gen's
// velocities) carries from one evolve call to the next as in one long run;
// the tolerances that end sade, de1220 and cmaes on a converged population
// off (0), so that every algorithm spends its whole budget; cmaes' samples
// kept in the box, where the function is defined and archipel searches.
pagmo::algorithm makeAlgorithm(const std::string& name, unsigned generations, unsigned seed) {
    if (name == "sade")
        return pagmo::algorithm{pagmo::sade(generations, 2u, 1u, 0., 0., true, seed)};
    if (name == "de1220")
        return pagmo::algorithm{pagmo::de1220(
            generations, pagmo::de1220_statics<void>::allowed_variants, 1u, 0., 0., true, seed)};
    if (name == "cmaes")
        return pagmo::algorithm{
            pagmo::cmaes(generations, -1, -1, -1, -1, 0.5, 0., 0., true, true, seed)};
    if (name == "pso_gen")
        return pagmo::algorithm{
            pagmo::pso_gen(generations, 0.7298, 2.05, 2.05, 0.5, 5u, 2u, 4u, true, seed)};
    pagmo::sga sga(generations);
    sga.set_seed(seed);
    return pagmo::algorithm{sga};
}

bool parseNumber(const char* text, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return *text != '\0' && *text != '-' && *end == '\0';
}

int usage() {
    std::fprintf(stderr,
                 "usage: pagmo_cec_run sade|de1220|cmaes|pso_gen|sga POPULATION FUNCTION "
                 "DIMENSION SEED [ISLANDS [EVALUATIONS [MIGRATION_PERIOD]]]\n");
    return 2;
}

std::optional<Run> parseRun(int argc, char** argv) {
    if (argc < 6 || argc > 9) return std::nullopt;
    Run run;
    run.algorithm = argv[1];
    const bool numbers = parseNumber(argv[2], run.population) &&
                         parseNumber(argv[3], run.function) &&
                         parseNumber(argv[4], run.dimension) && parseNumber(argv[5], run.seed) &&
                         (argc < 7 || parseNumber(argv[6], run.islands)) &&
                         (argc < 8 || parseNumber(argv[7], run.evaluations)) &&
                         (argc < 9 || parseNumber(argv[8], run.period));
    if (!numbers) return std::nullopt;
    if (argc < 8) run.evaluations = 10000 * run.dimension;
    return run;
}

// The reason a run cannot be made, or nothing.
std::optional<std::string> refusal(const Run& run) {
    const std::string algorithms[] = {"sade", "de1220", "cmaes", "pso_gen", "sga"};
    if (std::find(std::begin(algorithms), std::end(algorithms), run.algorithm) ==
        std::end(algorithms))
        return "algorithm '" + run.algorithm + "': allowed: sade, de1220, cmaes, pso_gen, sga";
    if (run.population < 7) return "population: allowed: from 7 (sade's and de1220's least)";
    if (run.function < 1 || run.function > 30) return "function: allowed: 1 to 30";
    if (run.islands == 0 || run.period == 0) return "islands, period: allowed: from 1";
    if (run.evaluations / run.islands < 2 * run.population)
        return "evaluations: allowed: at least 2 x population per island, the initial "
               "population and one generation";
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = parseRun(argc, argv);
    if (!parsed) return usage();
    const Run& run = *parsed;
    if (const auto reason = refusal(run)) {
        std::fprintf(stderr, "pagmo_cec_run: %s\n", reason->c_str());
        return 2;
    }
    const Schedule schedule = scheduleOf(run);
    try {
        const pagmo::problem problem{pagmo::cec2014(static_cast<unsigned>(run.function),
                                                    static_cast<unsigned>(run.dimension))};
        const auto started = Clock::now();
        pagmo::archipelago archipelago{pagmo::ring{}};
        for (unsigned long i = 0; i < run.islands; ++i) {
            const auto islandSeed = static_cast<unsigned>(run.seed * 1000 + i);
            archipelago.push_back(
                pagmo::thread_island{},
                makeAlgorithm(run.algorithm, schedule.generationsPerCall, islandSeed), problem,
                static_cast<pagmo::population::size_type>(run.population), islandSeed);
        }
        archipelago.evolve(schedule.calls);
        archipelago.wait_check();
        const double evolveMilliseconds =
            std::chrono::duration<double, std::milli>(Clock::now() - started).count();

        double best = std::numeric_limits<double>::infinity();
        unsigned long long evaluations = 0;
        for (const auto& island : archipelago) {
            const auto population = island.get_population();
            best = std::min(best, population.champion_f()[0]);
            evaluations += population.get_problem().get_fevals();
        }
        std::printf("best %.17g error %.17g evaluations %llu evolve_ms %.1f\n", best,
                    best - 100.0 * static_cast<double>(run.function), evaluations,
                    evolveMilliseconds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pagmo_cec_run: %s\n", pagmoMessage(error).c_str());
        return 1;
    }
    return 0;
}
