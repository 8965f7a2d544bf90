// Whole jobs with a user fitness (--fitness FILE.cl): each example reaches
// the result its comment promises, a built-in problem and its OpenCL twin
// run the same job, and a file that cannot be used ends the job at once with
// messages that name it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

constexpr int processes = 3;

std::string example(const std::string& name) {
    return std::string(ARCHIPEL_EXAMPLES_DIR) + "/" + name + ".cl";
}

std::string testFitness(const std::string& name) {
    return std::string(ARCHIPEL_TEST_FITNESS_DIR) + "/" + name + ".cl";
}

// The islands' final values, after the server's output has been checked.
std::vector<double> finalValues(const std::vector<std::string>& args) {
    RunOptions options;
    options.timeoutSeconds = 240.0;
    const RankedRun ranked = runRanked(processes, ARCHIPEL_PROGRAM, options, args);
    EXPECT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    expectServerOutput(ranked.lines[0], processes);
    const auto values = finalLineValues(ranked.lines[0].empty() ? "" : ranked.lines[0].back());
    if (!values) return {};
    return *values;
}

TEST(UserFitnessJob, EachExampleReachesItsDocumentedResult) {
    struct Case {
        std::string file;
        std::vector<std::string> options;  // as the example's comment gives them
        double lowest;                     // no island may end below (the optimum)
        double highest;                    // every island ends at or below
    };
    const Case cases[] = {
        {"shifted_rotated", {"--dimension", "6", "--generations", "3000", "--seed", "1"}, 0, 0},
        {"data_fit",
         {"--bounds", std::string(ARCHIPEL_EXAMPLES_DIR) + "/data_fit.bounds.csv", "--dimension",
          "2", "--gene-bits", "16", "--population", "1024", "--generations", "2000", "--seed", "1"},
         0.1245,
         0.15},
        {"constrained",
         {"--dimension", "10", "--min", "0", "--max", "3", "--generations", "2000", "--seed", "3"},
         10.0,
         10.08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"--fitness", example(c.file)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::vector<double> values = finalValues(args);
        ASSERT_EQ(values.size(), std::size_t{processes - 1});
        for (const double value : values) {
            EXPECT_GE(value, c.lowest);
            EXPECT_LE(value, c.highest);
        }
    }
}

// Without migration each island's run depends on its seed alone, and the
// device's rastrigin equals the host's bit for bit, so both jobs end alike.
TEST(UserFitnessJob, TheBuiltInProblemAndItsOpenCLTwinEndAlike) {
    const std::vector<std::string> run = {
        "--seed", "5", "--generations", "300", "--migration-period", "0", "--stagnation-limit",
        "0"};
    std::vector<std::string> withFitness = {"--fitness", testFitness("rastrigin")};
    withFitness.insert(withFitness.end(), run.begin(), run.end());
    const std::vector<double> builtIn = finalValues(run);
    ASSERT_EQ(builtIn.size(), std::size_t{processes - 1});
    EXPECT_EQ(finalValues(withFitness), builtIn);
}

struct UnusableFile {
    std::string name;
    std::vector<std::string> messages;  // each somewhere on standard error
};

class UnusableFitnessFile : public testing::TestWithParam<UnusableFile> {};

TEST_P(UnusableFitnessFile, EndsTheJobBeforeAnyIslandBreeds) {
    const UnusableFile& c = GetParam();
    std::vector<std::string> command = mpiCommand(processes, ARCHIPEL_PROGRAM);
    command.insert(command.end(), {"--fitness", testFitness(c.name)});
    // Only a hang would reach the timeout: a cold compile of the island's
    // kernels takes a loaded, sanitized machine tens of seconds.
    RunOptions options;
    options.timeoutSeconds = 180.0;
    const CommandResult run = runCommand(command, options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_NE(run.exitCode, 0);
    for (const std::string& message : c.messages) {
        EXPECT_NE(run.err.find(message), std::string::npos) << message << "\nin:\n" << run.err;
    }
    EXPECT_EQ(run.out.find("Start"), std::string::npos) << run.out;
    EXPECT_TRUE(run.leftBehind.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableFitnessFile,
    testing::Values(
        UnusableFile{"missing",
                     {"archipel: --fitness '" + testFitness("missing") + "': cannot open"}},
        UnusableFile{"empty", {"archipel: --fitness '" + testFitness("empty") + "': empty"}},
        UnusableFile{"does_not_compile",
                     {testFitness("does_not_compile") + ":7:", "undeclared_weight",
                      "--fitness '" + testFitness("does_not_compile") + "' does not build"}},
        UnusableFile{"wrong_signature",
                     {testFitness("wrong_signature") + ":3:", "conflicting types for 'fitness'",
                      "--fitness '" + testFitness("wrong_signature") + "' does not build"}},
        UnusableFile{"no_fitness",
                     {"--fitness '" + testFitness("no_fitness") + "' does not build"}}),
    [](const testing::TestParamInfo<UnusableFile>& param) { return param.param.name; });

// A kernel that never returns (the GA's or a real strategy's) or crashes the
// driver ends the job with one line naming the file; one that prints is refused before the job runs
// (its lines would land in the job's standard output).
TEST(UserFitnessJob, AKernelThatHangsCrashesOrPrintsEndsTheJobWithALineNamingIt) {
    struct Case {
        const char* file;
        std::vector<std::string> options;
        const char* line;  // on standard error
        bool badInput;     // status 2 (else any non-zero status)
    };
    const Case cases[] = {
        {"never_returns",
         {"--kernel-timeout", "1"},
         "did not return within --kernel-timeout 1 s",
         false},
        {"never_returns",
         {"--time-limit", "1"},
         "did not return within the time limit of 1 s plus 10 s",
         false},
        {"never_returns_f64",
         {"--algorithm", "de", "--kernel-timeout", "1"},
         "did not return within --kernel-timeout 1 s",
         false},
        {"reads_address_zero",
         {"--generations", "5"},
         "the process crashed while the OpenCL driver ran the fitness kernel of",
         false},
        {"prints", {"--generations", "5"}, "calls printf, whose lines the driver would mix", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(" ") + c.options.front());
        std::vector<std::string> args = {"--fitness", testFitness(c.file)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = runJob(processes, ARCHIPEL_PROGRAM, args, 90.0);
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        if (c.badInput) {
            EXPECT_EQ(run.exitCode, 2) << run.err;
        } else {
            EXPECT_NE(run.exitCode, 0) << run.err;
        }
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(testFitness(c.file)), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("x0 "), std::string::npos) << run.out;
    }
}

}  // namespace
