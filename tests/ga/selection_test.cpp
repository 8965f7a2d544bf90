// Elite selection of the two parents and the gene copy it uses.
#include "archipel/ga/selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t dimension = 3;

// Row i of the population holds the genes 10 i, 10 i + 1, 10 i + 2, so a copied
// parent row tells which individual it came from.
std::vector<std::uint32_t> numberedPopulation(std::size_t count) {
    std::vector<std::uint32_t> genes(count * dimension);
    for (std::size_t i = 0; i < genes.size(); ++i) {
        genes[i] = static_cast<std::uint32_t>(10 * (i / dimension) + i % dimension);
    }
    return genes;
}

std::vector<std::uint32_t> rowOf(int individual) {
    if (individual < 0) return {999, 999, 999};  // the untouched entry parent
    const auto i = static_cast<std::uint32_t>(individual);
    return {10 * i, 10 * i + 1, 10 * i + 2};
}

bool sameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

TEST(SelectParents, Cases) {
    struct Case {
        const char* name;
        float firstIn, secondIn;
        std::vector<float> fitness;
        float firstOut, secondOut;
        int firstRow, secondRow;  // individual copied into each parent, -1 for none
        bool improved;
    };
    const Case cases[] = {
        {"ties take the earliest index; second excludes only the new first",
         10,
         20,
         {5, 3, 3, 7},
         3,
         3,
         1,
         2,
         true},
        {"new first parent does not demote the old one", 4, 6, {1, 9}, 1, 6, 0, -1, true},
        {"records are independent: secondValue may stay below firstValue",
         5,
         3,
         {4},
         4,
         3,
         0,
         -1,
         true},
        {"nothing better keeps both parents", 1, 2, {3, 4, 2}, 1, 2, -1, -1, false},
        {"equal fitness never replaces", 3, 3, {3, 3}, 3, 3, -1, -1, false},
        {"count zero changes nothing", 1, 2, {}, 1, 2, -1, -1, false},
        {"NaN fitness is never taken", 5, 6, {nan, 4, nan}, 4, 6, 1, -1, true},
        {"second pass excludes nothing when the first found nothing",
         1,
         6,
         {2, 4},
         1,
         2,
         -1,
         0,
         true},
        {"a NaN parent value is never lowered", nan, nan, {1, 2}, nan, nan, -1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto population = numberedPopulation(c.fitness.size());
        std::vector<std::uint32_t> first = rowOf(-1), second = rowOf(-1);
        float firstValue = c.firstIn, secondValue = c.secondIn;
        const bool improved = selectParents(
            c.fitness.data(), population.data(), first.data(), second.data(), firstValue,
            secondValue, static_cast<std::uint32_t>(c.fitness.size()), dimension);
        EXPECT_EQ(improved, c.improved);
        EXPECT_TRUE(sameFloat(firstValue, c.firstOut)) << firstValue;
        EXPECT_TRUE(sameFloat(secondValue, c.secondOut)) << secondValue;
        EXPECT_EQ(first, rowOf(c.firstRow));
        EXPECT_EQ(second, rowOf(c.secondRow));
    }
}

// The documented rule taken one fitness at a time: the earliest index of
// the lowest fitness strictly below value, skipping one index.
int earliestLowestBelow(const std::vector<float>& fitness, float& value, int skipped) {
    int found = -1;
    for (int i = 0; i < int(fitness.size()); ++i) {
        if (value > fitness[std::size_t(i)] && i != skipped) {
            found = i;
            value = fitness[std::size_t(i)];
        }
    }
    return found;
}

// Populations longer than the scan's lanes, with many ties, zeros of both
// signs and NaNs, so that the lowest fitness falls in every lane, in the
// tail and beside the skipped first parent; the values must match to the
// sign of a zero.
TEST(SelectParents, TakesWhatTheRuleTakenOneByOneTakes) {
    const float pool[] = {nan, -0.0f, 0.0f, 1, 2, 3, 5, 8};
    std::uint32_t state = 12345;
    const auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 16u; };
    for (std::size_t count = 0; count <= 41; ++count) {
        for (int round = 0; round < 40; ++round) {
            std::vector<float> fitness(count);
            for (float& f : fitness) f = pool[next() % std::size(pool)];
            const float entries[] = {9, 2, 0.0f, -0.0f, nan};
            const float firstIn = entries[next() % std::size(entries)];
            const float secondIn = entries[next() % std::size(entries)];
            SCOPED_TRACE(testing::Message() << count << " individuals, round " << round);
            float firstExpected = firstIn, secondExpected = secondIn;
            const int firstRow = earliestLowestBelow(fitness, firstExpected, -1);
            const int secondRow = earliestLowestBelow(fitness, secondExpected, firstRow);
            const auto population = numberedPopulation(count);
            std::vector<std::uint32_t> first = rowOf(-1), second = rowOf(-1);
            float firstValue = firstIn, secondValue = secondIn;
            const bool improved =
                selectParents(fitness.data(), population.data(), first.data(), second.data(),
                              firstValue, secondValue, std::uint32_t(count), dimension);
            EXPECT_EQ(improved, firstRow >= 0 || secondRow >= 0);
            EXPECT_EQ(std::signbit(firstValue), std::signbit(firstExpected));
            EXPECT_EQ(std::signbit(secondValue), std::signbit(secondExpected));
            EXPECT_TRUE(sameFloat(firstValue, firstExpected)) << firstValue;
            EXPECT_TRUE(sameFloat(secondValue, secondExpected)) << secondValue;
            EXPECT_EQ(first, rowOf(firstRow));
            EXPECT_EQ(second, rowOf(secondRow));
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST(CopyGenes, CopiesCountGenesOnly) {
    const std::vector<std::uint32_t> source = {1, 2, 3, 4};
    std::vector<std::uint32_t> destination = {9, 9, 9, 9};
    copyGenes(source.data(), destination.data(), 3);
    EXPECT_EQ(destination, (std::vector<std::uint32_t>{1, 2, 3, 9}));
}

}  // namespace
