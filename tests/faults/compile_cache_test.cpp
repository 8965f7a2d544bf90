// Start-up under a cold kernel compile cache: every island of a job builds
// the same kernels at the same moment, and the CPU driver writes its compiled
// kernels into the cache folder as it goes. Repeated starts of a job of nine
// islands, each with a fresh, empty cache folder, on the driver's
// single-threaded and threaded devices, must all succeed; and every island
// must take a cache folder of its own (rank-<r>), so that no two processes of
// a job ever write the same cache files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

constexpr int processes = 10;  // the server and nine islands
constexpr int coldStarts = 5;  // per device
constexpr double boundSeconds = 300.0;

bool holdsFiles(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file()) return true;
    }
    return false;
}

// Where the programs keep rank's compile cache in the user cache folder
// userCache.
std::filesystem::path rankCacheFolder(const std::string& userCache, int rank) {
    return std::filesystem::path(userCache) / "pocl" / "kcache" / ("rank-" + std::to_string(rank));
}

// One cold start: on a driver device, and its number among that device's.
using ColdStart = std::tuple<std::string, int>;

class CompileCache : public testing::TestWithParam<ColdStart> {};

TEST_P(CompileCache, ColdStartOfManyIslandsSucceeds) {
    const auto& [device, start] = GetParam();
    const std::string cache = makeEmptyFolder("cold-cache");
    ASSERT_FALSE(cache.empty());
    RunOptions options;
    options.environment = {"POCL_DEVICES=" + device, "XDG_CACHE_HOME=" + cache};
    options.timeoutSeconds = boundSeconds;
    const auto ranked = runRanked(processes, ARCHIPEL_PROGRAM, options);
    const auto& run = ranked.run;
    for (int rank = 1; rank < processes; ++rank) {
        EXPECT_TRUE(holdsFiles(rankCacheFolder(cache, rank)))
            << "island " << rank << " compiled into no folder of its own";
    }
    std::filesystem::remove_all(cache);
    ASSERT_FALSE(run.timedOut) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto& server = ranked.lines[0];
    ASSERT_FALSE(server.empty()) << run.err;
    const auto values = finalLineValues(server.back());
    ASSERT_TRUE(values.has_value()) << server.back() << "\n" << run.err;
    EXPECT_EQ(values->size(), static_cast<std::size_t>(processes - 1));
}

std::string coldStartName(const testing::TestParamInfo<ColdStart>& info) {
    return std::get<0>(info.param) + "_coldStart" + std::to_string(std::get<1>(info.param));
}

// Under the sanitizers the threaded device's cold starts are left to the
// other builds: each adds about as much time as a single-threaded one, and
// this test is already the suite's longest there.
const std::vector<std::string> devices = {
    "basic",
#ifndef ARCHIPEL_SANITIZED
    "pthread",
#endif
};

INSTANTIATE_TEST_SUITE_P(Devices, CompileCache,
                         testing::Combine(testing::ValuesIn(devices),
                                          testing::Range(1, coldStarts + 1)),
                         coldStartName);

// Cold starts of twelve islands with the launcher typed by hand: no launch
// script and none of the driver settings in the environment, so each process
// must make them itself: its own cache folder in the user's cache, and under
// MPICH UCX's warnings kept off standard output.
constexpr int plainProcesses = 13;  // the server and twelve islands
constexpr int plainColdStarts = 4;

class PlainLauncherColdStart : public testing::TestWithParam<int> {};

TEST_P(PlainLauncherColdStart, TwelveIslandsStartWithCachesOfTheirOwn) {
    const std::string cache = makeEmptyFolder("plain-cold-cache");
    ASSERT_FALSE(cache.empty());
    RunOptions options;
    options.environment = {"XDG_CACHE_HOME=" + cache};
    options.timeoutSeconds = boundSeconds;
    const auto run = runCommand(plainMpiCommand(plainProcesses, ARCHIPEL_PROGRAM), options);
    for (int rank = 1; rank < plainProcesses; ++rank) {
        EXPECT_TRUE(holdsFiles(rankCacheFolder(cache, rank)))
            << "island " << rank << " compiled into no folder of its own";
    }
    std::filesystem::remove_all(cache);
    ASSERT_FALSE(run.timedOut) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto values = findFinalLine(run.out);
    ASSERT_TRUE(values.has_value()) << run.out << "\n" << run.err;
    EXPECT_EQ(values->size(), static_cast<std::size_t>(plainProcesses - 1));
    for (const std::string& line : splitLines(run.out)) {
        EXPECT_EQ(line.find("UCX"), std::string::npos) << "not a line of the program: " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, PlainLauncherColdStart, testing::Range(1, plainColdStarts + 1));

}  // namespace
