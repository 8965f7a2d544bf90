// The start-up check of the tag space in whole jobs of three processes, whose
// largest migrant tag is 12.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_command.h"

namespace {

int linesContaining(const std::string& text, const std::string& part) {
    int count = 0;
    for (const auto& line : splitLines(text)) count += line.find(part) != std::string::npos;
    return count;
}

TEST(TagSpaceRun, JobStopsWhenItsTagsExceedTheBound) {
    struct Case {
        const char* tagUpperBound;
        bool fits;
    };
    const Case cases[] = {{"12", true}, {"11", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("MPI_TAG_UB ") + c.tagUpperBound);
        auto command = mpiCommand(3, TAG_SPACE_PROBE_PROGRAM);
        command.emplace_back(c.tagUpperBound);
        const auto run = runCommand(command);
        ASSERT_FALSE(run.timedOut);
        const int diagnostics = linesContaining(
            run.err,
            "a job of 3 processes needs message tags up to 12, but this MPI library's "
            "MPI_TAG_UB is 11");
        if (c.fits) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(linesContaining(run.out, "tags fit"), 3);
            EXPECT_EQ(diagnostics, 0) << run.err;
        } else {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_EQ(linesContaining(run.out, "tags fit"), 0) << run.out;
            EXPECT_GE(diagnostics, 1) << run.err;
        }
    }
}

}  // namespace
