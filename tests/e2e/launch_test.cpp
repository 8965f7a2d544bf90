// scripts/launch as a user meets it: a program named without a folder is
// found through PATH and still makes its own settings (a compile cache folder
// per rank), and everything after the program's name reaches the program as
// it was given, even an option value that names an executable file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

TEST(Launch, FindsAProgramThroughPathAndItMakesItsOwnSettings) {
    constexpr int processes = 2;
    const std::string cache = makeEmptyFolder("launch-cache");
    ASSERT_FALSE(cache.empty());
    const std::filesystem::path program(DEVPROBE_PROGRAM);
    RunOptions options;
    options.environment = {"XDG_CACHE_HOME=" + cache,
                           "PATH=" + program.parent_path().string() + ":" + std::getenv("PATH")};
    const auto run = runCommand(mpiCommand(processes, program.filename().string()), options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    int timeLines = 0;
    for (const std::string& line : splitLines(run.out)) timeLines += isProbeTimeLine(line);
    EXPECT_EQ(timeLines, processes) << run.out;
    for (int rank = 0; rank < processes; ++rank) {
        const auto folder =
            std::filesystem::path(cache) / "pocl" / "kcache" / ("rank-" + std::to_string(rank));
        EXPECT_TRUE(std::filesystem::is_directory(folder) && !std::filesystem::is_empty(folder))
            << "rank " << rank << " compiled into no folder of its own";
    }
    std::filesystem::remove_all(cache);
}

TEST(Launch, PassesTheProgramsArgumentsUnchanged) {
    constexpr int processes = 2;
    const std::vector<std::string> arguments = {"--kernels", "/bin/true", "--dimension", "5"};
    std::vector<std::string> command = mpiCommand(processes, "/bin/echo");
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto run = runCommand(command);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(withoutEmptyLines(splitLines(run.out)),
              Lines(processes, "--kernels /bin/true --dimension 5"));
}

}  // namespace
