// The start-up check of the tag space in whole jobs of three processes, whose
// largest migrant tag is 12.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

constexpr int processes = 3;

int linesContaining(const std::string& text, const std::string& part) {
    int count = 0;
    for (const auto& line : splitLines(text)) count += line.find(part) != std::string::npos;
    return count;
}

struct Case {
    std::string tagUpperBound;
    bool fits;
};

class TagSpaceRun : public testing::TestWithParam<Case> {};

TEST_P(TagSpaceRun, JobStopsWhenItsTagsExceedTheBound) {
    const Case& c = GetParam();
    const std::string diagnostic =
        "a job of 3 processes needs message tags up to 12, but this MPI library's MPI_TAG_UB is "
        "11; start the job with at most 2 processes";
    const std::string files = testing::TempDir() + "tag_space_" + c.tagUpperBound;
    auto fileOf = [&files](const char* stream, int rank) {
        return files + stream + std::to_string(rank);
    };
    for (int rank = 0; rank < processes; ++rank) {
        std::remove(fileOf(".out.", rank).c_str());
        std::remove(fileOf(".err.", rank).c_str());
    }
    auto command = mpiCommand(processes, TAG_SPACE_PROBE_PROGRAM);
    command.push_back(c.tagUpperBound);
    command.push_back(files);
    const auto run = runCommand(command);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode == 0, c.fits) << "exit status " << run.exitCode << "\n" << run.err;

    // A process that the abort of another stops first may not get to print;
    // what the processes print of their own is the diagnostic (the MPI
    // library may add its own lines about the abort).
    int diagnostics = 0, fitting = 0;
    for (int rank = 0; rank < processes; ++rank) {
        const std::string errors = readFile(fileOf(".err.", rank));
        const std::string ours = "archipel rank " + std::to_string(rank) + ": ";
        const int found = linesContaining(errors, ours + diagnostic);
        EXPECT_EQ(found, linesContaining(errors, ours)) << "rank " << rank << ": " << errors;
        diagnostics += found;
        fitting += readFile(fileOf(".out.", rank)) == "tags fit\n";
    }
    if (c.fits) {
        EXPECT_EQ(fitting, processes);
        EXPECT_EQ(diagnostics, 0);
    } else {
        EXPECT_EQ(fitting, 0);
        EXPECT_GE(diagnostics, 1);
    }
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return "MPI_TAG_UB_" + info.param.tagUpperBound;
}

INSTANTIATE_TEST_SUITE_P(Bounds, TagSpaceRun, testing::Values(Case{"12", true}, Case{"11", false}),
                         caseName);

}  // namespace
