/*
 * Checks the generator by its behaviour, not fixed values: the seed decides the sequence, draws
 * fill the range evenly, and calls without a state match a state seeded alike.
 */
#include "archipel/ga/rand15.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(Rand15, SameSeedSameSequenceOtherSeedOtherSequence) {
    Rand15State a, b, c;
    seedRand15(a, 42);
    seedRand15(b, 42);
    seedRand15(c, 43);
    int differences = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto x = rand15(a);
        EXPECT_EQ(x, rand15(b));
        differences += x != rand15(c);
    }
    // Different seeds may still agree on a draw by chance, so up to 99 matches pass.
    EXPECT_GT(differences, 900);
}

TEST(Rand15, CoversTheWholeRangeUniformly) {
    Rand15State generator;
    seedRand15(generator, 7);
    constexpr int draws = 1 << 20;
    std::array<int, 16> buckets{};  // 2048 values each
    std::uint32_t lowest = rand15Max, highest = 0;
    for (int i = 0; i < draws; ++i) {
        const auto x = rand15(generator);
        // Fatal, because a larger value could index past the last bucket below.
        ASSERT_LE(x, rand15Max);
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
        ++buckets[x / 2048];
    }
    EXPECT_EQ(lowest, 0u);
    EXPECT_EQ(highest, rand15Max);
    // Each bucket expects 65536 draws, give or take 3276, about 5 percent.
    for (int count : buckets) EXPECT_NEAR(count, draws / 16, draws / 16 / 20);
}

TEST(Rand15, ProcessGeneratorFollowsItsSeed) {
    seedRand15(5);
    std::vector<std::uint32_t> first(10);
    for (auto& x : first) x = rand15();
    Rand15State copy;
    seedRand15(copy, 5);
    for (auto x : first) EXPECT_EQ(x, rand15(copy));
}

}  // namespace
