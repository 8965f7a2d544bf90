// What the migration server knows of its islands, and the decisions it takes
// on that knowledge. Plain data indexed by rank: entry 0 belongs to the server
// itself and is never written, read or printed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene.h"

struct MigrationTable {
    std::uint32_t dimension = 0;       // genes per row
    std::vector<Gene> islandGenes;     // row r: the last chromosome taken from island r
    std::vector<float> islandFitness;  // entry r: the fitness recorded for island r
    std::vector<bool> resultTaken;     // entry r: island r's final result has been taken
};

// A table for the islands 1 to size - 1: rows cleared to gene 0, every
// fitness FLT_MAX, no result taken.
MigrationTable makeMigrationTable(int size, std::uint32_t dimension);

// Row r of islandGenes.
std::span<const Gene> islandRow(const MigrationTable& table, int island);

// The islands whose rows answer a request from requester, in ascending rank
// order: every other island whose recorded fitness is strictly smaller than
// the requester's. Ties and NaN send nothing; an FLT_MAX row is never sent.
std::vector<int> migrantSources(const MigrationTable& table, int requester);

// How many islands the random topology draws for one request: as many as a
// ring has neighbours, so that the two differ in which islands, not how many.
inline constexpr int randomTopologyDraws = 2;

// The islands whose rows answer a request from requester under policy. The
// topology makes islands eligible (never the requester); of those, the ones
// whose recorded fitness is strictly smaller than the requester's are sent.
// Without maxMigrants they go in ascending rank order, so the default policy
// gives what the two-argument form gives; with it, the maxMigrants best
// first, equal fitness in rank order. drawCounter is the SplitMix64 counter
// of the random topology's draws, advanced by them and by nothing else.
std::vector<int> migrantSources(const MigrationTable& table, int requester,
                                const MigrationPolicy& policy, std::uint64_t& drawCounter);

// The islands the topology makes eligible for requester, in ascending rank
// order, whatever their fitness.
std::vector<int> eligibleIslands(int size, int requester, MigrationTopology topology,
                                 std::uint64_t& drawCounter);

// A chromosome taken from island, with the fitness the server computed for
// it: it becomes the island's row, and its fitness the island's entry unless
// the island's result has been taken, which stays the value shown at the end.
void recordChromosome(MigrationTable& table, int island, std::span<const Gene> genes,
                      float fitness);

// The island's final result: it becomes its entry for good.
void recordResult(MigrationTable& table, int island, float result);
