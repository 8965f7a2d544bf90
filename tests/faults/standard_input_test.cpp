// Standard input of an archipel job: only the server reads it, one key after
// its final line. A closed input must not keep the job waiting; a pipe that
// delivers nothing keeps the server in its key wait until the pipe closes,
// and the job ends promptly then. The islands never read it: under MPICH
// their input is a pipe that never ends, so a read there would never return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

constexpr int processes = 3;  // the server and two islands
constexpr double boundSeconds = 60.0;
// How long the pipe stays open after the final line: the job must still be
// there, waiting for its key, when it closes.
constexpr double holdSeconds = 3.0;
constexpr double endsWithinSeconds = 10.0;  // from the end of file to the launcher's end

struct Case {
    std::string name;
    StdinMode mode;
};

class StandardInput : public testing::TestWithParam<Case> {};

TEST_P(StandardInput, OnlyTheServerWaitsAndEndOfFileEndsTheJob) {
    const Case& c = GetParam();
    RunOptions options;
    options.stdinMode = c.mode;
    options.timeoutSeconds = boundSeconds;
    if (c.mode == StdinMode::SilentPipe) {
        options.onOutput = [](const std::string& out, RunControl& control) {
            if (findFinalLine(out)) control.closeStdinAfterSeconds = holdSeconds;
        };
    }
    const auto run = runCommand(mpiCommand(processes, ARCHIPEL_PROGRAM), options);
    RecordProperty("seconds", std::to_string(run.seconds));
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto values = findFinalLine(run.out);
    ASSERT_TRUE(values.has_value()) << run.out;
    EXPECT_EQ(values->size(), static_cast<std::size_t>(processes - 1));
    if (c.mode == StdinMode::SilentPipe) {
        ASSERT_GE(run.stdinClosedSeconds, 0.0) << "the job ended before its input did";
        RecordProperty("seconds after end of file",
                       std::to_string(run.seconds - run.stdinClosedSeconds));
        EXPECT_LT(run.seconds - run.stdinClosedSeconds, endsWithinSeconds);
    }
    EXPECT_TRUE(run.leftBehind.empty()) << run.leftBehind.size() << " processes left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StandardInput,
    testing::Values(Case{"closed standard input", StdinMode::Closed},
                    Case{"a pipe that delivers nothing, closed after the final line",
                         StdinMode::SilentPipe}),
    NameOfCase());

}  // namespace
