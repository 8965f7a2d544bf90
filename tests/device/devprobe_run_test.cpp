// devprobe as the user runs it: through the MPI launcher on the installed
// OpenCL driver, checked line by line on every rank.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/cl_device.h"
#include "tests/support/job_launch.h"

namespace {

using testing::HasSubstr;

// The name line a rank prints: its platform is chosen among the installed
// ones by rank, as in the program.
std::string platformNameForRank(int rank) {
    // OpenCL's two-call form: the first call asks for the count alone, the second fills a list of
    // that size.
    cl_uint numPlatforms = 0;
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, &numPlatforms), CL_SUCCESS);
    std::vector<cl_platform_id> platforms(numPlatforms);
    EXPECT_EQ(clGetPlatformIDs(numPlatforms, platforms.data(), nullptr), CL_SUCCESS);
    // Zero-filled and left untouched by a failed query, so a failure yields an empty name that the
    // line comparison then reports.
    char name[256] = {};
    // at() throws for an index outside the list, so a bad index ends the test case instead of
    // reading past the vector.
    clGetPlatformInfo(platforms.at(platformIndexForRank(rank, numPlatforms)), CL_PLATFORM_NAME,
                      sizeof name, name, nullptr);
    return name;
}

// Every line but the time line of a rank whose kernel ran.
Lines successfulRunLines(int size, int rank) {
    Lines lines = {identificationLine(size, rank), platformNameForRank(rank)};
    const Lines values = probeValueLines(true);
    lines.insert(lines.end(), values.begin(), values.end());
    // The success message is printed without a line end, so it shares a line with the first value.
    // Index 2 is that line: 0 is the identification, 1 the platform name.
    lines[2] = std::string(kernelCreatedLine) + lines[2];
    // The time line's text starts with a line break, which leaves an empty line before it. The
    // caller checks the time line itself.
    lines.push_back("");
    return lines;
}

// The whole output of a rank whose kernel could not be created: no success
// message, the uploaded values, and no time measured.
Lines failedKernelLines(int size, int rank, bool nameLine) {
    Lines lines = {identificationLine(size, rank)};
    // Left out when the failure comes before the rank has a platform to name, as with no driver
    // installed.
    if (nameLine) lines.push_back(platformNameForRank(rank));
    const Lines values = probeValueLines(false);
    lines.insert(lines.end(), values.begin(), values.end());
    lines.push_back("");
    // With no kernel run the time is fixed, so here the time line can be compared exactly along
    // with the rest.
    lines.push_back(std::string(probeTimePrefix) + "0.000 ms");
    return lines;
}

// One launch under the MPI launcher. The environment entries are NAME=value strings.
struct Job {
    std::string name;
    int processes;
    std::vector<std::string> environment;
};

class DevprobeJob : public testing::TestWithParam<Job> {};

// Starts the job once, then compares each rank's lines with the expected ones. The measured time
// differs from run to run, so the last line is taken off and checked for its form alone.
TEST_P(DevprobeJob, EveryRankRunsVecAddAndReportsItsTime) {
    const Job& job = GetParam();
    RunOptions options;
    options.environment = job.environment;
    const auto ranked = runRanked(job.processes, DEVPROBE_PROGRAM, options);
    const auto& run = ranked.run;
    // Stops here on a timeout: the output of an interrupted job would add misleading differences
    // for each rank.
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (int rank = 0; rank < job.processes; ++rank) {
        SCOPED_TRACE("rank " + std::to_string(rank));
        Lines lines = ranked.lines[static_cast<std::size_t>(rank)];
        // back() and pop_back() are undefined on an empty vector. The loop goes on so that the
        // other ranks are still checked.
        if (lines.empty()) {
            ADD_FAILURE() << "no output\n" << run.err;
            continue;
        }
        // A copy, because pop_back() destroys the element a reference would name.
        const std::string last = lines.back();
        lines.pop_back();
        EXPECT_EQ(lines, successfulRunLines(job.processes, rank)) << run.err;
        EXPECT_TRUE(isProbeTimeLine(last)) << last;
    }
}

// The last job sets POCL_DEVICES itself. A user's value is kept, so it runs on the pthread device
// instead of the basic one the program picks when nothing is set.
const std::vector<Job> jobs = {
    {"1 process", 1, {}},
    {"3 processes", 3, {}},
    {"2 processes on the threaded device", 2, {"POCL_DEVICES=pthread"}},
};

INSTANTIATE_TEST_SUITE_P(Jobs, DevprobeJob, testing::ValuesIn(jobs), NameOfCase());

// Here the timeout is the expected result: standard input stays open but silent, so the wait never
// ends by itself and a passing run takes the full 20 seconds.
TEST(DevprobeRun, EveryProcessWaitsForAKeyAfterItsOutput) {
    RunOptions options;
    options.stdinMode = StdinMode::SilentPipe;
    options.timeoutSeconds = 20.0;
    const auto ranked = runRanked(1, DEVPROBE_PROGRAM, options);
    const auto& run = ranked.run;
    EXPECT_TRUE(run.timedOut) << "the process must sit in its key wait";
    const auto lines = ranked.lines[0];
    ASSERT_FALSE(lines.empty()) << run.err;
    // The process is stopped in its wait, so the time line can be here only if it was flushed
    // before the wait began.
    EXPECT_THAT(lines.back(), HasSubstr(std::string(probeTimePrefix)))
        << "all output comes before the wait";
}

// One cause of failure and what must still be printed. If kernelSourceRead is false, a rank prints
// its identification line alone and nameLine has no effect. Each diagnostic is a piece of text to
// be found in the job's error output.
struct Failure {
    std::string name;
    std::string program;
    bool withoutDrivers;  // the OpenCL loader finds no driver
    bool kernelSourceRead;
    bool nameLine;
    std::vector<std::string> diagnostics;
    // The default lets cases that need no extra variables leave this out.
    std::vector<std::string> environment = {};
};

// A compile cache folder longer than the driver's file names allow
// (compileCacheFolderMaxLength); it is never made.
std::string overLongCacheFolder() {
    std::string folder = "/tmp/devprobe-run-test-never-made";
    // Each component has 200 characters, within the usual limit of 255 for one name, so it is the
    // whole path that is too long. The length is 33 + 5 * 201 = 1038, and "/rank-0" makes it the
    // 1045 that the last failure case expects. A change to the base name or the loop changes that
    // number.
    for (int component = 0; component < 5; ++component) folder += "/" + std::string(200, 'c');
    return folder;
}

class DevprobeFailure : public testing::TestWithParam<Failure> {};

TEST_P(DevprobeFailure, KeepsTheOutputFormatReportsAndEndsNonZero) {
    const Failure& c = GetParam();
    constexpr int processes = 2;
    RunOptions options;
    options.timeoutSeconds = 60.0;
    options.environment = c.environment;
    std::string noDrivers;
    if (c.withoutDrivers) {
        noDrivers = makeEmptyFolder("no_opencl_drivers");
        ASSERT_FALSE(noDrivers.empty());
        // Points the OpenCL loader at an empty folder instead of the system's driver list, so it
        // finds no platform.
        options.environment.push_back("OCL_ICD_VENDORS=" + noDrivers);
    }
    const auto ranked = runRanked(processes, c.program, options);
    // Done after the job, which reads the folder, and before the assertions, since a failed ASSERT
    // returns at once and would leave it behind.
    if (!noDrivers.empty()) rmdir(noDrivers.c_str());
    const auto& run = ranked.run;
    ASSERT_FALSE(run.timedOut);
    EXPECT_NE(run.exitCode, 0);
    for (int rank = 0; rank < processes; ++rank) {
        const Lines expected = c.kernelSourceRead ? failedKernelLines(processes, rank, c.nameLine)
                                                  : Lines{identificationLine(processes, rank)};
        EXPECT_EQ(ranked.lines[static_cast<std::size_t>(rank)], expected) << "rank " << rank << "\n"
                                                                          << run.err;
        for (const std::string& diagnostic : c.diagnostics) {
            // The error output is shared by the whole job, so this shows that the text was
            // printed, not which rank printed it. The check below asks for each rank's own prefix.
            EXPECT_THAT(run.err, HasSubstr(diagnostic));
        }
        if (c.kernelSourceRead) {
            EXPECT_THAT(run.err, HasSubstr("rank " + std::to_string(rank) + ": "));
        }
    }
}

// The three flags stand for withoutDrivers, kernelSourceRead and nameLine. Without a platform the
// source still counts as read, so the uploaded values are expected but no name line. /proc/version
// is a regular file, so no folder can be made below it, whatever the user's rights.
INSTANTIATE_TEST_SUITE_P(
    Causes, DevprobeFailure,
    testing::Values(Failure{"missing kernel file",
                            DEVPROBE_MISSING_KERNEL_PROGRAM,
                            false,
                            false,
                            false,
                            {"rank 1: cannot read kernel source file ",
                             "no-such-folder/VectorAdd.cl: No such file or directory"}},
                    Failure{"empty kernel file",
                            DEVPROBE_EMPTY_KERNEL_PROGRAM,
                            false,
                            true,
                            true,
                            {"kernels/empty.cl is empty: it defines no kernels",
                             "clCreateKernel(vecAdd): CL_INVALID_KERNEL_NAME (-46)"}},
                    Failure{"kernel file that does not compile",
                            DEVPROBE_BROKEN_KERNEL_PROGRAM,
                            false,
                            true,
                            true,
                            {"clBuildProgram: CL_BUILD_PROGRAM_FAILURE (-11)", "build log of ",
                             "undeclaredOffset"}},
                    Failure{"no OpenCL platform",
                            DEVPROBE_PROGRAM,
                            true,
                            true,
                            false,
                            {"no OpenCL platform found", "clCreateContext: "}},
                    Failure{"compile cache folder that cannot be made",
                            DEVPROBE_PROGRAM,
                            false,
                            true,
                            false,
                            {"compile cache folder /proc/version/kcache/rank-",
                             "(POCL_CACHE_DIR) cannot be created"},
                            {"POCL_CACHE_DIR=/proc/version/kcache"}},
                    Failure{"compile cache folder too long for the driver",
                            DEVPROBE_PROGRAM,
                            false,
                            true,
                            false,
                            {"(POCL_CACHE_DIR) is 1045 characters long"},
                            {"POCL_CACHE_DIR=" + overLongCacheFolder()}}),
    NameOfCase());

}  // namespace
