// The island beside pagmo2's simple GA on the same problem and budget, in one
// process, in interleaved rounds:
//
//   peer_bench [rounds]   (default: 11)
//
// Each round runs pagmo::sga once with each of its two settings
// (bench/pagmo_sga.h: which and why) and then each of the island's engines
// once (the device engine with each device sequence), on the default run's
// parameters (Rastrigin 20-D, 4-bit genes, 256 individuals, 1000
// generations), all seeded by the round's number. Timed: pagmo's evolve
// call, and the island's 1000 calls of evolveOneGeneration without a server
// (its set-up, device and kernels included, is not), on the device and with
// the driver settings the programs give themselves (common/driver_settings.h).
// One round before the others warms the kernel compile cache and is not
// counted. Prints per row
// the median, quartiles and extremes of the time, the ratio of its median to
// that of pagmo with island-like settings and to that of pagmo with its
// defaults, the median of the ratios round by round to the faster of the
// two pagmo rows, and the best fitness
// reached (same budget, not same result: the island's genes take 16 values
// each, pagmo's variables are continuous).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "bench/pagmo_sga.h"
#include "common/driver_settings.h"
#include "tests/support/island_alone.h"

namespace {

using Clock = std::chrono::steady_clock;

// An island engine measured beside pagmo: its row's name and what it changes
// in the default run's parameters. Every entry is a row of its own, run in
// every round.
struct IslandColumn {
    const char* name;
    void (*choose)(GaParameters& params);
};

const IslandColumn islandColumns[] = {
    {"island, device engine", [](GaParameters&) {}},
    {"island, host engine", [](GaParameters& params) { params.engine = Engine::host; }},
    {"island, device, fused sequence",
     [](GaParameters& params) { params.deviceSequence = DeviceSequence::fused; }},
};

struct Sample {
    double seconds = 0;
    double bestFitness = 0;
};

struct Row {
    std::string name;
    std::vector<Sample> samples;
};

bool runIsland(const GaParameters& params, std::uint32_t seed, Sample& sample) {
    IslandState state;
    if (!prepareIsland(state, params, 1, seed, ARCHIPEL_KERNEL_FILE, nullptr, nullptr))
        return false;
    const auto started = Clock::now();
    for (std::uint32_t generation = 0; generation < params.generations; ++generation) {
        evolveIslandAlone(state, params);
    }
    sample.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    sample.bestFitness = state.firstValue;
    const bool ok = !state.breeder->failed();
    tearDownIsland(state);
    return ok;
}

const PagmoSettings pagmoRows[] = {PagmoSettings::islandLike, PagmoSettings::pagmoDefaults};
constexpr std::size_t pagmoRowCount = std::size(pagmoRows);

Sample runPagmo(std::uint32_t seed, PagmoSettings settings) {
    const PagmoSgaRun run = runPagmoSga(seed, settings);
    return {run.evolveSeconds, run.bestFitness};
}

// One round: pagmo's rows first, then every island column. False when an
// island could not run (it said why on standard error).
bool runRound(std::vector<Row>& rows, std::uint32_t seed) {
    for (std::size_t k = 0; k < pagmoRowCount; ++k) {
        rows[k].samples.push_back(runPagmo(seed, pagmoRows[k]));
    }
    for (std::size_t column = 0; column < std::size(islandColumns); ++column) {
        GaParameters params = makeGaParameters();
        islandColumns[column].choose(params);
        Sample sample;
        if (!runIsland(params, seed, sample)) return false;
        rows[pagmoRowCount + column].samples.push_back(sample);
    }
    return true;
}

// The value at fraction q of the sorted values, between neighbours.
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double position = q * double(values.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (position - double(below)) * (values[above] - values[below]);
}

std::vector<double> secondsOf(const Row& row) {
    std::vector<double> values;
    for (const Sample& s : row.samples) values.push_back(s.seconds);
    return values;
}

std::vector<double> fitnessOf(const Row& row) {
    std::vector<double> values;
    for (const Sample& s : row.samples) values.push_back(s.bestFitness);
    return values;
}

// The row's time over pagmo's, round by round.
std::vector<double> pairedRatios(const Row& row, const Row& pagmo) {
    std::vector<double> values;
    for (std::size_t k = 0; k < row.samples.size(); ++k) {
        values.push_back(row.samples[k].seconds / pagmo.samples[k].seconds);
    }
    return values;
}

double medianSeconds(const Row& row) {
    return quantile(secondsOf(row), 0.5);
}

void printTable(const std::vector<Row>& rows, std::uint32_t generations) {
    std::printf("%-24s %9s %9s %9s %9s %9s %9s %8s %8s %8s %9s\n", "row", "median_ms", "q1_ms",
                "q3_ms", "min_ms", "max_ms", "us/gen", "vs_like", "vs_def", "paired", "best_fit");
    const Row& islandLike = rows[0];
    const Row& defaults = rows[1];
    const Row& fastest =
        medianSeconds(defaults) < medianSeconds(islandLike) ? defaults : islandLike;
    for (const Row& row : rows) {
        const std::vector<double> seconds = secondsOf(row);
        const double median = quantile(seconds, 0.5);
        std::printf("%-24s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %7.3fx %7.3fx %7.3fx %9.3f\n",
                    row.name.c_str(), 1e3 * median, 1e3 * quantile(seconds, 0.25),
                    1e3 * quantile(seconds, 0.75), 1e3 * quantile(seconds, 0.0),
                    1e3 * quantile(seconds, 1.0), 1e6 * median / generations,
                    median / medianSeconds(islandLike), median / medianSeconds(defaults),
                    quantile(pairedRatios(row, fastest), 0.5), quantile(fitnessOf(row), 0.5));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The device the programs themselves choose (PoCL's basic device) and
    // their compile cache.
    applyDriverSettings(argv);
    char* end = nullptr;
    const long rounds = argc > 1 ? std::strtol(argv[1], &end, 10) : 11;
    if (argc > 2 || (argc > 1 && (*argv[1] == '\0' || *end != '\0')) || rounds < 1 ||
        rounds > 1000) {
        std::fprintf(stderr, "peer_bench: rounds '%s': allowed: a whole number 1 to 1000\n",
                     argc > 1 ? argv[1] : "");
        return 2;
    }
    std::vector<Row> rows;
    for (PagmoSettings settings : pagmoRows) {
        rows.push_back({std::string("pagmo sga, ") + pagmoSettingsName(settings), {}});
    }
    for (const IslandColumn& column : islandColumns) rows.push_back({column.name, {}});

    std::vector<Row> warmUp = rows;
    if (!runRound(warmUp, 0)) return 1;
    for (long round = 1; round <= rounds; ++round) {
        if (!runRound(rows, static_cast<std::uint32_t>(round))) return 1;
    }
    const GaParameters params = makeGaParameters();
    std::printf(
        "peer_bench: rastrigin %u-D on [%g, %g], population %u, %u generations, "
        "%ld interleaved rounds (seeds 1..%ld) after one warm-up round\n",
        params.dimension, double(params.min), double(params.max), params.populationSize,
        params.generations, rounds, rounds);
    std::printf(
        "vs_like, vs_def: median over the median of pagmo with island-like settings, with its "
        "defaults; paired: median of the ratios round by round to the faster pagmo row; "
        "best_fit: median best fitness (the island's grid optimum is 23.241)\n");
    printTable(rows, params.generations);
    return 0;
}
