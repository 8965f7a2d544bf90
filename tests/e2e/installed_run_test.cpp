// The installed programs: cmake --install writes nothing outside the prefix
// it is given, and the installed programs read the kernels installed beside
// them, found from their own folder, after the whole tree has been moved
// away from where it was installed (so neither the build tree's paths nor the
// install prefix can be what they read).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/job_launch.h"

namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::StartsWith;

class InstalledPrograms : public testing::Test {
protected:
    void SetUp() override {
        const std::string folder = makeEmptyFolder("install");
        ASSERT_FALSE(folder.empty());
        staged = folder + "/staged";
        moved = folder + "/moved";
        const auto install =
            runCommand({CMAKE_COMMAND, "--install", BUILD_FOLDER, "--prefix", staged});
        ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
        manifest = withoutEmptyLines(splitLines(readFile(BUILD_FOLDER "/install_manifest.txt")));
        ASSERT_EQ(std::rename(staged.c_str(), moved.c_str()), 0);
    }

    std::string staged;
    std::string moved;
    Lines manifest;  // every file the install wrote
};

TEST_F(InstalledPrograms, RunFromAMovedTreeWithTheKernelsInstalledBesideThem) {
    for (const char* file :
         {"/bin/archipel", "/bin/devprobe", "/bin/archipel-launch", "/bin/archipel-plot",
          "/share/archipel/kernels.cl", "/share/archipel/VectorAdd.cl", "/share/archipel/mpi-env",
          "/include/archipel/objective.h"}) {
        EXPECT_THAT(manifest, Contains(staged + file));
    }
    for (const std::string& file : manifest) EXPECT_THAT(file, StartsWith(staged + "/"));

    const auto probe = runRanked(2, moved + "/bin/devprobe");
    EXPECT_EQ(probe.run.exitCode, 0) << probe.run.err;
    for (const Lines& lines : probe.lines) {
        ASSERT_FALSE(lines.empty()) << probe.run.err;
        EXPECT_TRUE(isProbeTimeLine(lines.back())) << lines.back();
    }

    const auto job = runRanked(3, moved + "/bin/archipel");
    EXPECT_EQ(job.run.exitCode, 0) << job.run.err;
    expectServerOutput(job.lines[0], 3);

    // A Python objective: the program loads its Python support from the moved tree.
    const auto python =
        runRanked(3, moved + "/bin/archipel", {},
                  {"--fitness", PYTHON_OBJECTIVE, "--dimension", "2", "--generations", "5"});
    EXPECT_EQ(python.run.exitCode, 0) << python.run.err;
    expectServerOutput(python.lines[0], 3);

    // Without its own kernel file the program fails, naming the file it
    // looked for: the one in the moved tree.
    const std::string kernelFile = moved + "/share/archipel/VectorAdd.cl";
    ASSERT_TRUE(std::filesystem::remove(kernelFile));
    const auto withoutKernel = runCommand(mpiCommand(1, moved + "/bin/devprobe"));
    EXPECT_NE(withoutKernel.exitCode, 0);
    EXPECT_THAT(withoutKernel.err,
                HasSubstr("rank 0: cannot read kernel source file " + kernelFile + ": "));
}

}  // namespace
