/*
 * Checks which islands' rows answer a migration request and how the table behind those answers is
 * filled. The table keeps one fitness and one gene row per rank, with entry 0 belonging to the
 * server, and lower fitness is better. The source tests overwrite the fitness entries directly and
 * compare the chosen ranks, first with no policy, then under topologies and caps, and last with
 * random draws driven by a counter the caller owns. The remaining tests go through the recording
 * functions, where a result fixes an island's entry while later chromosomes still replace its row.
 */
#include "archipel/messaging/migration_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Each ordered comparison with NaN is false, so a NaN entry is neither better than another nor
// beaten by one.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t dimension = 3;

// The table's size is the length of the list, the server's entry 0 included, so {FLT_MAX, 5, 2}
// makes a job of two islands. The gene rows stay zero, since choosing sources is tested on fitness
// alone.
MigrationTable tableWithFitness(const std::vector<float>& islandFitness) {
    MigrationTable table = makeMigrationTable(static_cast<int>(islandFitness.size()), dimension);
    table.islandFitness = islandFitness;
    return table;
}

// Three consecutive genes, to match dimension 3: rowOf(10) is 10, 11, 12. As they differ, a
// shifted or partly written row does not compare equal.
std::vector<std::uint32_t> rowOf(std::uint32_t gene) {
    return {gene, gene + 1, gene + 2};
}

// Copies the row out of the table into a vector, so that it can be compared with rowOf.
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

constexpr MigrationTopology all = MigrationTopology::all;
constexpr MigrationTopology ring = MigrationTopology::ring;

// An empty maxMigrants means no cap, which is a different answer from a cap above the number of
// better islands: the uncapped one is in rank order, the capped one best first.
MigrationPolicy policyOf(MigrationTopology topology, std::optional<std::uint32_t> maxMigrants) {
    MigrationPolicy policy;
    policy.topology = topology;
    policy.maxMigrants = maxMigrants;
    return policy;
}

// Islands 1..6 with distinct fitness but for a tie between 2 and 5; entry 0 is
// the server's.
const std::vector<float> sixIslands = {FLT_MAX, 6, 2, 9, 1, 2, 7};

TEST(MigrantSourcesUnderPolicy, Cases) {
    struct Case {
        const char* name;
        std::vector<float> islandFitness;
        int requester;
        MigrationTopology topology;
        std::optional<std::uint32_t> maxMigrants;
        std::vector<int> sources;
    };
    // The cap is applied after sorting by fitness. For island 3 at 9, the better islands sorted
    // are 4 (1), 2 (2), 5 (2), 1 (6) and 6 (7), so a cap of 3 leaves {4, 2, 5}. In the ring,
    // island 6 at 7 has neighbours 5 (2) and 1 (6): uncapped they come as {1, 5}, and with a cap
    // of 1 only 5 remains.
    const Case cases[] = {
        {"uncapped all is every better island in rank order",
         sixIslands,
         3,
         all,
         {},
         {1, 2, 4, 5, 6}},
        {"a cap of 1 sends only the best", sixIslands, 3, all, 1, {4}},
        {"a cap sends the best first, a tie in rank order", sixIslands, 3, all, 3, {4, 2, 5}},
        {"a cap above the better islands sends all of them, best first",
         sixIslands,
         6,
         all,
         10,
         {4, 2, 5, 1}},
        {"a cap never sends a worse island", sixIslands, 2, all, 5, {4}},
        {"the best island gets nothing whatever the cap", sixIslands, 4, all, 3, {}},
        {"a capped NaN requester gets nothing", {FLT_MAX, nan, 1, 2}, 1, all, 2, {}},
        {"a capped answer never holds an FLT_MAX or NaN row",
         {FLT_MAX, 3, FLT_MAX, nan, 1},
         2,
         all,
         4,
         {4, 1}},
        {"ring: the two neighbours when both are better", sixIslands, 3, ring, {}, {2, 4}},
        {"ring: only the better neighbour", sixIslands, 2, ring, {}, {}},
        {"ring: the first island's left neighbour is the last", sixIslands, 1, ring, {}, {2}},
        {"ring: the last island's right neighbour is the first", sixIslands, 6, ring, {}, {1, 5}},
        {"ring with a cap of 1: the better neighbour first", sixIslands, 6, ring, 1, {5}},
        {"ring of two islands: the one neighbour, once", {FLT_MAX, 5, 2}, 1, ring, {}, {2}},
        {"ring of one island: nobody", {FLT_MAX, 5}, 1, ring, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The start value is arbitrary; what matters is that it is unchanged after the call.
        std::uint64_t drawCounter = 77;
        EXPECT_EQ(migrantSources(tableWithFitness(c.islandFitness), c.requester,
                                 policyOf(c.topology, c.maxMigrants), drawCounter),
                  c.sources);
        EXPECT_EQ(drawCounter, 77u) << "only the random topology draws";
    }
}

// Every fitness and requester of a job of seven islands: a capped answer is
// never longer than the cap, sorted best first, and the best of what the
// uncapped answer holds.
TEST(MigrantSourcesUnderPolicy, CappedAnswerIsTheBestOfTheUncappedOne) {
    // Islands 1 and 4 tie at 4, so the caps also cut through a tie.
    const std::vector<float> fitness = {FLT_MAX, 4, 8, 1, 4, 6, 3, 2};
    for (const MigrationTopology topology : {all, ring}) {
        for (int requester = 1; requester < 8; ++requester) {
            // A requester has at most six other islands, so a cap of 7 also covers the case where
            // nothing is cut off.
            for (std::uint32_t cap = 1; cap <= 7; ++cap) {
                SCOPED_TRACE(std::string(migrationTopologyName(topology)) + " requester " +
                             std::to_string(requester) + " cap " + std::to_string(cap));
                std::uint64_t drawCounter = 0;
                const MigrationTable table = tableWithFitness(fitness);
                const auto uncapped =
                    migrantSources(table, requester, policyOf(topology, {}), drawCounter);
                const auto capped =
                    migrantSources(table, requester, policyOf(topology, cap), drawCounter);
                EXPECT_EQ(capped.size(), std::min<std::size_t>(cap, uncapped.size()));
                std::vector<float> cappedValues, uncappedValues;
                // Fitness values are compared instead of ranks, so this test does not depend on
                // which of two tied islands is sent.
                for (const int island : capped) cappedValues.push_back(fitness[island]);
                for (const int island : uncapped) uncappedValues.push_back(fitness[island]);
                EXPECT_TRUE(std::is_sorted(cappedValues.begin(), cappedValues.end()));
                std::sort(uncappedValues.begin(), uncappedValues.end());
                // Keeps the best values of the sorted uncapped answer. Island 2 at 8 is sent all
                // six others, and with a cap of 3 the values left are 1, 2 and 3.
                uncappedValues.resize(capped.size());
                EXPECT_EQ(cappedValues, uncappedValues);
            }
        }
    }
}

TEST(MigrantSourcesUnderPolicy, RandomDrawsTwoOtherIslandsAfreshEachRequest) {
    struct Case {
        int size;
        int requester;
        // Two, or fewer where the job has fewer other islands: size 3 leaves one to draw and size
        // 2 none.
        std::size_t drawn;  // islands eligible per request
    };
    const Case cases[] = {{9, 4, 2}, {9, 1, 2}, {9, 8, 2}, {3, 2, 1}, {2, 1, 0}, {4, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " requester " +
                     std::to_string(c.requester));
        // Declared outside the request loop so that it advances from one request to the next;
        // reset for each request, it would repeat the same draw.
        std::uint64_t drawCounter = 5;
        std::set<int> seen;
        std::set<std::vector<int>> subsets;
        for (int request = 0; request < 400; ++request) {
            const auto drawn =
                eligibleIslands(c.size, c.requester, MigrationTopology::random, drawCounter);
            // Fatal, unlike the checks after it, because the totals below rest on this length.
            ASSERT_EQ(drawn.size(), c.drawn);
            EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
            EXPECT_EQ(std::adjacent_find(drawn.begin(), drawn.end()), drawn.end()) << "distinct";
            for (const int island : drawn) {
                EXPECT_NE(island, c.requester);
                EXPECT_GE(island, 1);
                EXPECT_LT(island, c.size);
                seen.insert(island);
            }
            subsets.insert(drawn);
        }
        // 400 requests reach every other island and every pair of them.
        const auto others = static_cast<std::size_t>(c.size - 2);
        EXPECT_EQ(seen.size(), others);
        // With two drawn from n others there are n(n - 1)/2 subsets: size 9 has 7 others and 21
        // pairs, size 4 has 2 others and one pair. With one drawn there are as many subsets as
        // others, and with none the empty set still counts as one.
        const std::size_t pairs = c.drawn == 2 ? others * (others - 1) / 2 : (c.drawn ? others : 1);
        EXPECT_EQ(subsets.size(), pairs);
    }
}

TEST(MigrantSourcesUnderPolicy, RandomSendsOnlyBetterDrawnIslandsAndFollowsItsCounter) {
    const MigrationTable table = tableWithFitness(sixIslands);
    const MigrationPolicy policy = policyOf(MigrationTopology::random, {});
    // Two counters start equal and each is advanced by its own calls, so the answers must agree at
    // each of the 200 requests, not just the first.
    std::uint64_t first = 123, second = 123;
    std::set<int> sent;
    for (int request = 0; request < 200; ++request) {
        // A copy, so that drawing the eligible islands here leaves the counter for migrantSources
        // untouched. Both then start from the same value and must end on the same one.
        std::uint64_t beforeDraws = first;
        const auto drawn = eligibleIslands(7, 3, MigrationTopology::random, beforeDraws);
        const auto sources = migrantSources(table, 3, policy, first);
        EXPECT_EQ(first, beforeDraws) << "the answer's draws are the eligible islands' draws";
        EXPECT_EQ(sources, migrantSources(table, 3, policy, second)) << "same counter, same answer";
        std::vector<int> expected;
        for (const int island : drawn) {
            if (sixIslands[island] < sixIslands[3]) expected.push_back(island);
        }
        EXPECT_EQ(sources, expected);
        sent.insert(sources.begin(), sources.end());
    }
    // Island 3 has the highest fitness, 9, so each of the other five can be sent to it, and over
    // 200 requests all of them must turn up.
    EXPECT_EQ(sent, (std::set<int>{1, 2, 4, 5, 6}));
}

TEST(MigrationTable, StartsClearedWithEveryEntryAtFltMax) {
    const MigrationTable table = makeMigrationTable(4, dimension);
    // Row 0 exists too, although it belongs to the server, so a rank indexes its row without an
    // offset.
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
        // Zero stands for a cleared row, so a chromosome in these cases must not use gene 0.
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
        // Size 3 is the server and islands 1 and 2. The table is made anew for each case, so no
        // result carries over to the next.
        MigrationTable table = makeMigrationTable(3, dimension);
        for (const auto& r : c.records) {
            if (r.isResult) {
                recordResult(table, r.island, r.value);
            } else {
                recordChromosome(table, r.island, rowOf(r.gene), r.value);
            }
        }
        // Entry 0 must still be FLT_MAX, as recording for an island may not touch the server's
        // entry.
        EXPECT_EQ(table.islandFitness,
                  (std::vector<float>{FLT_MAX, c.islandFitness[0], c.islandFitness[1]}));
        for (int island = 1; island <= 2; ++island) {
            // The expected lists start at island 1, hence the offset of one.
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
    // The order matters: as the result came first, the entry stays at 0.5 and only the row
    // changes.
    recordChromosome(table, 1, rowOf(10), 9);
    // Island 1 is a source because 0.5 is below island 2's 3. Judged by its later chromosome's 9
    // it would not be.
    ASSERT_EQ(migrantSources(table, 2), std::vector<int>{1});
    EXPECT_EQ(storedRow(table, 1), rowOf(10));
    // The same entry seen from the other side: at 9, island 1 would have been sent island 2's row.
    EXPECT_TRUE(migrantSources(table, 1).empty());
}

}  // namespace
