// Whole jobs whose objective misbehaves: it ends its process, writes to the
// job's standard output, or returns values that are not real numbers. Each
// job ends within the bound; one that cannot give its result fails with one
// line that names the rank and what went wrong, and nothing the objective
// wrote reaches the job's standard output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr int processes = 3;
constexpr double boundSeconds = 60.0;
// What the objectives that write past the job's output write.
constexpr const char* fakeFinalLine = "7.000000 7.000000 ";

std::string hostileLibrary(const std::string& name) {
    return std::string(HOSTILE_LIBRARY_DIR) + "/" + name + ".so";
}

std::string hostilePython(const std::string& name) {
    return std::string(HOSTILE_PYTHON_DIR) + "/" + name + ".py";
}

struct Case {
    std::string name;
    std::string objective;
    bool fails;             // false: the job runs as asked
    std::string errorLine;  // in standard error, on a line of its own after "rank N: "
};

class HostileObjective : public testing::TestWithParam<Case> {};

TEST_P(HostileObjective, EndsWithinTheBoundAndSaysWhy) {
    const Case& c = GetParam();
    RunOptions options;
    options.timeoutSeconds = boundSeconds;
    std::vector<std::string> command = mpiCommand(processes, ARCHIPEL_PROGRAM);
    for (const char* argument :
         {"--engine", "host", "--dimension", "2", "--generations", "4", "--population", "16"}) {
        command.push_back(argument);
    }
    command.insert(command.end(), {"--fitness", c.objective});
    const CommandResult run = runCommand(command, options);

    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr(fakeFinalLine)));
    if (c.fails) {
        EXPECT_NE(run.exitCode, 0) << run.err;
        EXPECT_FALSE(findFinalLine(run.out).has_value()) << run.out;
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto values = findFinalLine(run.out);
        ASSERT_TRUE(values.has_value()) << run.out;
        EXPECT_EQ(values->size(), std::size_t{processes - 1});
    }
    EXPECT_THAT(run.err, HasSubstr(c.errorLine)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Objectives, HostileObjective,
    testing::Values(
        Case{"exit zero from a shared library", hostileLibrary("exit_zero"), true,
             ": the process was ended (exit status 0) during an objective call; an objective "
             "must return its values, never end the process\n"},
        Case{"os exit zero from python", hostilePython("os_exit_zero"), true,
             "fitness(x) raised SystemExit: os._exit(0) would end the process; an objective "
             "returns its values instead\n"},
        // What the objective writes to descriptor 1 reaches standard error.
        Case{"python writes to descriptor one", hostilePython("writes_descriptor_one"), false,
             fakeFinalLine},
        Case{"shared library prints to standard output", hostileLibrary("writes_standard_output"),
             false, fakeFinalLine}),
    NameOfCase());

}  // namespace
