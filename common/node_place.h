// Where a process sits among the processes of its node, and the few
// collective steps a job takes to agree on devices. Called only when a
// device option is given: the standard run sends no message of these.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct NodePlace {
    int localRank = 0;   // among the node's processes that take part, in world rank order
    int localSize = 1;   // the node's processes that take part
    int nodeLeader = 0;  // world rank of the node's first process that takes part
};

// Collective over MPI_COMM_WORLD. The node is the set of processes that can
// share memory (MPI_COMM_TYPE_SHARED), which each MPI library knows whatever
// launched it. Processes with takesPart false (archipel's server) are left
// out of every node and get the default place.
NodePlace findNodePlace(bool takesPart);

// Collective: the lowest world rank whose condition holds, or -1.
int lowestRankWhere(bool condition);

// Collective: every process's values (the same count on each) in rank order,
// at rank 0; empty elsewhere.
std::vector<std::int32_t> gatherAtRankZero(std::span<const std::int32_t> values);

// Collective: text as rank fromRank has it, on every process.
std::string shareText(const std::string& text, int fromRank);
