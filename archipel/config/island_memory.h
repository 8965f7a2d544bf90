// Whether the islands of a node fit in its memory: the population's arrays
// grow with population x dimension, and a job whose islands cannot all hold
// theirs would be killed part way by the kernel's out-of-memory killer, or
// drive the node into swapping, instead of being refused at the start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archipel/ga/ga_parameters.h"

// Bytes an island of these parameters holds for its population: its host
// arrays and, with a device engine, the device's copies (which a CPU driver
// also keeps in the node's memory).
std::uint64_t islandMemoryEstimate(const GaParameters& params);

// What the node offers: the memory the kernel counts as available
// (MemAvailable of /proc/meminfo) and the processes the launcher started on
// it (Open MPI's OMPI_COMM_WORLD_LOCAL_SIZE, MPICH's MPI_LOCALNRANKS; 1 when
// neither is set). Empty when the memory cannot be read.
struct NodeMemory {
    std::uint64_t availableBytes = 0;
    std::uint32_t processes = 1;
};
std::optional<NodeMemory> readNodeMemory();

// "" when the node's processes fit (every one taken for an island, the
// server among them: a bound on the safe side), else one line naming
// --population and --dimension, the estimate and the available memory.
std::string islandMemoryProblem(const GaParameters& params, const NodeMemory& node);
