// User fitness benchmark: the cost of a generation with a heavy objective
// evaluated on the island's device (--fitness, the OpenCL twin of a built-in
// problem) against the same objective as a built-in on the host, side by
// side, on PoCL's basic device (one thread per island) and its threaded
// device, with one island per core running at once.
//
//   user_fitness_bench [islands]   (default: one per online core)
//
// Each island is a process of its own running its island's loop (no server)
// for 20 generations after 3 that warm the driver up; the figure is the mean
// over the islands. The objectives are 200 variables of 16-bit genes, with a
// cos, sin, sqrt or exp per term. The host path is the island's as it runs:
// its evaluator tables a problem's terms over the grid of gene values where
// it can (ackley, schwefel), and evaluates griewank directly, its per-position
// cosines being too many to table.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/problem.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "tests/support/island_alone.h"

namespace {

constexpr std::uint32_t generations = 20;
constexpr int warmUpGenerations = 3;
const char* const problems[] = {"ackley", "griewank", "schwefel"};
const char* const poclDevices[] = {"basic", "pthread"};

GaParameters parametersOf(const std::string& problem, bool onDevice) {
    GaParameters params = makeGaParameters();
    const Problem& built = *findProblem(problem);
    params.problem = built.name;
    params.min = built.min;
    params.max = built.max;
    params.dimension = 200;
    params.geneBits = 16;
    params.max_int_value = deriveMaxIntValue(params.geneBits);
    params.kernelFile = ARCHIPEL_KERNEL_FILE;
    if (onDevice) params.fitnessFile = std::string(FITNESS_TWINS_DIR) + "/" + problem + ".cl";
    return params;
}

// Runs in the child, with its own PoCL device kind: set-up announcing
// nothing, then the generations; the time per generation goes back through
// the pipe.
[[noreturn]] void runIsland(const GaParameters& params, const char* poclDevice, int seed,
                            int resultPipe) {
    setenv("POCL_DEVICES", poclDevice, 1);
    IslandState state;
    if (!prepareIsland(state, params, 1, static_cast<std::uint64_t>(seed),
                       params.kernelFile.c_str(), nullptr, nullptr)) {
        std::_Exit(1);
    }
    for (int warmUp = 0; warmUp < warmUpGenerations; ++warmUp) {
        evolveIslandAlone(state, params);
    }
    const auto started = std::chrono::steady_clock::now();
    for (std::uint32_t g = 0; g < generations; ++g) evolveIslandAlone(state, params);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double microsecondsPerGeneration = seconds * 1e6 / generations;
    if (write(resultPipe, &microsecondsPerGeneration, sizeof microsecondsPerGeneration) < 0) {
        std::_Exit(1);
    }
    tearDownIsland(state);
    std::_Exit(state.breeder->failed() ? 1 : 0);
}

struct Island {
    pid_t pid;
    int pipe;
};

// The mean time per generation of islands running at once; a negative value
// when one of them failed.
double meanMicroseconds(const GaParameters& params, const char* poclDevice, int islands) {
    std::vector<Island> running;
    std::fflush(stdout);
    for (int island = 0; island < islands; ++island) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return -1.0;
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            runIsland(params, poclDevice, island + 1, pipeEnds[1]);
        }
        close(pipeEnds[1]);
        running.push_back({child, pipeEnds[0]});
    }
    double total = 0.0;
    bool allOk = true;
    for (const Island& island : running) {
        double microseconds = 0.0;
        allOk &= read(island.pipe, &microseconds, sizeof microseconds) ==
                 static_cast<ssize_t>(sizeof microseconds);
        close(island.pipe);
        int status = 0;
        waitpid(island.pid, &status, 0);
        allOk &= WIFEXITED(status) && WEXITSTATUS(status) == 0;
        total += microseconds;
    }
    return allOk ? total / islands : -1.0;
}

int islandsFrom(int argc, char** argv) {
    if (argc > 1) return std::max(1, std::atoi(argv[1]));
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace

int main(int argc, char** argv) {
    const int islands = islandsFrom(argc, argv);
    std::printf("256 x 200 genes of 16 bits, %d islands at once, us per generation (mean)\n",
                islands);
    std::printf("%-9s %-10s %16s %18s %10s\n", "device", "problem", "built-in on host",
                "--fitness on device", "host/device");
    for (const char* device : poclDevices) {
        for (const char* problem : problems) {
            const double host = meanMicroseconds(parametersOf(problem, false), device, islands);
            const double onDevice = meanMicroseconds(parametersOf(problem, true), device, islands);
            if (host < 0.0 || onDevice < 0.0) {
                std::printf("%-9s %-10s failed\n", device, problem);
                return 1;
            }
            std::printf("%-9s %-10s %16.1f %18.1f %10.2f\n", device, problem, host, onDevice,
                        host / onDevice);
        }
    }
    return 0;
}
