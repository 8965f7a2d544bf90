// The pause between polls: none for the first idle polls, then doubling up
// to its bound and no further, and back to the start once something came.
#include "archipel/messaging/idle_backoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using std::chrono::microseconds;

TEST(IdleBackoff, GrowsToItsBoundAndStartsOverWhenSomethingComes) {
    const IdleBackoff::Settings settings{2, microseconds{1}, microseconds{8}};
    IdleBackoff backoff(settings);
    // The pause each idle poll leaves for the next: the first two polls
    // take none and leave it as it was.
    const std::vector<long> expected = {1, 1, 2, 4, 8, 8, 8};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "from the start" : "after a reset");
        for (std::size_t poll = 0; poll < expected.size(); ++poll) {
            backoff.idle();
            EXPECT_EQ(backoff.currentPause().count(), expected[poll]) << "idle poll " << poll;
        }
        backoff.reset();
        EXPECT_EQ(backoff.currentPause(), settings.firstPause);
    }
}

// The documented bounds hold for every wait: a message waits at most a
// millisecond's pause, and the pauses grow from where they start.
TEST(IdleBackoff, EveryWaitIsBoundedByAMillisecond) {
    for (const IdleBackoff::Settings& settings :
         {serverBackoff, roundServerBackoff, messageWaitBackoff}) {
        EXPECT_GT(settings.firstPause.count(), 0);
        EXPECT_LE(settings.firstPause, settings.longestPause);
        EXPECT_LE(settings.longestPause, microseconds{1000});
    }
}

}  // namespace
