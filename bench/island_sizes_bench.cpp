// Island sizes benchmark: the cost of a generation and an island's peak
// memory for islands of growing size, each in a process of its own so that
// its peak resident memory is its own.
//
//   island_sizes_bench
//
// Each size runs its island's own loop (no server) for a fixed number of
// generations, after three that warm the driver up, on the device the
// environment selects. Peak memory is the
// child process's maximum resident set; the smallest island's figure is the
// runtime's own (driver, libraries), so the growth over it divided by the
// genes shows whether memory grows faster than population x dimension.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "tests/support/island_alone.h"

namespace {

struct Size {
    std::uint32_t populationSize, dimension, geneBits, generations;
};

// The first row measures the runtime alone: an island of almost no genes.
constexpr Size sizes[] = {
    {2, 1, 4, 100},
    {256, 20, 4, 1000},
    {1024, 100, 10, 200},
    {4096, 1000, 16, 10},
};

GaParameters parametersOf(const Size& size) {
    GaParameters params = makeGaParameters();
    params.populationSize = size.populationSize;
    params.dimension = size.dimension;
    params.geneBits = size.geneBits;
    params.max_int_value = deriveMaxIntValue(size.geneBits);
    params.generations = size.generations;
    params.kernelFile = ARCHIPEL_KERNEL_FILE;
    return params;
}

// Runs in the child: set-up announcing nothing, then the generations; the
// time per generation goes back through the pipe.
[[noreturn]] void runChild(const Size& size, int resultPipe) {
    const GaParameters params = parametersOf(size);
    IslandState state;
    if (!prepareIsland(state, params, 1, 1, params.kernelFile.c_str(), nullptr, nullptr)) {
        std::_Exit(1);
    }
    // The driver compiles each kernel for its work size at the first launch:
    // not a generation's cost.
    for (int warmUp = 0; warmUp < 3; ++warmUp) evolveIslandAlone(state, params);
    const auto started = std::chrono::steady_clock::now();
    for (std::uint32_t g = 0; g < params.generations; ++g) {
        evolveIslandAlone(state, params);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double microsecondsPerGeneration = seconds * 1e6 / params.generations;
    if (write(resultPipe, &microsecondsPerGeneration, sizeof microsecondsPerGeneration) < 0) {
        std::_Exit(1);
    }
    tearDownIsland(state);
    std::_Exit(state.breeder->failed() ? 1 : 0);
}

struct Figures {
    bool ok = false;
    double microsecondsPerGeneration = 0.0;
    long peakKilobytes = 0;
};

Figures measure(const Size& size) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        runChild(size, pipeEnds[1]);
    }
    close(pipeEnds[1]);
    Figures figures;
    const bool got = read(pipeEnds[0], &figures.microsecondsPerGeneration,
                          sizeof figures.microsecondsPerGeneration) ==
                     static_cast<ssize_t>(sizeof figures.microsecondsPerGeneration);
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    figures.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    figures.peakKilobytes = usage.ru_maxrss;
    return figures;
}

}  // namespace

int main() {
    std::printf("%-22s %12s %14s %12s %16s\n", "population x dim x bits", "genes", "us/generation",
                "peak MiB", "bytes/gene above runtime");
    long runtimeKilobytes = 0;
    for (const Size& size : sizes) {
        const Figures figures = measure(size);
        const double genes = double(size.populationSize) * size.dimension;
        if (!figures.ok) {
            std::printf("%6u x %5u x %2u: failed\n", size.populationSize, size.dimension,
                        size.geneBits);
            return 1;
        }
        if (runtimeKilobytes == 0) runtimeKilobytes = figures.peakKilobytes;
        const double bytesPerGene =
            double(figures.peakKilobytes - runtimeKilobytes) * 1024.0 / genes;
        std::printf("%6u x %5u x %2u      %12.0f %14.1f %12.1f %16.1f\n", size.populationSize,
                    size.dimension, size.geneBits, genes, figures.microsecondsPerGeneration,
                    double(figures.peakKilobytes) / 1024.0, bytesPerGene);
    }
    return 0;
}
