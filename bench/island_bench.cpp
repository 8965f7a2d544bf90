// Island engine benchmark: solution quality over fixed seeds and the cost of
// a generation, split into its host and device parts, all in one process on
// the device the environment selects.
//
//   island_bench [csv-file]   (default: island_best_fitness.csv)
//
// Quality: 20 runs of 4 islands each (80 island runs, seeds 1..80), 1000
// generations of the island's own loop without a server. Prints how many islands reach the grid
// optimum and at which generation; writes every island's best fitness per
// generation to the CSV file.
// Speed: per-generation cost of the host part (fitness, selection, random
// values), of the device part as the host sees it (uploads, launches,
// read-backs), of the same commands with empty kernels, and of the fitness
// evaluated value by value; first, whole generations of the device engine
// and of the host engine (--engine host) side by side, and the host
// engine's breeding with its fitness. Then the same for the fused device
// sequence (--device-sequence fused) beside the standard one: whole
// generations, the device part, and its commands with an empty kernel; and
// each sequence with bounds per variable beside one domain.
// The operators' cost per generation on each breeder: the default operators
// beside --preset robust and others, at the default shape and at 256 x 100
// of 10-bit genes.
// POCL_DEVICES=basic measures PoCL's basic device.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/selection.h"
#include "archipel/island/fused_breeding.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/host_engine.h"
#include "archipel/island/island_setup.h"
#include "tests/support/island_alone.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The grid optimum: every gene 6 or 9.
float gridOptimum(const GaParameters& params) {
    const std::vector<std::uint32_t> genes(params.dimension, 6);
    std::vector<float> values(params.dimension);
    decodeGenes(genes.data(), values.data(), params.dimension, params.min, params.max,
                params.max_int_value);
    return rastriginFitness(values.data(), params.dimension);
}

struct IslandRun {
    std::vector<float> bestPerGeneration;
    int reachedAt = -1;  // first generation whose selection holds the optimum
    double seconds = 0.0;
};

IslandRun runIslandEngine(const GaParameters& params, std::uint32_t seed, float optimum) {
    IslandState state;
    IslandRun run;
    if (!prepareIsland(state, params, 1, seed, ARCHIPEL_KERNEL_FILE, nullptr, nullptr)) return run;
    const auto started = Clock::now();
    for (std::uint32_t generation = 0; generation < params.generations; ++generation) {
        evolveIslandAlone(state, params);
        run.bestPerGeneration.push_back(state.firstValue);
        if (run.reachedAt < 0 && state.firstValue <= optimum) run.reachedAt = int(generation);
    }
    run.seconds = secondsSince(started);
    tearDownIsland(state);
    return run;
}

void measureQuality(const GaParameters& params, const std::string& csvPath) {
    constexpr int runs = 20, islandsPerRun = 4;
    const float optimum = gridOptimum(params);
    std::vector<IslandRun> islands;
    for (int k = 0; k < runs * islandsPerRun; ++k) {
        islands.push_back(runIslandEngine(params, std::uint32_t(k + 1), optimum));
    }

    std::vector<int> reached;
    std::vector<double> runSeconds;
    for (const auto& island : islands) {
        if (island.reachedAt >= 0) reached.push_back(island.reachedAt);
        runSeconds.push_back(island.seconds);
    }
    std::sort(reached.begin(), reached.end());
    std::sort(runSeconds.begin(), runSeconds.end());
    std::printf("quality: %zu of %zu islands reach the grid optimum %.3f\n", reached.size(),
                islands.size(), double(optimum));
    if (!reached.empty()) {
        std::printf("quality: generation reaching it: median %d, 90th percentile %d, worst %d\n",
                    reached[reached.size() / 2], reached[reached.size() * 9 / 10], reached.back());
    }
    std::printf("speed: whole island run of %u generations: median %.1f ms\n", params.generations,
                1e3 * runSeconds[runSeconds.size() / 2]);

    std::ofstream csv(csvPath);
    csv << "generation";
    for (std::size_t k = 0; k < islands.size(); ++k) csv << ",island" << k + 1;
    csv << "\n";
    for (std::uint32_t g = 0; g < params.generations; ++g) {
        csv << g;
        for (const auto& island : islands) {
            csv << ",";
            if (g < island.bestPerGeneration.size()) csv << island.bestPerGeneration[g];
        }
        csv << "\n";
    }
    std::printf("quality: best fitness per generation written to %s\n", csvPath.c_str());
}

// The island's evaluator over its whole decoded population.
void evaluatePopulation(IslandState& state, const GaParameters& params) {
    state.evaluator->evaluateRows(state.chromosomes.data(), state.floats.data(),
                                  params.populationSize, params.dimension, state.fitness.data());
}

struct GenerationCost {
    double hostMicroseconds = 0, deviceMicroseconds = 0;
    double valueByValueMicroseconds = 0, gridMicroseconds = 0;
    double decodeAndFitnessMicroseconds = 0;  // decoding on the host too, value by value
};

GenerationCost measureGeneration(const GaParameters& params, const char* kernelFile) {
    IslandState state;
    GenerationCost cost;
    if (!prepareIsland(state, params, 1, 12345, kernelFile, nullptr, nullptr)) return cost;
    // The driver builds a kernel for its range at the first launch: one
    // generation untimed, so that no figure holds it (about 45 us a generation
    // on the first row of empty kernels otherwise).
    evaluatePopulation(state, params);
    state.breeder->drawGeneration(params);
    state.breeder->breed(state, params);
    double host = 0, device = 0, valueByValue = 0, grid = 0, decodeAndFitness = 0;
    std::vector<float> sink(params.populationSize), decodedRow(params.dimension);
    for (std::uint32_t generation = 0; generation < params.generations; ++generation) {
        auto t = Clock::now();
        evaluatePopulation(state, params);
        grid += secondsSince(t);
        selectParents(state.fitness.data(), state.chromosomes.data(), state.firstParent.data(),
                      state.secondParent.data(), state.firstValue, state.secondValue,
                      params.populationSize, params.dimension);
        state.breeder->drawGeneration(params);
        host += secondsSince(t);

        t = Clock::now();
        for (std::uint32_t i = 0; i < params.populationSize; ++i) {
            sink[i] = rastriginFitness(&state.floats[i * params.dimension], params.dimension);
        }
        valueByValue += secondsSince(t);
        if (sink != state.fitness)
            std::fprintf(stderr, "grid fitness differs from direct fitness\n");

        t = Clock::now();
        for (std::uint32_t i = 0; i < params.populationSize; ++i) {
            decodeGenes(&state.chromosomes[i * params.dimension], decodedRow.data(),
                        params.dimension, params.min, params.max, params.max_int_value);
            sink[i] = rastriginFitness(decodedRow.data(), params.dimension);
        }
        decodeAndFitness += secondsSince(t);

        t = Clock::now();
        state.breeder->breed(state, params);
        device += secondsSince(t);
    }
    tearDownIsland(state);
    const double perGeneration = 1e6 / params.generations;
    return {host * perGeneration, device * perGeneration, valueByValue * perGeneration,
            grid * perGeneration, decodeAndFitness * perGeneration};
}

void measureSpeed(const GaParameters& params) {
    const GenerationCost real = measureGeneration(params, ARCHIPEL_KERNEL_FILE);
    const GenerationCost bare = measureGeneration(params, EMPTY_KERNEL_FILE);
    std::printf("speed: per generation, host part (fitness, selection, random values): %.1f us\n",
                real.hostMicroseconds);
    std::printf("speed: per generation, device part (uploads, launches, read-backs): %.1f us\n",
                real.deviceMicroseconds);
    std::printf("speed: per generation, same commands with empty kernels: %.1f us\n",
                bare.deviceMicroseconds);
    std::printf("speed: device part / bare commands: %.2f\n",
                real.deviceMicroseconds / bare.deviceMicroseconds);
    std::printf("speed: fitness value by value: %.1f us, from the grid table: %.1f us (%.1fx)\n",
                real.valueByValueMicroseconds, real.gridMicroseconds,
                real.valueByValueMicroseconds / real.gridMicroseconds);
    std::printf("speed: fitness value by value / whole host part: %.2f\n",
                real.valueByValueMicroseconds / real.hostMicroseconds);
    std::printf("speed: decode and fitness value by value: %.1f us, / whole host part: %.2f\n",
                real.decodeAndFitnessMicroseconds,
                real.decodeAndFitnessMicroseconds / real.hostMicroseconds);
}

// Seconds of params.generations whole generations of a fresh island.
double islandRunSeconds(const GaParameters& params, std::uint32_t seed) {
    IslandState state;
    if (!prepareIsland(state, params, 1, seed, ARCHIPEL_KERNEL_FILE, nullptr, nullptr)) return 0.0;
    const auto started = Clock::now();
    for (std::uint32_t generation = 0; generation < params.generations; ++generation) {
        evolveIslandAlone(state, params);
    }
    const double seconds = secondsSince(started);
    tearDownIsland(state);
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds per generation of the host engine's breeding alone
// (breedOnHost: crossover, mutation, decoding and the fitness evaluated with
// them), the part that stands in for the device's uploads, launches and
// read-backs and the host part's fitness. Breeding twice from the same
// parents and random values gives the same children.
double hostBreedingMicroseconds(GaParameters params) {
    params.engine = Engine::host;
    IslandState state;
    if (!prepareIsland(state, params, 1, 12345, ARCHIPEL_KERNEL_FILE, nullptr, nullptr)) return 0.0;
    double seconds = 0.0;
    for (std::uint32_t generation = 0; generation < params.generations; ++generation) {
        evolveIslandAlone(state, params);
        const auto t = Clock::now();
        state.breeder->breed(state, params);
        seconds += secondsSince(t);
    }
    tearDownIsland(state);
    return seconds * 1e6 / params.generations;
}

// Runs of the two engines taken in turn, so that both see the same load.
void compareEngines(GaParameters params) {
    constexpr int rounds = 15;
    std::vector<double> device, host;
    for (int round = 0; round < rounds; ++round) {
        params.engine = Engine::device;
        device.push_back(islandRunSeconds(params, std::uint32_t(round + 1)));
        params.engine = Engine::host;
        host.push_back(islandRunSeconds(params, std::uint32_t(round + 1)));
    }
    const double perGeneration = 1e6 / params.generations;
    const double deviceMedian = median(device) * perGeneration;
    const double hostMedian = median(host) * perGeneration;
    std::printf("speed: per generation, whole island, device engine: %.2f us (median of %d)\n",
                deviceMedian, rounds);
    std::printf("speed: per generation, whole island, host engine: %.2f us (median of %d)\n",
                hostMedian, rounds);
    std::printf("speed: host engine / device engine: %.3f\n", hostMedian / deviceMedian);
    std::printf("speed: per generation, host engine's breeding and fitness alone: %.2f us\n",
                hostBreedingMicroseconds(params));
}

// The fused sequence's kernel with an empty body, built on the island's
// device and bound to the island's buffers, in place of the real one.
struct EmptyFusedKernel {
    KernelSource source;
    ClProgram program;
};

EmptyFusedKernel swapInEmptyFusedKernel(IslandState& state) {
    auto& fused = static_cast<FusedDeviceBreeder&>(*state.breeder);
    DeviceIsland& island = *fused.device();
    EmptyFusedKernel empty;
    empty.source = loadKernelSource(EMPTY_FUSED_KERNEL_FILE);
    empty.program = buildKernels(island.device, empty.source, {fusedKernelName});
    if (state.breeder->failed()) return empty;
    std::swap(empty.program.kernels[0], island.program.kernels[fused.kernelPlace()]);
    fused.bindKernelArguments();
    return empty;
}

void swapBackFusedKernel(IslandState& state, EmptyFusedKernel& empty) {
    auto& fused = static_cast<FusedDeviceBreeder&>(*state.breeder);
    DeviceIsland& island = *fused.device();
    std::swap(empty.program.kernels[0], island.program.kernels[fused.kernelPlace()]);
    checkCl(island.device, clReleaseKernel(empty.program.kernels[0]), "clReleaseKernel");
    checkCl(island.device, clReleaseProgram(empty.program.program), "clReleaseProgram");
    freeKernelSource(empty.source);
}

// Microseconds per generation of breedOnDevice, the fused sequence's
// commands, with the real kernel or an empty one.
double fusedDevicePartMicroseconds(GaParameters params, bool emptyKernel) {
    params.deviceSequence = DeviceSequence::fused;
    IslandState state;
    if (!prepareIsland(state, params, 1, 12345, ARCHIPEL_KERNEL_FILE, nullptr, nullptr)) return 0.0;
    EmptyFusedKernel empty;
    if (emptyKernel) empty = swapInEmptyFusedKernel(state);
    if (state.breeder->failed()) {
        tearDownIsland(state);
        return 0.0;
    }
    // The driver builds a kernel for its range at the first launch: not a
    // generation's cost.
    state.breeder->breed(state, params);
    double seconds = 0.0;
    for (std::uint32_t generation = 0; generation < params.generations; ++generation) {
        evaluatePopulation(state, params);
        selectParents(state.fitness.data(), state.chromosomes.data(), state.firstParent.data(),
                      state.secondParent.data(), state.firstValue, state.secondValue,
                      params.populationSize, params.dimension);
        state.breeder->drawGeneration(params);
        const auto t = Clock::now();
        state.breeder->breed(state, params);
        seconds += secondsSince(t);
    }
    if (emptyKernel) swapBackFusedKernel(state, empty);
    tearDownIsland(state);
    return seconds * 1e6 / params.generations;
}

// Whole islands of the two device sequences taken in turn, so that both see
// the same load; then the device part of each and its bare commands.
void compareDeviceSequences(GaParameters params) {
    constexpr int rounds = 15;
    std::vector<double> standard, fused;
    for (int round = 0; round < rounds; ++round) {
        params.deviceSequence = DeviceSequence::standard;
        standard.push_back(islandRunSeconds(params, std::uint32_t(round + 1)));
        params.deviceSequence = DeviceSequence::fused;
        fused.push_back(islandRunSeconds(params, std::uint32_t(round + 1)));
    }
    params.deviceSequence = DeviceSequence::standard;
    const double perGeneration = 1e6 / params.generations;
    const double standardMedian = median(standard) * perGeneration;
    const double fusedMedian = median(fused) * perGeneration;
    std::printf("speed: per generation, whole island, standard sequence: %.2f us (median of %d)\n",
                standardMedian, rounds);
    std::printf("speed: per generation, whole island, fused sequence: %.2f us (median of %d)\n",
                fusedMedian, rounds);
    std::printf("speed: fused / standard: %.3f\n", fusedMedian / standardMedian);
    const GenerationCost real = measureGeneration(params, ARCHIPEL_KERNEL_FILE);
    const GenerationCost bare = measureGeneration(params, EMPTY_KERNEL_FILE);
    const double fusedReal = fusedDevicePartMicroseconds(params, false);
    const double fusedBare = fusedDevicePartMicroseconds(params, true);
    std::printf(
        "speed: per generation, device part, standard sequence (4 writes, 3 launches, 2 "
        "reads): %.1f us, with empty kernels: %.1f us\n",
        real.deviceMicroseconds, bare.deviceMicroseconds);
    std::printf(
        "speed: per generation, device part, fused sequence (1 write, 1 launch, 2 "
        "reads): %.1f us, with an empty kernel: %.1f us\n",
        fusedReal, fusedBare);
}

// Bounds per variable on each device sequence and on the host engine: whole
// islands with one shared domain and with each variable in its own bounds,
// taken in turn. The fused sequence decodes in bounds by a division per gene
// in place of its table's load; the standard one divides either way; the
// built-in problem's fitness comes from tables either way (per position
// with bounds).
void compareBoundsOnDeviceSequences(GaParameters params) {
    VariableBounds own;
    for (std::uint32_t j = 0; j < params.dimension; ++j) {
        own.lower.push_back(params.min * (1.0f - 0.01f * static_cast<float>(j)));
        own.upper.push_back(params.max * (1.0f - 0.02f * static_cast<float>(j)));
    }
    constexpr int rounds = 15;
    const struct {
        const char* name;
        Engine engine;
        DeviceSequence sequence;
    } breeders[] = {{"standard sequence", Engine::device, DeviceSequence::standard},
                    {"fused sequence", Engine::device, DeviceSequence::fused},
                    {"host engine", Engine::host, DeviceSequence::standard}};
    for (const auto& breeder : breeders) {
        params.engine = breeder.engine;
        params.deviceSequence = breeder.sequence;
        std::vector<double> shared, bounded;
        for (int round = 0; round < rounds; ++round) {
            params.bounds.reset();
            shared.push_back(islandRunSeconds(params, std::uint32_t(round + 1)));
            params.bounds = own;
            bounded.push_back(islandRunSeconds(params, std::uint32_t(round + 1)));
        }
        const double perGeneration = 1e6 / params.generations;
        std::printf(
            "speed: bounds, %s, %u x %u at %u bits: one domain %.2f us, bounds per "
            "variable %.2f us per generation (median of %d), ratio %.3f\n",
            breeder.name, params.populationSize, params.dimension, params.geneBits,
            median(shared) * perGeneration, median(bounded) * perGeneration, rounds,
            median(bounded) / median(shared));
    }
    // Without the host's fitness: the fused sequence's commands, its
    // decoding among them.
    params.engine = Engine::device;
    params.deviceSequence = DeviceSequence::fused;
    std::vector<double> shared, bounded;
    for (int round = 0; round < rounds; ++round) {
        params.bounds.reset();
        shared.push_back(fusedDevicePartMicroseconds(params, false));
        params.bounds = own;
        bounded.push_back(fusedDevicePartMicroseconds(params, false));
    }
    std::printf(
        "speed: bounds, device part, fused sequence, %u x %u at %u bits: one domain (table) %.1f "
        "us, bounds per variable (a division per gene) %.1f us per generation (median of %d), "
        "ratio %.3f\n",
        params.populationSize, params.dimension, params.geneBits, median(shared), median(bounded),
        rounds, median(bounded) / median(shared));
}

// The operators' cost: on each breeder, whole island runs of the default
// operators and of others taken in turn, so that both see the same load,
// at the default shape and at 100 variables of 10-bit genes.
void compareOperators(GaParameters params) {
    struct Breeder {
        const char* name;
        Engine engine;
        DeviceSequence sequence;
    };
    const Breeder breeders[] = {{"device standard", Engine::device, DeviceSequence::standard},
                                {"device fused", Engine::device, DeviceSequence::fused},
                                {"host engine", Engine::host, DeviceSequence::standard}};
    struct Operators {
        const char* name;
        OperatorChoice choice;
    };
    OperatorChoice uniform, flips;
    uniform.crossover = CrossoverKind::uniform;
    flips.mutation = MutationKind::mixed;
    const Operators others[] = {{"--preset robust", presetOperators(OperatorPreset::robust)},
                                {"--crossover uniform", uniform},
                                {"--mutation mixed (hashed resets)", flips}};
    constexpr int rounds = 9;
    for (const bool wide : {false, true}) {
        GaParameters shape = params;
        if (wide) {
            shape.dimension = 100;
            shape.geneBits = 10;
            shape.max_int_value = deriveMaxIntValue(shape.geneBits);
            shape.generations = 300;
        }
        for (const Breeder& breeder : breeders) {
            shape.engine = breeder.engine;
            shape.deviceSequence = breeder.sequence;
            for (const Operators& other : others) {
                std::vector<double> standard, changed;
                for (int round = 0; round < rounds; ++round) {
                    shape.operators = OperatorChoice{};
                    standard.push_back(islandRunSeconds(shape, std::uint32_t(round + 1)));
                    shape.operators = other.choice;
                    changed.push_back(islandRunSeconds(shape, std::uint32_t(round + 1)));
                }
                const double perGeneration = 1e6 / shape.generations;
                std::printf(
                    "speed: operators, %s, %u x %u at %u bits: default %.2f us, %s %.2f us per "
                    "generation, ratio %.3f\n",
                    breeder.name, shape.populationSize, shape.dimension, shape.geneBits,
                    median(standard) * perGeneration, other.name, median(changed) * perGeneration,
                    median(changed) / median(standard));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The one argument is a path; a flag meant for another benchmark would
    // otherwise become a file name.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr,
                     "island_bench: takes one argument, the quality CSV's path "
                     "(default island_best_fitness.csv), and no options\n");
        return 2;
    }
    const GaParameters params = makeGaParameters();
    compareOperators(params);
    compareEngines(params);
    compareDeviceSequences(params);
    compareBoundsOnDeviceSequences(params);
    GaParameters wide = params;
    wide.dimension = 100;
    wide.geneBits = 16;
    wide.max_int_value = deriveMaxIntValue(wide.geneBits);
    wide.generations = 300;
    compareBoundsOnDeviceSequences(wide);
    measureSpeed(params);
    measureQuality(params, argc > 1 ? argv[1] : "island_best_fitness.csv");
    return 0;
}
