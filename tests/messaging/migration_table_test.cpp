#include "archipel/messaging/migration_table.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t dimension = 3;

MigrationTable tableWithFitness(const std::vector<float>& islandFitness) {
    MigrationTable table = makeMigrationTable(static_cast<int>(islandFitness.size()), dimension);
    table.islandFitness = islandFitness;
    return table;
}

std::vector<std::uint32_t> rowOf(std::uint32_t gene) {
    return {gene, gene + 1, gene + 2};
}

std::vector<std::uint32_t> storedRow(const MigrationTable& table, int island) {
    const auto row = islandRow(table, island);
    return {row.begin(), row.end()};
}

TEST(MigrantSources, Cases) {
    struct Case {
        const char* name;
        std::vector<float> islandFitness;  // entry 0 is the server's
        int requester;
        std::vector<int> sources;
    };
    const Case cases[] = {
        {"worst island gets every better row in rank order", {FLT_MAX, 5, 2, 8}, 3, {1, 2}},
        {"middle island gets the one better row", {FLT_MAX, 5, 2, 8}, 1, {2}},
        {"best island gets nothing", {FLT_MAX, 5, 2, 8}, 2, {}},
        {"equal entries send nothing", {FLT_MAX, 4, 4}, 2, {}},
        {"every entry still FLT_MAX sends nothing", {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}, 2, {}},
        {"an FLT_MAX requester gets every recorded row, no FLT_MAX row",
         {FLT_MAX, 3, FLT_MAX, 1},
         2,
         {1, 3}},
        {"a single island has no one to get rows from", {FLT_MAX, 7}, 1, {}},
        {"a NaN requester gets nothing", {FLT_MAX, nan, 1}, 1, {}},
        {"a NaN entry is never sent", {FLT_MAX, 5, nan}, 1, {}},
        {"the server's own entry is no island", {-1, 5, 6}, 2, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(migrantSources(tableWithFitness(c.islandFitness), c.requester), c.sources);
    }
}

TEST(MigrationTable, StartsClearedWithEveryEntryAtFltMax) {
    const MigrationTable table = makeMigrationTable(4, dimension);
    EXPECT_EQ(table.islandGenes, std::vector<std::uint32_t>(4 * dimension, 0u));
    EXPECT_EQ(table.islandFitness, std::vector<float>(4, FLT_MAX));
}

TEST(MigrationTable, RecordsChromosomesAndResults) {
    struct Record {
        bool isResult;
        int island;
        float value;         // the result, or the chromosome's fitness
        std::uint32_t gene;  // a chromosome's row is rowOf(gene)
    };
    struct Case {
        const char* name;
        std::vector<Record> records;
        std::vector<float> islandFitness;       // entries 1 and 2 afterwards
        std::vector<std::uint32_t> firstGenes;  // first gene of rows 1 and 2, 0 for a cleared row
    };
    const Case cases[] = {
        {"a chromosome sets its island's row and entry",
         {{false, 1, 7, 10}},
         {7, FLT_MAX},
         {10, 0}},
        {"a later chromosome replaces both",
         {{false, 1, 7, 10}, {false, 1, 9, 20}},
         {9, FLT_MAX},
         {20, 0}},
        {"a chromosome may raise the entry",
         {{false, 2, 3, 10}, {false, 2, 6, 20}},
         {FLT_MAX, 6},
         {0, 20}},
        {"a result replaces the entry, not the row",
         {{false, 1, 7, 10}, {true, 1, 0.5f, 0}},
         {0.5f, FLT_MAX},
         {10, 0}},
        {"a chromosome after the result changes the row, not the entry",
         {{true, 1, 0.5f, 0}, {false, 1, 7, 10}},
         {0.5f, FLT_MAX},
         {10, 0}},
        {"a result before any chromosome leaves the row cleared",
         {{true, 2, 1.25f, 0}},
         {FLT_MAX, 1.25f},
         {0, 0}},
        {"a result keeps only its own island's entry",
         {{true, 1, 0.5f, 0}, {false, 2, 7, 30}},
         {0.5f, 7},
         {0, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MigrationTable table = makeMigrationTable(3, dimension);
        for (const auto& r : c.records) {
            if (r.isResult) {
                recordResult(table, r.island, r.value);
            } else {
                recordChromosome(table, r.island, rowOf(r.gene), r.value);
            }
        }
        EXPECT_EQ(table.islandFitness,
                  (std::vector<float>{FLT_MAX, c.islandFitness[0], c.islandFitness[1]}));
        for (int island = 1; island <= 2; ++island) {
            const std::uint32_t gene = c.firstGenes[static_cast<std::size_t>(island - 1)];
            EXPECT_EQ(storedRow(table, island),
                      gene == 0 ? std::vector<std::uint32_t>(dimension, 0u) : rowOf(gene))
                << "row " << island;
        }
    }
}

// What the server does with the two together: an island that has reported is
// still a source of migrants, with its latest chromosome, judged by its result.
TEST(MigrationTable, ReportedIslandStillSendsItsLatestRow) {
    MigrationTable table = makeMigrationTable(3, dimension);
    recordChromosome(table, 2, rowOf(40), 3);
    recordResult(table, 1, 0.5f);
    recordChromosome(table, 1, rowOf(10), 9);
    ASSERT_EQ(migrantSources(table, 2), std::vector<int>{1});
    EXPECT_EQ(storedRow(table, 1), rowOf(10));
    EXPECT_TRUE(migrantSources(table, 1).empty());
}

}  // namespace
