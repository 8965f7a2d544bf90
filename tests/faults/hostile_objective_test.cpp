// Whole jobs whose objective misbehaves: it ends its process, writes to the
// job's standard output, or returns values that are not real numbers. Each
// job ends within the bound; one that cannot give its result fails with one
// line that names the rank and what went wrong, and nothing the objective
// wrote reaches the job's standard output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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

std::string valuesPython(const std::string& name) {
    return std::string(TEST_PYTHON_DIR) + "/" + name + ".py";
}

struct Case {
    std::string name;
    std::string objective;
    bool fails;             // false: the job runs as asked
    std::string errorLine;  // in standard error
    std::vector<std::string> options = {};
    std::string copiedAs = {};  // the objective is run as a copy under this name
};

class HostileObjective : public testing::TestWithParam<Case> {};

// The objective's path, or that of its copy under the case's name.
std::string objectiveFile(const Case& c) {
    if (c.copiedAs.empty()) return c.objective;
    const std::string folder = makeEmptyFolder("hostile_objective");
    const std::string copy = folder + "/" + c.copiedAs;
    std::filesystem::copy_file(c.objective, copy);
    return copy;
}

TEST_P(HostileObjective, EndsWithinTheBoundAndSaysWhy) {
    const Case& c = GetParam();
    RunOptions options;
    options.timeoutSeconds = boundSeconds;
    std::vector<std::string> command = mpiCommand(processes, ARCHIPEL_PROGRAM);
    for (const char* argument :
         {"--engine", "host", "--dimension", "2", "--generations", "4", "--population", "16"}) {
        command.push_back(argument);
    }
    command.insert(command.end(), {"--fitness", objectiveFile(c)});
    command.insert(command.end(), c.options.begin(), c.options.end());
    const CommandResult run = runCommand(command, options);

    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr(fakeFinalLine)));
    if (c.fails) {
        EXPECT_NE(run.exitCode, 0) << run.err;
        EXPECT_NE(run.exitCode, 3) << run.err;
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
        Case{"exit zero from a shared library", hostileLibrary("exits"), true,
             ": the process was ended (exit status 0) during an objective call; an objective "
             "must return its values, never end the process\n"},
        // 3 is a stop that saved, which a batch script resubmits.
        Case{"exit three from a shared library",
             hostileLibrary("exits"),
             true,
             ": the process was ended (exit status 3) during an objective call; an objective "
             "must return its values, never end the process\n",
             {"--fitness-argument", "3"}},
        Case{"os exit zero from python", hostilePython("os_exit_zero"), true,
             "fitness(x) raised SystemExit: os._exit(0) would end the process; an objective "
             "returns its values instead\n"},
        // What the objective writes to descriptor 1 reaches standard error.
        Case{"python writes to descriptor one", hostilePython("writes_descriptor_one"), false,
             fakeFinalLine},
        Case{"shared library prints to standard output", hostileLibrary("writes_standard_output"),
             false, fakeFinalLine},
        // Values that NumPy would turn into others, or that single precision
        // would turn into ties.
        Case{"python returns strings", valuesPython("string_values"), true,
             "fitness(x) returned a str for row 0 ('1.0'): every value must be a real number"},
        Case{"python returns complex numbers", valuesPython("complex_values"), true,
             "fitness(x) returned a complex for row 0 ("},
        Case{"python returns values beyond single precision", valuesPython("beyond_float_range"),
             true, "fitness(x) returned 1e+300 for row "},
        Case{"python returns minus infinity", valuesPython("minus_infinity"), true,
             "fitness(x) gave -inf for row "},
        // Names and arguments that are not ASCII, or not UTF-8 at all.
        Case{"python file name not ascii",
             hostilePython("echo_argument"),
             false,
             "argument: 'x'\n",
             {"--fitness-argument", "x"},
             "\xc3\xbc"
             "n\xc3\xaf\xe2\x80\x93"
             "code.py"},
        Case{"python file name not utf8",
             hostilePython("echo_argument"),
             false,
             "argument: ''\n",
             {},
             "bad\xffname.py"},
        Case{"python argument not utf8",
             hostilePython("echo_argument"),
             false,
             "argument: 'caf\\udce9'\n",
             {"--fitness-argument", "caf\xe9"}},
        Case{"python argument utf8",
             hostilePython("echo_argument"),
             false,
             "argument: 'caf\xc3\xa9'\n",
             {"--fitness-argument", "caf\xc3\xa9"}}),
    NameOfCase());

}  // namespace
