// Whole jobs whose ranks are given different configurations: each rank
// reads its own config file, relative to its own working folder, so the
// server must find the difference before any island opens its device, and
// every rank must end with status 2 within seconds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

constexpr double boundSeconds = 60.0;

struct Ranks {
    std::string serverFolder;
    std::vector<std::string> serverArguments;
    std::string islandFolder;
    std::vector<std::string> islandArguments;
};

struct Case {
    const char* name;
    const char* serverConfig;  // c.toml in the server's folder
    const char* islandConfig;  // c.toml in the islands' folder
    std::vector<std::string> serverArguments;
    std::vector<std::string> islandArguments;
    int exitCode;
    const char* message;  // on standard error, once; empty: none
};

std::vector<std::string> withProgram(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ARCHIPEL_PROGRAM);
    return arguments;
}

CommandResult runTwoFolders(const Case& c) {
    const std::string base = testing::TempDir() + "configuration_check_" + c.name;
    const std::string serverFolder = base + "/server", islandFolder = base + "/islands";
    std::filesystem::create_directories(serverFolder);
    std::filesystem::create_directories(islandFolder);
    std::ofstream(serverFolder + "/c.toml") << c.serverConfig;
    std::ofstream(islandFolder + "/c.toml") << c.islandConfig;

    auto command = mpiCommand(1, ARCHIPEL_PROGRAM);
    command.pop_back();  // the program comes after the server's folder
    const auto flags = workingFolderFlags(serverFolder);
    command.insert(command.end(), flags.begin(), flags.end());
    const auto server = withProgram(c.serverArguments);
    command.insert(command.end(), server.begin(), server.end());
    appendMpmdProgram(command, 2, withProgram(c.islandArguments), islandFolder);
    RunOptions options;
    options.timeoutSeconds = boundSeconds;
    return runCommand(command, options);
}

int linesContaining(const std::string& text, const std::string& part) {
    int count = 0;
    for (const auto& line : splitLines(text)) count += line.find(part) != std::string::npos;
    return count;
}

TEST(ConfigurationCheck, RanksWithOtherSettingsEndTheJobBeforeItRuns) {
    const std::vector<std::string> config = {"--config", "c.toml"};
    const Case cases[] = {
        {"same", "generations = 5\n", "generations = 5\n", config, config, 0, ""},
        {"other_value", "generations = 5\n", "generations = 6\n", config, config, 2,
         "archipel: rank 1 does not run the configuration of rank 0: generations is '5' on "
         "rank 0 and '6' on rank 1; give every rank the same options and the same files"},
        {"refused_there", "generations = 5\n", "generations = = 5\n", config, config, 2,
         "archipel: rank 1 does not run the configuration of rank 0: its options are refused "
         "there ("},
        {"islands_without_options",
         "generations = 5\n",
         "",
         config,
         {},
         2,
         "archipel: rank 1 does not run the configuration of rank 0: rank 1 was started without "
         "options or a config file"},
        {"server_without_options",
         "",
         "generations = 5\n",
         {},
         config,
         2,
         ": the server (rank 0) did not answer the configuration check within 10 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runTwoFolders(c);
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        if (*c.message != '\0') {
            EXPECT_GE(linesContaining(run.err + run.out, c.message), 1) << run.out << run.err;
            // Islands that take part in the check stop before they open their
            // devices (islands without options know nothing of it).
            if (!c.islandArguments.empty()) {
                EXPECT_EQ(linesContaining(run.out, "Running OpenCL platform code"), 0) << run.out;
            }
        } else {
            EXPECT_EQ(linesContaining(run.out, "Running OpenCL platform code"), 2) << run.out;
        }
    }
}

}  // namespace
