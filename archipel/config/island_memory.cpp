/*
 * Estimates the memory a run's islands need on a node and compares it with what Linux reports as
 * available. islandMemoryEstimate multiplies genes by a per-engine cost, readNodeMemory gathers
 * the available memory and the local process count, and islandMemoryProblem sets one against the
 * other and words the refusal.
 */
#include "archipel/config/island_memory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Measured peaks (VmHWM) of islands of 16384 x 1000 genes: 20 bytes a gene
// on the host engine, 46 on the fused device sequence (the standard one
// holds as many buffers); rounded up for the driver's and the tables' share.
constexpr std::uint64_t hostBytesPerGene = 24;
constexpr std::uint64_t deviceBytesPerGene = 48;

std::string gigabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

std::uint32_t launcherLocalProcesses() {
    for (const char* name : {"OMPI_COMM_WORLD_LOCAL_SIZE", "MPI_LOCALNRANKS"}) {
        const char* value = std::getenv(name);
        if (value == nullptr) continue;
        // Text without leading digits gives 0, which moves on to the next variable.
        const long processes = std::strtol(value, nullptr, 10);
        if (processes > 0) return static_cast<std::uint32_t>(processes);
    }
    return 1;
}

}  // namespace

std::uint64_t islandMemoryEstimate(const GaParameters& params) {
    // Widened before multiplying so that the product is 64-bit. 16384 x 1000 genes at 24 bytes
    // make 393216000 bytes, about 0.4 GB.
    const std::uint64_t genes = std::uint64_t{params.populationSize} * params.dimension;
    return genes * (params.engine == Engine::host ? hostBytesPerGene : deviceBytesPerGene);
}

std::optional<NodeMemory> readNodeMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    std::uint64_t kilobytes = 0;
    std::string unit;
    // Each read takes a name, a number and a unit. Lines without a unit, such as HugePages_Total,
    // would break this pattern, but MemAvailable stands above them.
    while (meminfo >> name >> kilobytes >> unit) {
        if (name == "MemAvailable:") return NodeMemory{kilobytes * 1024, launcherLocalProcesses()};
    }
    return std::nullopt;
}

std::string islandMemoryProblem(const GaParameters& params, const NodeMemory& node) {
    const std::uint64_t perIsland = islandMemoryEstimate(params);
    const std::uint64_t needed = perIsland * node.processes;
    // Four processes at 393216000 bytes each need 1572864000; a node with exactly that much still
    // passes.
    if (needed <= node.availableBytes) return {};
    return "--population " + std::to_string(params.populationSize) + " with --dimension " +
           std::to_string(params.dimension) + ": an island needs about " + gigabytes(perIsland) +
           (node.processes > 1 ? ", the " + std::to_string(node.processes) +
                                     " processes of this node " + gigabytes(needed)
                               : std::string()) +
           ", but the node has " + gigabytes(node.availableBytes) +
           " available; allowed: a population and dimension whose islands fit in the node's "
           "memory (fewer processes per node, or a smaller population)";
}
