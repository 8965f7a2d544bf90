// The Debian package as a user gets it: cpack -G DEB builds it from the build
// tree, it depends on the MPI library, its launcher and the OpenCL loader, and
// once unpacked into a folder of the test's (no installation, no root) both
// programs run from it, reading the kernels, and it carries the man pages,
// the licence and the CMake and pkg-config files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

using testing::HasSubstr;

TEST(DebianPackage, UnpacksIntoAFolderAndBothProgramsRunFromIt) {
    const std::string folder = makeEmptyFolder("package");
    ASSERT_FALSE(folder.empty());
    const auto pack = runCommand({CPACK_COMMAND, "-G", "DEB", "--config",
                                  BUILD_FOLDER "/CPackConfig.cmake", "-B", folder + "/out"});
    ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
    std::string package;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/out")) {
        if (entry.path().extension() == ".deb") package = entry.path();
    }
    ASSERT_FALSE(package.empty()) << pack.out;

    const auto depends = runCommand({"dpkg-deb", "--field", package, "Depends"});
    ASSERT_EQ(depends.exitCode, 0) << depends.err;
    EXPECT_THAT(depends.out, HasSubstr(MPIEXEC_IS_HYDRA ? "mpich" : "openmpi-bin"));
    EXPECT_THAT(depends.out, HasSubstr(MPIEXEC_IS_HYDRA ? "libmpich" : "libopenmpi"));
    EXPECT_THAT(depends.out, HasSubstr("ocl-icd-libopencl1"));

    const std::string root = folder + "/root";
    const auto unpack = runCommand({"dpkg-deb", "-x", package, root});
    ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
    std::vector<std::string> files = {
        "/usr/share/doc/archipel/LICENSE", "/usr/share/doc/archipel/README.md",
        "/usr/lib/cmake/archipel/archipelConfig.cmake", "/usr/lib/pkgconfig/archipel.pc"};
#ifdef HAS_MAN_PAGES
    files.insert(files.end(), {"/usr/share/man/man1/archipel.1", "/usr/share/man/man1/devprobe.1"});
#endif
    for (const std::string& file : files) {
        EXPECT_TRUE(std::filesystem::is_regular_file(root + file)) << file;
    }

    const auto probe = runRanked(2, root + "/usr/bin/devprobe");
    EXPECT_EQ(probe.run.exitCode, 0) << probe.run.err;
    for (const Lines& lines : probe.lines) {
        ASSERT_FALSE(lines.empty()) << probe.run.err;
        EXPECT_TRUE(isProbeTimeLine(lines.back())) << lines.back();
    }
    const auto job = runRanked(3, root + "/usr/bin/archipel", {}, {"--generations", "20"});
    EXPECT_EQ(job.run.exitCode, 0) << job.run.err;
    expectServerOutput(job.lines[0], 3);
}

}  // namespace
