// archipel's options as a job sees them: every rank parses the same command
// line, so bad input ends the whole job at once with one message from rank 0,
// and --help, --version and --print-config print once and end with success.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Input files that would block, exhaust memory or pass a failed read off as
// text end the job at once with status 2 on every rank, as any bad input does.
TEST(OptionsRun, InputFilesThatAreNotBoundedRegularFilesEndTheJob) {
    char name[] = "/tmp/archipel-options-run-XXXXXX";
    const std::string folder = mkdtemp(name);
    const std::string fifo = folder + "/fifo";
    const std::string oversize = folder + "/oversize";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(oversize) << std::string((1u << 20) + 1, '#');
    const std::pair<std::string, std::string> inputs[] = {
        {fifo, "not a regular file (a FIFO)"},
        {"/dev/zero", "not a regular file (a character device)"},
        {folder, "not a regular file (a folder)"},
        {oversize, "1048577 bytes, too large"},
        {"/proc/self/status", "the system does not know its size"},
    };
    for (const char* option : {"--config", "--fitness"}) {
        for (const auto& [path, fault] : inputs) {
            SCOPED_TRACE(std::string(option) + " " + path);
            const CommandResult run = runJob(processes, ARCHIPEL_PROGRAM, {option, path}, 20.0);
            ASSERT_FALSE(run.timedOut);
            EXPECT_EQ(run.exitCode, 2) << run.err;
            const auto messages = linesStartingWith(run.err, "archipel: ");
            ASSERT_EQ(messages.size(), 1u) << run.err;
            EXPECT_NE(messages[0].find(std::string(option) + " '" + path + "': "),
                      std::string::npos)
                << messages[0];
            EXPECT_NE(messages[0].find(fault), std::string::npos) << messages[0];
            EXPECT_EQ(run.out.find("SIZE = "), std::string::npos) << run.out;
            EXPECT_TRUE(run.leftBehind.empty());
        }
    }
    std::remove(fifo.c_str());
    std::remove(oversize.c_str());
    rmdir(folder.c_str());
}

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
