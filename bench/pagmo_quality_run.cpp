// pagmo2's archipelago on archipel's grid encoding, run once as a whole
// process for bench/peer-quality:
//
//   pagmo_quality_run ALGORITHM PROBLEM DIMENSION GENE_BITS GENERATIONS SEED
//       [ISLANDS [POPULATION [MIGRATION_PERIOD]]]      (default 8 256 20)
//   pagmo_quality_run --best-known PROBLEM DIMENSION GENE_BITS
//
// ALGORITHM is sga, sade or de1220 (pagmo's settings, below). The islands
// search the problem's box [min, max] in real numbers; the fitness snaps
// each variable to the nearest of the 2^GENE_BITS grid points an archipel
// gene decodes to and evaluates the grid point with archipel's own decoding
// and problem (archipel/ga), so both sides minimise the same function of
// the same grid, bit for bit. The islands form a ring and migrate every
// MIGRATION_PERIOD generations (one evolve call of that many generations,
// pagmo's own migration between calls: the best individual of each island
// to its neighbours, replacing the worst where it is better).
//
// Prints one line:
//   best <f> reach_generation <g> reach_ms <t> evolve_ms <t> best_known <f>
// best: the lowest champion over the islands at the end; reach: the first
// generation and time (from the start of evolution) at which any
// evaluation came within 1% of the best known value (--best-known's), or
// "never"; generations are counted in evaluations, one generation being
// ISLANDS x POPULATION evaluations after the initial populations', since
// the islands run side by side in threads.
//
// --best-known prints the best known value of the problem on the grid: the
// best grid point whose variables are all equal, improved by coordinate
// descent over the grid. That is the grid optimum of every separable
// problem with equal terms (rastrigin, sphere, schwefel) and of ackley (the
// point nearest 0 in every variable); elsewhere (griewank, rosenbrock) it is
// a bound that a job may beat, which its best ratio below 1 then shows.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/de1220.hpp>
#include <pagmo/algorithms/sade.hpp>
#include <pagmo/algorithms/sga.hpp>
#include <pagmo/archipelago.hpp>
#include <pagmo/island.hpp>
#include <pagmo/islands/thread_island.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/topologies/ring.hpp>
#include <string>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/problem.h"

namespace {

using Clock = std::chrono::steady_clock;

// What every copy of the problem (one per island and thread) reports to:
// the evaluations so far, and the first one within the mark.
struct Recorder {
    double mark = 0;
    Clock::time_point started;
    std::atomic<unsigned long long> evaluations{0};
    std::atomic<bool> reached{false};
    std::mutex reaching;
    unsigned long long reachEvaluations = 0;
    double reachMilliseconds = 0;
};

struct GridShape {
    const Problem* problem = nullptr;
    std::uint32_t dimension = 0;
    std::uint32_t geneBits = 0;
    float maxIntValue = 0;
};

// The grid point's fitness, as archipel evaluates a decoded row.
float gridFitness(const GridShape& shape, const std::vector<Gene>& genes) {
    std::vector<float> values(shape.dimension);
    decodeGenes(genes.data(), values.data(), shape.dimension, shape.problem->min,
                shape.problem->max, shape.maxIntValue);
    return problemFitness(*shape.problem, values.data(), shape.dimension);
}

// The grid gene nearest to x in the box.
Gene snapped(const GridShape& shape, double x) {
    const double width = static_cast<double>(shape.problem->max) - shape.problem->min;
    const double position = std::round((x - shape.problem->min) / width * shape.maxIntValue);
    return static_cast<Gene>(std::clamp(position, 0.0, static_cast<double>(shape.maxIntValue)));
}

struct GridProblem {
    GridShape shape;
    std::shared_ptr<Recorder> recorder;

    pagmo::vector_double fitness(const pagmo::vector_double& x) const {
        std::vector<Gene> genes(shape.dimension);
        for (std::uint32_t j = 0; j < shape.dimension; ++j) genes[j] = snapped(shape, x[j]);
        const double value = gridFitness(shape, genes);
        recorder->evaluations.fetch_add(1, std::memory_order_relaxed);
        if (value <= recorder->mark && !recorder->reached.load(std::memory_order_relaxed)) {
            const std::lock_guard<std::mutex> lock(recorder->reaching);
            if (!recorder->reached) {
                recorder->reachEvaluations = recorder->evaluations.load();
                recorder->reachMilliseconds =
                    std::chrono::duration<double, std::milli>(Clock::now() - recorder->started)
                        .count();
                recorder->reached = true;
            }
        }
        return {value};
    }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
        return {pagmo::vector_double(shape.dimension, shape.problem->min),
                pagmo::vector_double(shape.dimension, shape.problem->max)};
    }
    pagmo::thread_safety get_thread_safety() const { return pagmo::thread_safety::basic; }
    std::string get_name() const { return std::string("archipel grid ") + shape.problem->name; }
};

// The best grid point with all variables equal, then coordinate descent:
// each variable in turn moved to its best grid value with the others held,
// until a sweep changes nothing.
double bestKnown(const GridShape& shape) {
    std::vector<Gene> point(shape.dimension, 0);
    double best = std::numeric_limits<double>::infinity();
    for (Gene gene = 0; gene <= static_cast<Gene>(shape.maxIntValue); ++gene) {
        const double value = gridFitness(shape, std::vector<Gene>(shape.dimension, gene));
        if (value < best) {
            best = value;
            point.assign(shape.dimension, gene);
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (std::uint32_t j = 0; j < shape.dimension; ++j) {
            std::vector<Gene> trial = point;
            for (Gene gene = 0; gene <= static_cast<Gene>(shape.maxIntValue); ++gene) {
                trial[j] = gene;
                const double value = gridFitness(shape, trial);
                if (value < best) {
                    best = value;
                    point[j] = gene;
                    changed = true;
                }
            }
        }
    }
    return best;
}

// The fitness is flat between grid points, so a population may well have
// one value throughout: the tolerances that would stop sade and de1220 on
// that are off (0), so that every algorithm runs its generations. memory
// keeps their adapted F and CR from one evolve call (one migration period)
// to the next, as one long run would.
pagmo::algorithm makeAlgorithm(const std::string& name, unsigned generations, unsigned seed) {
    if (name == "sga") {
        pagmo::sga sga(generations);
        sga.set_seed(seed);
        return pagmo::algorithm{sga};
    }
    if (name == "sade")
        return pagmo::algorithm{pagmo::sade(generations, 2u, 1u, 0., 0., true, seed)};
    return pagmo::algorithm{pagmo::de1220(
        generations, pagmo::de1220_statics<void>::allowed_variants, 1u, 0., 0., true, seed)};
}

bool parseNumber(const char* text, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return *text != '\0' && *end == '\0';
}

int usage() {
    std::fprintf(stderr,
                 "usage: pagmo_quality_run sga|sade|de1220 PROBLEM DIMENSION GENE_BITS GENERATIONS "
                 "SEED [ISLANDS [POPULATION [MIGRATION_PERIOD]]]\n"
                 "       pagmo_quality_run --best-known PROBLEM DIMENSION GENE_BITS\n");
    return 2;
}

std::optional<GridShape> parseShape(char** argv) {
    GridShape shape;
    shape.problem = findProblem(argv[0]);
    unsigned long dimension = 0, geneBits = 0;
    if (!shape.problem) {
        std::fprintf(stderr, "pagmo_quality_run: problem '%s': allowed: %s\n", argv[0],
                     problemNames(", ").c_str());
        return std::nullopt;
    }
    if (!parseNumber(argv[1], dimension) || dimension == 0 || !parseNumber(argv[2], geneBits) ||
        geneBits == 0 || geneBits > maxGeneBits) {
        std::fprintf(stderr,
                     "pagmo_quality_run: dimension '%s' and gene bits '%s': allowed: a dimension "
                     "from 1, gene bits 1 to %u\n",
                     argv[1], argv[2], maxGeneBits);
        return std::nullopt;
    }
    shape.dimension = static_cast<std::uint32_t>(dimension);
    shape.geneBits = static_cast<std::uint32_t>(geneBits);
    shape.maxIntValue = deriveMaxIntValue(shape.geneBits);
    return shape;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--best-known") {
        const auto shape = parseShape(argv + 2);
        if (!shape) return 2;
        std::printf("%.6f\n", bestKnown(*shape));
        return 0;
    }
    if (argc < 7 || argc > 10) return usage();
    const std::string algorithm = argv[1];
    if (algorithm != "sga" && algorithm != "sade" && algorithm != "de1220") {
        std::fprintf(stderr, "pagmo_quality_run: algorithm '%s': allowed: sga, sade, de1220\n",
                     argv[1]);
        return 2;
    }
    const auto shape = parseShape(argv + 2);
    if (!shape) return 2;
    unsigned long generations = 0, seed = 0, islands = 8, population = 256, period = 20;
    const bool counts = parseNumber(argv[5], generations) && parseNumber(argv[6], seed) &&
                        (argc < 8 || parseNumber(argv[7], islands)) &&
                        (argc < 9 || parseNumber(argv[8], population)) &&
                        (argc < 10 || parseNumber(argv[9], period));
    if (!counts || generations == 0 || islands == 0 || population < 7 || period == 0 ||
        generations % period != 0) {
        std::fprintf(stderr,
                     "pagmo_quality_run: generations, seed, islands, population, migration "
                     "period: allowed: whole numbers, at least 1 (population at least 7), "
                     "generations a multiple of the period\n");
        return 2;
    }

    auto recorder = std::make_shared<Recorder>();
    const double best = bestKnown(*shape);
    recorder->mark = best + 0.01 * std::fabs(best);
    recorder->started = Clock::now();
    const pagmo::problem problem{GridProblem{*shape, recorder}};
    pagmo::archipelago archipelago{pagmo::ring{}};
    for (unsigned long i = 0; i < islands; ++i) {
        const auto islandSeed = static_cast<unsigned>(seed * 1000 + i);
        archipelago.push_back(pagmo::thread_island{},
                              makeAlgorithm(algorithm, static_cast<unsigned>(period), islandSeed),
                              problem, static_cast<pagmo::population::size_type>(population),
                              islandSeed);
    }
    // The initial populations were evaluated above; evolution starts now, and
    // a mark reached by an initial population counts at generation 0.
    const unsigned long long initial = recorder->evaluations.load();
    {
        const std::lock_guard<std::mutex> lock(recorder->reaching);
        if (recorder->reached) recorder->reachEvaluations = initial;
        recorder->started = Clock::now();
        recorder->reachMilliseconds = 0;
    }
    archipelago.evolve(static_cast<unsigned>(generations / period));
    archipelago.wait_check();
    const double evolveMilliseconds =
        std::chrono::duration<double, std::milli>(Clock::now() - recorder->started).count();

    double champion = std::numeric_limits<double>::infinity();
    for (const auto& f : archipelago.get_champions_f()) champion = std::min(champion, f[0]);
    std::printf("best %.6f reach_generation ", champion);
    if (recorder->reached) {
        const double perGeneration = static_cast<double>(islands * population);
        std::printf(
            "%.0f reach_ms %.1f",
            std::ceil(static_cast<double>(recorder->reachEvaluations - initial) / perGeneration),
            recorder->reachMilliseconds);
    } else {
        std::printf("never reach_ms never");
    }
    std::printf(" evolve_ms %.1f best_known %.6f\n", evolveMilliseconds, best);
    return 0;
}
