// archipel jobs that cannot start: a kernel file that is missing, empty or
// does not compile, a machine without an OpenCL platform, and a compile cache
// folder the OpenCL driver cannot use. Each job must
// stop within the bound, with a non-zero status, a message on standard error
// that names the cause, and no island started and no final fitness line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

using testing::HasSubstr;

constexpr int processes = 3;  // the server and two islands
constexpr double boundSeconds = 60.0;

struct Case {
    std::string name;
    std::string program;
    bool withoutDrivers;                   // the OpenCL loader finds no driver
    std::vector<std::string> diagnostics;  // each somewhere on standard error
    std::vector<std::string> environment = {};
};

// A compile cache folder longer than the driver's file names allow
// (compileCacheFolderMaxLength); it is never made.
std::string overLongCacheFolder() {
    std::string folder = "/tmp/start-failure-test-never-made";
    for (int component = 0; component < 5; ++component) folder += "/" + std::string(200, 'c');
    return folder;
}

class StartFailure : public testing::TestWithParam<Case> {};

TEST_P(StartFailure, JobStopsSayingWhyWithoutAResult) {
    const Case& c = GetParam();
    RunOptions options;
    options.timeoutSeconds = boundSeconds;
    options.environment = c.environment;
    std::string noDrivers;
    if (c.withoutDrivers) {
        noDrivers = makeEmptyFolder("no-opencl-drivers");
        ASSERT_FALSE(noDrivers.empty());
        options.environment.push_back("OCL_ICD_VENDORS=" + noDrivers);
    }
    const auto run = runCommand(mpiCommand(processes, c.program), options);
    if (!noDrivers.empty()) rmdir(noDrivers.c_str());
    RecordProperty("seconds", std::to_string(run.seconds));
    RecordProperty("exit status", run.exitCode);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_NE(run.exitCode, 0);
    for (const std::string& diagnostic : c.diagnostics) {
        EXPECT_THAT(run.err, HasSubstr(diagnostic));
    }
    EXPECT_THAT(run.err, HasSubstr("rank "));  // the process that failed names itself
    EXPECT_FALSE(findFinalLine(run.out).has_value()) << run.out;
    for (const auto& line : splitLines(run.out)) EXPECT_NE(line, startLine) << run.out;
    EXPECT_TRUE(run.leftBehind.empty()) << run.leftBehind.size() << " processes left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, StartFailure,
    testing::Values(
        Case{"missing kernel file",
             ARCHIPEL_MISSING_KERNEL_PROGRAM,
             false,
             {"rank 1: cannot read kernel source file ",
              "no-such-folder/kernels.cl: No such file or directory",
              "island cannot start; stopping the job"}},
        Case{"empty kernel file",
             ARCHIPEL_EMPTY_KERNEL_PROGRAM,
             false,
             {"kernels/empty.cl is empty: it defines no kernels",
              "clCreateKernel(crossover): CL_INVALID_KERNEL_NAME (-46)",
              "island cannot start; stopping the job"}},
        Case{"kernel file that does not compile",
             ARCHIPEL_BROKEN_KERNEL_PROGRAM,
             false,
             {"clBuildProgram: CL_BUILD_PROGRAM_FAILURE (-11)", "build log of ", "undeclaredMask",
              "island cannot start; stopping the job"}},
        Case{"no OpenCL platform",
             ARCHIPEL_PROGRAM,
             true,
             {"no OpenCL platform found", "island cannot start; stopping the job"}},
        Case{"compile cache folder that cannot be made",
             ARCHIPEL_PROGRAM,
             false,
             {"compile cache folder /proc/version/kcache/rank-",
              "(POCL_CACHE_DIR) cannot be created", "island cannot start; stopping the job"},
             {"POCL_CACHE_DIR=/proc/version/kcache"}},
        Case{"compile cache folder too long for the driver",
             ARCHIPEL_PROGRAM,
             false,
             {"(POCL_CACHE_DIR) is 1046 characters long", "island cannot start; stopping the job"},
             {"POCL_CACHE_DIR=" + overLongCacheFolder()}}),
    NameOfCase());

}  // namespace
