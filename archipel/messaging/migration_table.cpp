#include "archipel/messaging/migration_table.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>

namespace {

std::size_t rowStart(const MigrationTable& table, int island) {
    return static_cast<std::size_t>(island) * table.dimension;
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
    const int size = static_cast<int>(table.islandFitness.size());
    const float requesterFitness = table.islandFitness[static_cast<std::size_t>(requester)];
    std::vector<int> sources;
    for (int island = 1; island < size; ++island) {
        if (island == requester) continue;
        if (requesterFitness > table.islandFitness[static_cast<std::size_t>(island)]) {
            sources.push_back(island);
        }
    }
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
