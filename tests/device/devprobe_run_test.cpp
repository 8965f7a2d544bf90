// devprobe as the user runs it: through the MPI launcher on the installed
// OpenCL driver, checked line by line on every rank.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "common/cl_device.h"
#include "tests/support/run_command.h"

namespace {

using Lines = std::vector<std::string>;
using testing::HasSubstr;

constexpr int valueCount = 256;

std::string identification(int size, int rank) {
    return "SIZE = " + std::to_string(size) + " RANK = " + std::to_string(rank);
}

// The name line a rank prints: its platform is chosen among the installed
// ones by rank, as in the program.
std::string platformNameForRank(int rank) {
    cl_uint numPlatforms = 0;
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, &numPlatforms), CL_SUCCESS);
    std::vector<cl_platform_id> platforms(numPlatforms);
    EXPECT_EQ(clGetPlatformIDs(numPlatforms, platforms.data(), nullptr), CL_SUCCESS);
    char name[256] = {};
    clGetPlatformInfo(platforms.at(platformIndexForRank(rank, numPlatforms)), CL_PLATFORM_NAME,
                      sizeof name, name, nullptr);
    return name;
}

// vecAdd adds each element's index to it: the buffer 0..255 comes back as
// 0, 2, ..., 510. Without a kernel the values stay as uploaded.
Lines valueLines(bool kernelRan) {
    Lines lines;
    for (int i = 0; i < valueCount; ++i) lines.push_back(std::to_string(kernelRan ? 2 * i : i));
    return lines;
}

// Every line but the time line of a rank whose kernel ran.
Lines successfulRunLines(int size, int rank) {
    Lines lines = {identification(size, rank), platformNameForRank(rank)};
    const Lines values = valueLines(true);
    lines.insert(lines.end(), values.begin(), values.end());
    lines[2] = "SUCCESS: clCreateKernel" + lines[2];
    lines.push_back("");
    return lines;
}

// The whole output of a rank whose kernel could not be created: no success
// message, the uploaded values, and no time measured.
Lines failedKernelLines(int size, int rank, bool nameLine) {
    Lines lines = {identification(size, rank)};
    if (nameLine) lines.push_back(platformNameForRank(rank));
    const Lines values = valueLines(false);
    lines.insert(lines.end(), values.begin(), values.end());
    lines.push_back("");
    lines.push_back("Execution time in milliseconds = 0.000 ms");
    return lines;
}

bool allDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "Execution time in milliseconds = <digits>.<three digits> ms"
bool isTimeLine(const std::string& line) {
    const std::string prefix = "Execution time in milliseconds = ";
    const std::string suffix = " ms";
    if (line.size() < prefix.size() + suffix.size() || line.rfind(prefix, 0) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const std::string number =
        line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    const std::size_t point = number.find('.');
    return point != std::string::npos && allDigits(number.substr(0, point)) &&
           number.size() - point - 1 == 3 && allDigits(number.substr(point + 1));
}

std::string emptyFolder(const std::string& name) {
    const std::string path = testing::TempDir() + name + "_" + std::to_string(getpid());
    mkdir(path.c_str(), 0700);
    return path;
}

TEST(DevprobeRun, EveryRankRunsVecAddAndReportsItsTime) {
    struct Case {
        int processes;
        std::vector<std::string> environment;
    };
    const std::vector<Case> cases = {
        {1, {}},
        {3, {}},
#ifndef ARCHIPEL_SANITIZED
        {2, {"POCL_DEVICES=pthread"}},  // the CPU driver's threaded device
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.processes) + " processes");
        RunOptions options;
        options.environment = c.environment;
        const auto ranked = runRanked(c.processes, DEVPROBE_PROGRAM, options);
        const auto& run = ranked.run;
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto byRank = ranked.lines;
        for (int rank = 0; rank < c.processes; ++rank) {
            Lines lines = byRank[static_cast<std::size_t>(rank)];
            ASSERT_FALSE(lines.empty()) << "rank " << rank << "\n" << run.err;
            const std::string last = lines.back();
            lines.pop_back();
            EXPECT_EQ(lines, successfulRunLines(c.processes, rank)) << "rank " << rank << "\n"
                                                                    << run.err;
            EXPECT_TRUE(isTimeLine(last)) << "rank " << rank << ": " << last;
        }
    }
}

TEST(DevprobeRun, EveryProcessWaitsForAKeyAfterItsOutput) {
    RunOptions options;
    options.stdinMode = StdinMode::SilentPipe;
    options.timeoutSeconds = 20.0;
    const auto ranked = runRanked(1, DEVPROBE_PROGRAM, options);
    const auto& run = ranked.run;
    EXPECT_TRUE(run.timedOut) << "the process must sit in its key wait";
    const auto lines = ranked.lines[0];
    ASSERT_FALSE(lines.empty()) << run.err;
    EXPECT_THAT(lines.back(), HasSubstr("Execution time in milliseconds = "))
        << "all output comes before the wait";
}

TEST(DevprobeRun, FailuresKeepTheOutputFormatReportAndEndNonZero) {
    struct Case {
        std::string name;
        std::string program;
        std::vector<std::string> environment;
        bool kernelSourceRead;
        bool nameLine;
        std::vector<std::string> diagnostics;
    };
    const std::string noDrivers = emptyFolder("no_opencl_drivers");
    const Case cases[] = {
        {"missing kernel file",
         DEVPROBE_MISSING_KERNEL_PROGRAM,
         {},
         false,
         false,
         {"no-such-folder/VectorAdd.cl: No such file or directory"}},
        {"empty kernel file",
         DEVPROBE_EMPTY_KERNEL_PROGRAM,
         {},
         true,
         true,
         {"clCreateKernel(vecAdd): CL_INVALID_KERNEL_NAME (-46)"}},
        {"kernel file that does not compile",
         DEVPROBE_BROKEN_KERNEL_PROGRAM,
         {},
         true,
         true,
         {"clBuildProgram: CL_BUILD_PROGRAM_FAILURE (-11)", "build log of ", "undeclaredOffset"}},
        {"no OpenCL platform",
         DEVPROBE_PROGRAM,
         {"OCL_ICD_VENDORS=" + noDrivers},
         true,
         false,
         {"no OpenCL platform found", "clCreateContext: "}},
    };
    constexpr int processes = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.environment = c.environment;
        options.timeoutSeconds = 60.0;
        const auto ranked = runRanked(processes, c.program, options);
        const auto& run = ranked.run;
        ASSERT_FALSE(run.timedOut);
        EXPECT_NE(run.exitCode, 0);
        const auto byRank = ranked.lines;
        for (int rank = 0; rank < processes; ++rank) {
            const Lines expected = c.kernelSourceRead
                                       ? failedKernelLines(processes, rank, c.nameLine)
                                       : Lines{identification(processes, rank)};
            EXPECT_EQ(byRank[static_cast<std::size_t>(rank)], expected) << "rank " << rank << "\n"
                                                                        << run.err;
            for (const std::string& diagnostic : c.diagnostics) {
                EXPECT_THAT(run.err, HasSubstr(diagnostic));
            }
            if (c.kernelSourceRead) {
                EXPECT_THAT(run.err, HasSubstr("rank " + std::to_string(rank) + ": "));
            }
        }
    }
    rmdir(noDrivers.c_str());
}

}  // namespace
