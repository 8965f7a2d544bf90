// Start-up under a cold kernel compile cache: every island of a job builds
// the same kernels at the same moment, and the CPU driver writes its compiled
// kernels into the cache folder as it goes. Repeated starts of a job of nine
// islands, each with a fresh, empty cache folder, on the driver's
// single-threaded and threaded devices, must all succeed; and every island
// must take a cache folder of its own (rank-<r>), so that no two processes of
// a job ever write the same cache files: in the user's cache folder, and in
// the one folder POCL_CACHE_DIR names for the whole job.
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

// Where the job's cache is: the programs' own choice in the user's cache
// folder, or one folder the user names for every process.
enum class CacheLayout { userCache, sharedFolder };

// The environment that gives a job the layout within folder, and where rank
// then keeps its compiled kernels.
std::string cacheSetting(CacheLayout layout, const std::string& folder) {
    if (layout == CacheLayout::userCache) return "XDG_CACHE_HOME=" + folder;
    return "POCL_CACHE_DIR=" + folder + "/shared";
}

std::filesystem::path rankFolderOf(CacheLayout layout, const std::string& folder, int rank) {
    if (layout == CacheLayout::userCache) return rankCacheFolder(folder, rank);
    return std::filesystem::path(folder) / "shared" / ("rank-" + std::to_string(rank));
}

// One cold start: on a driver device, with a cache layout, and its number
// among that device's and layout's.
using ColdStart = std::tuple<std::string, CacheLayout, int>;

class CompileCache : public testing::TestWithParam<ColdStart> {};

TEST_P(CompileCache, ColdStartOfManyIslandsSucceeds) {
    const auto& [device, layout, start] = GetParam();
    const std::string cache = makeEmptyFolder("cold-cache");
    ASSERT_FALSE(cache.empty());
    RunOptions options;
    options.environment = {"POCL_DEVICES=" + device, cacheSetting(layout, cache)};
    options.timeoutSeconds = boundSeconds;
    const auto ranked = runRanked(processes, ARCHIPEL_PROGRAM, options);
    const auto& run = ranked.run;
    for (int rank = 1; rank < processes; ++rank) {
        EXPECT_TRUE(holdsFiles(rankFolderOf(layout, cache, rank)))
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
    const bool shared = std::get<1>(info.param) == CacheLayout::sharedFolder;
    return std::get<0>(info.param) + (shared ? "_sharedFolder" : "_userCache") + "_coldStart" +
           std::to_string(std::get<2>(info.param));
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
                                          testing::Values(CacheLayout::userCache,
                                                          CacheLayout::sharedFolder),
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
