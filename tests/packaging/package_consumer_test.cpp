// A project built against the installed package: cmake --install into a
// prefix of the test's, then a CMake project with find_package(archipel)
// (tests/packaging/consumer) configured, built and run; the programs it was
// given are the installed ones. pkg-config, pointed at the same prefix, names
// the same program. Where the tree has the C++ objective example, it is
// built against the same prefix as a user would build it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/job_launch.h"

namespace {

using testing::HasSubstr;

// Configures and builds the CMake project at source in the folder build
// against the package installed in prefix, as a user would. "" when both
// steps succeed, else what the failed step printed.
std::string buildAgainstPrefix(const std::string& source, const std::string& build,
                               const std::string& prefix) {
    RunOptions slow;
    slow.timeoutSeconds = 300.0;
    const auto configure =
        runCommand({CMAKE_COMMAND, "-S", source, "-B", build, "-G", "Ninja",
                    "-DCMAKE_CXX_COMPILER=" CXX_COMPILER, "-DCMAKE_PREFIX_PATH=" + prefix},
                   slow);
    if (configure.exitCode != 0) return "configure failed:\n" + configure.out + configure.err;
    const auto compile = runCommand({CMAKE_COMMAND, "--build", build}, slow);
    if (compile.exitCode != 0) return "build failed:\n" + compile.out + compile.err;
    return "";
}

TEST(InstalledPackage, AConsumerProjectFindsItAndItsPrograms) {
    const std::string folder = makeEmptyFolder("consumer");
    ASSERT_FALSE(folder.empty());
    const std::string prefix = folder + "/prefix";
    const auto install = runCommand({CMAKE_COMMAND, "--install", BUILD_FOLDER, "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    const std::string build = folder + "/build";
    ASSERT_EQ(buildAgainstPrefix(CONSUMER_SOURCE, build, prefix), "");

    const auto consumer = runCommand({build + "/consumer"});
    ASSERT_EQ(consumer.exitCode, 0) << consumer.err;
    const std::string archipel = std::filesystem::canonical(prefix + "/bin/archipel");
    const std::string devprobe = std::filesystem::canonical(prefix + "/bin/devprobe");
    const std::string kernels = std::filesystem::canonical(prefix + "/share/archipel");
    const auto lines = splitLines(consumer.out);
    for (const std::string& line : lines) {
        const auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const std::string name = line.substr(0, space);
        const std::string path = line.substr(space + 1);
        if (name == "objective-header") continue;
        const std::string expected = name == "imported-devprobe" ? devprobe
                                     : name == "kernel-dir"      ? kernels
                                                                 : archipel;
        EXPECT_EQ(std::filesystem::canonical(path).string(), expected) << line;
    }
    EXPECT_GE(lines.size(), 4u) << consumer.out;
    if (std::filesystem::exists(prefix + "/include/archipel/objective.h")) {
        EXPECT_THAT(consumer.out, HasSubstr("objective-header yes"));
    }

#ifdef OBJECTIVE_EXAMPLE_SOURCE
    // The C++ objective example, built against the same prefix: a module
    // that includes the installed header.
    const std::string example = folder + "/objective-example";
    ASSERT_EQ(buildAgainstPrefix(OBJECTIVE_EXAMPLE_SOURCE, example, prefix), "");
    bool builtModule = false;
    for (const auto& entry : std::filesystem::directory_iterator(example)) {
        builtModule = builtModule || entry.path().extension() == ".so";
    }
    EXPECT_TRUE(builtModule) << "no module (.so) in " << example;
#endif

    RunOptions pkgConfigPath;
    pkgConfigPath.environment = {"PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig"};
    const auto pkgConfig =
        runCommand({"pkg-config", "--variable=archipel", "archipel"}, pkgConfigPath);
    ASSERT_EQ(pkgConfig.exitCode, 0) << pkgConfig.err;
    const Lines answer = splitLines(pkgConfig.out);
    ASSERT_EQ(answer.size(), 1u) << pkgConfig.out;
    EXPECT_EQ(std::filesystem::canonical(answer[0]).string(), archipel);
}

}  // namespace
