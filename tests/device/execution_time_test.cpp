// devprobe's time line from the two profiling timestamps of the kernel.
#include "devprobe/execution_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ExecutionTime, PrintsTheDifferenceInMillisecondsWithThreeDecimals) {
    struct Case {
        cl_ulong time_start;
        cl_ulong time_end;
        std::string line;
    };
    const Case cases[] = {
        {1000, 2501000, "\nExecution time in milliseconds = 2.500 ms\n"},
        {0, 1234567, "\nExecution time in milliseconds = 1.235 ms\n"},
        {7, 7, "\nExecution time in milliseconds = 0.000 ms\n"},
        // Device counters near the top of their range.
        {0xFFFFFFFFFFF00000ull, 0xFFFFFFFFFFF00000ull + 3000000,
         "\nExecution time in milliseconds = 3.000 ms\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(executionTimeLine(elapsedMilliseconds(c.time_start, c.time_end)), c.line)
            << c.time_start << " to " << c.time_end;
    }
}

TEST(ExecutionTime, AnEndBeforeTheStartWrapsModulo2To64) {
    const double milliseconds = elapsedMilliseconds(10, 5);
    // 2^64 - 5 ns is about 1.8e13 ms, not a negative time.
    EXPECT_NEAR(milliseconds, 1.8446744e13, 1e7);
    EXPECT_EQ(executionTimeLine(milliseconds)
                  .rfind("\nExecution time in milliseconds = 18446744073709.", 0),
              0u)
        << executionTimeLine(milliseconds);
}

}  // namespace
