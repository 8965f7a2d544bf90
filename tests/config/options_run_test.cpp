// archipel's options as a job sees them: every rank parses the same command
// line, so bad input ends the whole job at once with one message from rank 0,
// and --help, --version and --print-config print once and end with success.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

constexpr int processes = 3;

CommandResult runArchipel(const std::vector<std::string>& args) {
    return runJob(processes, ARCHIPEL_PROGRAM, args);
}

struct BadInput {
    std::vector<std::string> args;
    std::string message;  // part of the one "archipel: " line on standard error
};

class BadInputEndsTheJob : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputEndsTheJob, WithOneMessageAndNoRole) {
    const BadInput& c = GetParam();
    const CommandResult run = runArchipel(c.args);
    ASSERT_FALSE(run.timedOut);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_LT(run.seconds, 20.0);
    const auto messages = linesStartingWith(run.err, "archipel: ");
    ASSERT_EQ(messages.size(), 1u) << run.err;
    EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    // No role started: no process identified itself, none opened a device.
    EXPECT_EQ(run.out.find("SIZE = "), std::string::npos) << run.out;
    EXPECT_TRUE(run.leftBehind.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadInputEndsTheJob,
    ::testing::Values(
        BadInput{{"--no-such-option"}, "--no-such-option"},
        BadInput{{"--population", "1"}, "--population '1'"},
        BadInput{{"--gene-bits", "17"}, "--gene-bits '17'"},
        BadInput{{"--max", "nan"}, "--max 'nan'"},
        BadInput{{"--min", "2", "--max", "1"}, "strictly below"},
        BadInput{{"--config", "/nonexistent/archipel.toml"}, "/nonexistent/archipel.toml"},
        BadInput{{"--migrants", "0"}, "--migrants '0'"},
        BadInput{{"--migration-topology", "star"}, "--migration-topology 'star'"},
        BadInput{{"--engine", "gpu"}, "--engine 'gpu'"},
        BadInput{{"--engine", "host", "--platform", "0"}, "--engine 'host' and --platform '0'"},
        BadInput{{"--device-sequence", "one"}, "--device-sequence 'one'"}));

TEST(OptionsRun, InformationModesPrintOnceAndSucceed) {
    const std::pair<std::string, std::string> modes[] = {
        {"--help", "Usage: archipel"},
        {"--version", "archipel "},
        {"--print-config", "problem = 'rastrigin'"},
    };
    for (const auto& [option, firstWords] : modes) {
        SCOPED_TRACE(option);
        const CommandResult run = runArchipel({option});
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(linesStartingWith(run.out, firstWords).size(), 1u) << run.out;
        EXPECT_EQ(run.out.find("SIZE = "), std::string::npos) << run.out;
    }
}

}  // namespace
