// The device setup on a system without any OpenCL driver: the ICD loader is
// pointed at an empty driver folder before its first use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/cl_device.h"

namespace {

using testing::HasSubstr;

// Runs opening, building and closing in turn with no driver to be found, and checks that each step
// reports its own failure under rank 2 and still returns, so a caller needs no early exit between
// them.
TEST(ClDeviceWithoutPlatform, RunsToTheEndWithFailuresOnRecordAndNoNameLine) {
    const std::string noDrivers =
        testing::TempDir() + "no_opencl_drivers_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(noDrivers.c_str(), 0700), 0);
    // Has to come before openClDevice, since the loader looks for drivers once, on its first use
    // in the process; a change of the variable after that would have no effect.
    ASSERT_EQ(setenv("OCL_ICD_VENDORS", noDrivers.c_str(), 1), 0);
    const std::string path = testing::TempDir() + "no_platform_" + std::to_string(getpid()) + ".cl";
    {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("__kernel void vecAdd(__global int* mem) {}\n", file);
        std::fclose(file);
    }
    KernelSource source = loadKernelSource(path.c_str());
    ASSERT_TRUE(source.loaded);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ClDevice device = openClDevice(2, CL_QUEUE_PROFILING_ENABLE);
    // Copied before closeClDevice runs, so that the later check shows the failure came from
    // opening and not from the teardown.
    const bool failedAfterOpen = device.failed;
    ClProgram program = buildKernels(device, source, {"vecAdd"});
    const bool kernelsCreated = program.kernelsCreated;
    // Copied as well, because the teardown empties program.kernels.
    const std::vector<cl_kernel> kernels = program.kernels;
    closeClDevice(device, program, {}, source);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(out, "") << "no platform, no name line";
    EXPECT_THAT(err, HasSubstr("rank 2: no OpenCL platform found"));
    EXPECT_THAT(err, HasSubstr("rank 2: clCreateContext: "));
    EXPECT_THAT(err, HasSubstr("rank 2: clCreateCommandQueue: "));
    EXPECT_THAT(err, HasSubstr("rank 2: clCreateKernel(vecAdd): "));
    EXPECT_TRUE(device.failed);
    EXPECT_EQ(device.platform, nullptr);
    EXPECT_EQ(device.device_id, nullptr);
    EXPECT_EQ(device.ret_num_devices, 0u);
    EXPECT_TRUE(failedAfterOpen);
    EXPECT_FALSE(kernelsCreated);
    // One requested name gives one slot, so a failed creation shows as a single null handle and
    // not as an empty list.
    EXPECT_EQ(kernels, std::vector<cl_kernel>{nullptr});
    EXPECT_EQ(source.source_str, nullptr);
    rmdir(noDrivers.c_str());
    std::remove(path.c_str());
}

}  // namespace
