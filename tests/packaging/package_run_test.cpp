// The Debian package as a user gets it: cpack -G DEB builds it from the build
// tree, it depends on the MPI library, its launcher and the OpenCL loader and
// recommends NumPy, and once unpacked into a folder of the test's (no
// installation, no root) both programs run from it, reading the kernels, a
// job starts with its launch script and its history plots with its plot
// script, and it carries the compressed man pages, the copyright, the licence
// and the CMake and pkg-config files.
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
    const auto recommends = runCommand({"dpkg-deb", "--field", package, "Recommends"});
    EXPECT_THAT(recommends.out, HasSubstr("python3-numpy"));

    const std::string root = folder + "/root";
    const auto unpack = runCommand({"dpkg-deb", "-x", package, root});
    ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
    std::vector<std::string> files = {"/usr/share/doc/archipel/LICENSE",
                                      "/usr/share/doc/archipel/copyright",
                                      "/usr/share/doc/archipel/README.md",
                                      "/usr/lib/cmake/archipel/archipelConfig.cmake",
                                      "/usr/lib/pkgconfig/archipel.pc",
                                      "/usr/bin/archipel-launch",
                                      "/usr/bin/archipel-plot"};
#ifdef HAS_MAN_PAGES
    files.insert(files.end(),
                 {"/usr/share/man/man1/archipel.1.gz", "/usr/share/man/man1/devprobe.1.gz"});
#endif
    for (const std::string& file : files) {
        EXPECT_TRUE(std::filesystem::is_regular_file(root + file)) << file;
    }
    const std::string copyright = readFile(root + "/usr/share/doc/archipel/copyright");
    EXPECT_EQ(
        copyright.rfind(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
        0u)
        << copyright;
    EXPECT_THAT(copyright, HasSubstr("\nLicense: BSD-3-Clause\n BSD 3-Clause License\n .\n"));
#ifdef HAS_MAN_PAGES
    const auto page = runCommand({"gzip", "-dc", root + "/usr/share/man/man1/archipel.1.gz"});
    EXPECT_EQ(page.exitCode, 0) << page.err;
    EXPECT_THAT(page.out, HasSubstr(".TH ARCHIPEL"));
#endif

    const auto probe = runRanked(2, root + "/usr/bin/devprobe");
    EXPECT_EQ(probe.run.exitCode, 0) << probe.run.err;
    for (const Lines& lines : probe.lines) {
        ASSERT_FALSE(lines.empty()) << probe.run.err;
        EXPECT_TRUE(isProbeTimeLine(lines.back())) << lines.back();
    }
    const auto job = runRanked(3, root + "/usr/bin/archipel", {}, {"--generations", "20"});
    EXPECT_EQ(job.run.exitCode, 0) << job.run.err;
    expectServerOutput(job.lines[0], 3);

    // The package's own launch script, with the launcher settings it finds
    // beside the kernels, and its plot script on the job's history.
    const std::string history = folder + "/history.csv";
    const auto launched =
        runCommand({"/usr/bin/env", "MPIEXEC=" MPIEXEC_EXECUTABLE,
                    root + "/usr/bin/archipel-launch", MPIEXEC_NUMPROC_FLAG, "3",
                    root + "/usr/bin/archipel", "--generations", "20", "--history", history});
    EXPECT_EQ(launched.exitCode, 0) << launched.err;
    const auto finalValues = findFinalLine(launched.out);
    ASSERT_TRUE(finalValues) << launched.out;
    EXPECT_EQ(finalValues->size(), 2u);
    const std::string figure = folder + "/history.pdf";
    const auto plotted = runCommand({root + "/usr/bin/archipel-plot", history, "-o", figure});
    EXPECT_EQ(plotted.exitCode, 0) << plotted.err;
    EXPECT_EQ(readFile(figure).substr(0, 5), "%PDF-");
}

}  // namespace
