#include "archipel/messaging/migration_table.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>

#include "archipel/ga/rand15.h"

namespace {

std::size_t rowStart(const MigrationTable& table, int island) {
    return static_cast<std::size_t>(island) * table.dimension;
}

std::vector<int> everyOtherIsland(int size, int requester) {
    std::vector<int> islands;
    for (int island = 1; island < size; ++island) {
        if (island != requester) islands.push_back(island);
    }
    return islands;
}

// Islands 1..size-1 form the ring; the server is not on it.
std::vector<int> ringNeighbours(int size, int requester) {
    const int last = size - 1;
    const int before = requester == 1 ? last : requester - 1;
    const int after = requester == last ? 1 : requester + 1;
    std::vector<int> islands;
    for (const int island : {before, after}) {
        if (island != requester) islands.push_back(island);
    }
    std::sort(islands.begin(), islands.end());
    islands.erase(std::unique(islands.begin(), islands.end()), islands.end());
    return islands;
}

// A partial Fisher-Yates shuffle of the other islands: distinct draws, each
// subset of randomTopologyDraws equally likely (up to the modulo's bias, below
// 2^-40 for any job MPI can tag).
std::vector<int> randomIslands(int size, int requester, std::uint64_t& drawCounter) {
    std::vector<int> islands = everyOtherIsland(size, requester);
    const std::size_t draws = std::min<std::size_t>(randomTopologyDraws, islands.size());
    for (std::size_t k = 0; k < draws; ++k) {
        const std::size_t left = islands.size() - k;
        const std::size_t pick = k + static_cast<std::size_t>(splitMix64Next(drawCounter) % left);
        std::swap(islands[k], islands[pick]);
    }
    islands.resize(draws);
    std::sort(islands.begin(), islands.end());
    return islands;
}

}  // namespace

MigrationTable makeMigrationTable(int size, std::uint32_t dimension) {
    const auto ranks = static_cast<std::size_t>(size);
    MigrationTable table;
    table.dimension = dimension;
    // Cleared, so that a row sent before its island's first chromosome (its
    // result came first) carries zeros rather than whatever the heap held.
    table.islandGenes.assign(ranks * dimension, 0u);
    table.islandFitness.assign(ranks, FLT_MAX);
    table.resultTaken.assign(ranks, false);
    return table;
}

std::span<const Gene> islandRow(const MigrationTable& table, int island) {
    return std::span<const Gene>(table.islandGenes)
        .subspan(rowStart(table, island), table.dimension);
}

std::vector<int> migrantSources(const MigrationTable& table, int requester) {
    std::uint64_t unusedDrawCounter = 0;  // the default topology draws nothing
    return migrantSources(table, requester, MigrationPolicy{}, unusedDrawCounter);
}

std::vector<int> eligibleIslands(int size, int requester, MigrationTopology topology,
                                 std::uint64_t& drawCounter) {
    switch (topology) {
        case MigrationTopology::all:
            return everyOtherIsland(size, requester);
        case MigrationTopology::ring:
            return ringNeighbours(size, requester);
        case MigrationTopology::random:
            return randomIslands(size, requester, drawCounter);
    }
    return {};
}

std::vector<int> migrantSources(const MigrationTable& table, int requester,
                                const MigrationPolicy& policy, std::uint64_t& drawCounter) {
    const auto& fitness = table.islandFitness;
    const int size = static_cast<int>(fitness.size());
    const float requesterFitness = fitness[static_cast<std::size_t>(requester)];
    std::vector<int> sources;
    for (const int island : eligibleIslands(size, requester, policy.topology, drawCounter)) {
        if (requesterFitness > fitness[static_cast<std::size_t>(island)]) sources.push_back(island);
    }
    if (!policy.maxMigrants) return sources;
    std::stable_sort(sources.begin(), sources.end(), [&](int a, int b) {
        return fitness[static_cast<std::size_t>(a)] < fitness[static_cast<std::size_t>(b)];
    });
    if (sources.size() > *policy.maxMigrants) sources.resize(*policy.maxMigrants);
    return sources;
}

void recordChromosome(MigrationTable& table, int island, std::span<const Gene> genes,
                      float fitness) {
    std::copy_n(genes.begin(), table.dimension,
                table.islandGenes.begin() + static_cast<std::ptrdiff_t>(rowStart(table, island)));
    // A chromosome that the island sent before its result can be taken after
    // it (results are swept first); the result is the island's final word.
    if (!table.resultTaken[static_cast<std::size_t>(island)]) {
        table.islandFitness[static_cast<std::size_t>(island)] = fitness;
    }
}

void recordResult(MigrationTable& table, int island, float result) {
    table.islandFitness[static_cast<std::size_t>(island)] = result;
    table.resultTaken[static_cast<std::size_t>(island)] = true;
}
