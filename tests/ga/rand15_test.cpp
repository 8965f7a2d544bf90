// The process generator, its paired draws and the division-free remainder.
#include "archipel/ga/rand15.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// a and b share a seed and must agree draw for draw; c's seed is one higher, which must be enough
// for another sequence.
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
    // Unrelated sequences agree on about one draw in 32768, so nearly all 1000 should differ and
    // 900 leaves ample room.
    EXPECT_GT(differences, 900);
}

// The seed is fixed, so the outcome is the same in each run. 2^20 draws over 2^15 values give each
// value about 32 draws, enough to expect both ends of the range to turn up.
TEST(Rand15, CoversTheWholeRangeUniformly) {
    Rand15State generator;
    seedRand15(generator, 7);
    constexpr int draws = 1 << 20;
    std::array<int, 16> buckets{};  // 2048 values each
    std::uint32_t lowest = rand15Max, highest = 0;
    for (int i = 0; i < draws; ++i) {
        const auto x = rand15(generator);
        EXPECT_LE(x, rand15Max);
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
        // The largest draw, 32767, lands in bucket 15, the last.
        ++buckets[x / 2048];
    }
    EXPECT_EQ(lowest, 0u);
    EXPECT_EQ(highest, rand15Max);
    // A bucket expects 65536 draws and may be off by 65536 / 20 = 3276, about 13 standard
    // deviations of 248.
    for (int count : buckets) EXPECT_NEAR(count, draws / 16, draws / 16 / 20);
}

// Without a state argument the calls use the one generator of the process, so nothing may draw
// from it between the seeding and the ten draws. The test leaves it ten draws past seed 5.
TEST(Rand15, ProcessGeneratorFollowsItsSeed) {
    seedRand15(5);
    std::vector<std::uint32_t> first(10);
    for (auto& x : first) x = rand15();
    Rand15State copy;
    seedRand15(copy, 5);
    for (auto x : first) EXPECT_EQ(x, rand15(copy));
}

// Pair k takes draws 2k and 2k + 1 of the sequence. The first is kept as drawn and the second goes
// through the given function.
TEST(Rand15, PairsFollowTheSameSequenceAsSingleDraws) {
    // An output holds four draws, so these starts cover each position in it.
    for (int drawnBefore : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << drawnBefore << " draws before the pairs");
        Rand15State single, paired;
        seedRand15(single, 9);
        seedRand15(paired, 9);
        for (int k = 0; k < drawnBefore; ++k) {
            (void)rand15(single);
            (void)rand15(paired);
        }
        std::vector<std::uint32_t> first(101), second(101);
        // 101 pairs are 202 draws, not a multiple of four, so a call that starts on a fresh output
        // ends partway through one.
        rand15Pairs(paired, first.data(), second.data(), 101,
                    [](std::uint32_t draw) { return draw % 21; });
        for (std::size_t k = 0; k < first.size(); ++k) {
            EXPECT_EQ(first[k], rand15(single)) << k;
            EXPECT_EQ(second[k], rand15(single) % 21) << k;
        }
        // One more draw from each shows that the pairs left the state where single draws would.
        EXPECT_EQ(rand15(paired), rand15(single));
    }
}

// The vector lanes' version against single draws, from every position in an
// output, for counts that leave the lanes a remainder, over divisors that take
// each of its paths.
TEST(Rand15, PairsWithRemainderFollowTheSameSequenceAsSingleDraws) {
    for (std::uint32_t divisor :
         {1u, 2u, 21u, 32768u, narrowDivisorLimit - 1, narrowDivisorLimit, drawDivisorLimit - 1}) {
        // With count 0 nothing may be written and the generator must stay where it is.
        for (std::uint32_t count : {0u, 1u, 2u, 7u, 8u, 9u, 101u, 5120u}) {
            for (int drawnBefore : {0, 1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << "divisor " << divisor << ", count " << count
                                                << ", " << drawnBefore << " draws before");
                Rand15State single, paired;
                seedRand15(single, 0xfedcba9876543210ull);
                seedRand15(paired, 0xfedcba9876543210ull);
                for (int k = 0; k < drawnBefore; ++k) {
                    (void)rand15(single);
                    (void)rand15(paired);
                }
                std::vector<std::uint32_t> first(count), second(count);
                rand15PairsWithRemainder(paired, first.data(), second.data(), count,
                                         makeDrawDivisor(divisor));
                // Counts all wrong entries but reports only the first, so a broken path does not
                // print thousands of lines.
                std::uint32_t wrong = 0;
                for (std::size_t k = 0; k < count; ++k) {
                    // Separate statements fix the order of the two draws; operands of one
                    // expression may be evaluated in either order.
                    const std::uint32_t expectedFirst = rand15(single);
                    const std::uint32_t expectedSecond = rand15(single) % divisor;
                    if ((first[k] != expectedFirst || second[k] != expectedSecond) &&
                        wrong++ == 0) {
                        ADD_FAILURE() << "entry " << k;
                    }
                }
                EXPECT_EQ(wrong, 0u);
                EXPECT_EQ(rand15(paired), rand15(single));
            }
        }
    }
}

// Each way of computing the outputs against single draws, into arrays that
// start off the vector alignment, from every position in an output, for
// counts around whole steps of the widest lanes (four outputs, eight pairs)
// and divisors up to the widest the lanes take.
class PairsInLanes : public testing::TestWithParam<DrawLanes> {};

TEST_P(PairsInLanes, FollowTheSameSequenceAsSingleDraws) {
    // Must come before any call with these lanes, whose instructions the CPU might not know.
    if (!drawLanesAvailable(GetParam())) GTEST_SKIP() << "the CPU lacks these lanes";
    for (std::uint32_t divisor : {1u, 3u, 21u, 1025u, narrowDivisorLimit - 1}) {
        for (std::uint32_t count : {1u, 3u, 8u, 9u, 15u, 16u, 17u, 23u, 513u, 1031u}) {
            // In elements of 4 bytes: offsets 1 and 3 start the output 4 and 12 bytes past any
            // 16-byte boundary the array begins on.
            for (std::uint32_t offset : {0u, 1u, 3u}) {
                for (int drawnBefore : {0, 1, 2, 3}) {
                    SCOPED_TRACE(testing::Message()
                                 << "divisor " << divisor << ", count " << count << ", offset "
                                 << offset << ", " << drawnBefore << " draws before");
                    Rand15State single, paired;
                    seedRand15(single, 0x0123456789abcdefull + count);
                    paired = single;
                    for (int k = 0; k < drawnBefore; ++k) {
                        (void)rand15(single);
                        (void)rand15(paired);
                    }
                    // Entries before the offset and one past the end hold 7 and must keep it. With
                    // offset 3 and count 8 there are 12 entries: 3 to 10 are written, 0 to 2 and
                    // 11 are not.
                    std::vector<std::uint32_t> first(offset + count + 1, 7u);
                    std::vector<std::uint32_t> second(first);
                    rand15PairsWithRemainder(paired, first.data() + offset, second.data() + offset,
                                             count, makeDrawDivisor(divisor), GetParam());
                    std::vector<std::uint32_t> expectedFirst(first.size(), 7u);
                    std::vector<std::uint32_t> expectedSecond(first.size(), 7u);
                    for (std::size_t k = offset; k < offset + count; ++k) {
                        expectedFirst[k] = rand15(single);
                        expectedSecond[k] = rand15(single) % divisor;
                    }
                    // Whole arrays are compared, so a write outside the range fails just as a
                    // wrong draw does.
                    EXPECT_EQ(first, expectedFirst);
                    EXPECT_EQ(second, expectedSecond);
                    EXPECT_EQ(rand15(paired), rand15(single));
                }
            }
        }
    }
}

// The flagged words hold the same draws: the first draw, with the flag where
// the reduced second draw is zero; divisors past the narrow limit go one
// pair at a time.
TEST_P(PairsInLanes, GiveFlaggedWordsOfTheSameDraws) {
    if (!drawLanesAvailable(GetParam())) GTEST_SKIP() << "the CPU lacks these lanes";
    // Draws fill the low 15 bits, so bit 31 cannot clash with them.
    constexpr std::uint32_t flag = 1u << 31;
    // Divisor 1 leaves remainder 0 each time, so there all words carry the flag.
    for (std::uint32_t divisor : {1u, 3u, 21u, narrowDivisorLimit - 1, narrowDivisorLimit + 7}) {
        for (std::uint32_t count : {1u, 8u, 9u, 17u, 1031u}) {
            for (int drawnBefore : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message() << "divisor " << divisor << ", count " << count
                                                << ", " << drawnBefore << " draws before");
                Rand15State paired, flagged;
                seedRand15(paired, 0xfedcba9876543210ull + count);
                for (int k = 0; k < drawnBefore; ++k) (void)rand15(paired);
                // Copied after the leading draws and before the pairs, so both calls start at the
                // same place in the sequence.
                flagged = paired;
                std::vector<std::uint32_t> first(count), second(count);
                // The expected draws come from the plain lanes whichever lanes are under test; the
                // tests above hold those against single draws.
                rand15PairsWithRemainder(paired, first.data(), second.data(), count,
                                         makeDrawDivisor(divisor), DrawLanes::plain);
                std::vector<std::uint32_t> words(count + 1, 7u), expected(count + 1, 7u);
                rand15FlaggedPairs(flagged, words.data(), count, makeDrawDivisor(divisor), flag,
                                   GetParam());
                for (std::uint32_t k = 0; k < count; ++k) {
                    // With divisor 21, a first draw of 5 and a second of 42 give 0x80000005; a
                    // second of 43 leaves remainder 1 and gives 5.
                    expected[k] = first[k] | (second[k] == 0 ? flag : 0u);
                }
                EXPECT_EQ(words, expected);
                EXPECT_EQ(rand15(flagged), rand15(paired));
            }
        }
    }
}

// GoogleTest needs distinct names. A third kind of lanes would be called Plain too, so it needs a
// case of its own here.
INSTANTIATE_TEST_SUITE_P(Lanes, PairsInLanes, testing::Values(DrawLanes::plain, DrawLanes::avx2),
                         [](const testing::TestParamInfo<DrawLanes>& lanes) {
                             return lanes.param == DrawLanes::avx2 ? "Avx2" : "Plain";
                         });

// The multiplier never rounds the quotient down, so a wrong remainder would
// first show on either side of a multiple of the divisor: every such draw of
// every divisor is checked, and the largest draw.
TEST(NarrowDrawRemainder, EqualsTheRemainderAroundEveryMultipleOfEveryDivisor) {
    std::uint32_t wrongDivisors = 0;
    for (std::uint32_t divisor = 1; divisor < narrowDivisorLimit; ++divisor) {
        const NarrowDrawDivisor d = makeNarrowDrawDivisor(divisor);
        // Added by hand because it need not be next to a multiple: for 21 the last multiple is
        // 32760.
        std::vector<std::uint32_t> draws = {rand15Max};
        for (std::uint32_t multiple = 0; multiple <= rand15Max; multiple += divisor) {
            draws.push_back(multiple);
            if (multiple > 0) draws.push_back(multiple - 1);
            // Stops when the next multiple would pass the largest draw. For a divisor above
            // rand15Max the difference wraps to a large number, so the loop's own condition ends
            // it after multiple 0.
            if (multiple > rand15Max - divisor) break;
        }
        for (const std::uint32_t draw : draws) {
            if (narrowDrawRemainder(draw, d) == draw % divisor) continue;
            // The break below moves on to the next divisor, so wrongDivisors counts divisors, not
            // draws, and only the first is reported.
            if (wrongDivisors++ == 0) ADD_FAILURE() << "draw " << draw << " % " << divisor;
            break;
        }
    }
    EXPECT_EQ(wrongDivisors, 0u);
}

// A product that wraps past 2^32 would make a non-multiple pass, anywhere
// among the draws: every draw is checked, for every small divisor and those
// on either side of 2^15 (where the quotients of the draws run out) and
// below the limit.
TEST(DrawIsMultiple, HoldsExactlyForTheMultiplesOfEachDivisor) {
    std::vector<std::uint32_t> divisors;
    for (std::uint32_t divisor = 1; divisor <= 4096; ++divisor) divisors.push_back(divisor);
    for (std::uint32_t divisor = 32700; divisor <= 32800; ++divisor) divisors.push_back(divisor);
    for (std::uint32_t divisor = narrowDivisorLimit - 64; divisor < narrowDivisorLimit; ++divisor)
        divisors.push_back(divisor);
    std::uint32_t wrongDivisors = 0;
    for (const std::uint32_t divisor : divisors) {
        const DrawMultipleTest test = makeDrawMultipleTest(divisor);
        // Follows draw % divisor by counting, 0, 1, 2, 0 for divisor 3, which spares a division in
        // each of about 140 million checks. For divisor 1 it stays 0, and for a divisor above
        // rand15Max only draw 0 is a multiple.
        std::uint32_t remainder = 0;
        for (std::uint32_t draw = 0; draw <= rand15Max; ++draw) {
            if (drawIsMultiple(draw, test) != (remainder == 0)) {
                if (wrongDivisors++ == 0) ADD_FAILURE() << "draw " << draw << ", " << divisor;
                break;
            }
            remainder = remainder + 1 == divisor ? 0 : remainder + 1;
        }
    }
    EXPECT_EQ(wrongDivisors, 0u);
}

// From 32768 up the divisor exceeds any draw, so the remainder must be the draw itself.
TEST(DrawRemainder, EqualsTheRemainderForEveryDraw) {
    for (std::uint32_t divisor :
         {1u, 2u, 3u, 7u, 16u, 21u, 100u, 32767u, 32768u, 65537u, drawDivisorLimit - 1}) {
        SCOPED_TRACE(testing::Message() << "divisor " << divisor);
        const DrawDivisor d = makeDrawDivisor(divisor);
        std::uint32_t wrongDraws = 0, firstWrongDraw = 0;
        for (std::uint32_t draw = 0; draw <= rand15Max; ++draw) {
            if (drawRemainder(draw, d) == draw % divisor) continue;
            // Kept for the message below, which is printed only if some draw was wrong, so the
            // initial 0 never misleads.
            if (wrongDraws++ == 0) firstWrongDraw = draw;
        }
        EXPECT_EQ(wrongDraws, 0u) << "first wrong draw " << firstWrongDraw;
    }
}

}  // namespace
