// Start-up under a cold kernel compile cache: every island of a job builds
// the same kernels at the same moment, and the CPU driver writes its compiled
// kernels into the cache folder as it goes. Repeated starts of a job of nine
// islands, each with a fresh, empty cache folder, on the driver's
// single-threaded and threaded devices, must all succeed; and the launch must
// give every island a cache folder of its own (rank-<r>), so that no two
// processes of a job ever write the same cache files.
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

// One cold start: on a driver device, and its number among that device's.
using ColdStart = std::tuple<std::string, int>;

class CompileCache : public testing::TestWithParam<ColdStart> {};

TEST_P(CompileCache, ColdStartOfManyIslandsSucceeds) {
    const auto& [device, start] = GetParam();
    const std::string cache = makeEmptyFolder("cold-cache");
    ASSERT_FALSE(cache.empty());
    RunOptions options;
    options.environment = {"POCL_DEVICES=" + device, "POCL_CACHE_DIR=" + cache};
    options.timeoutSeconds = boundSeconds;
    const auto ranked = runRanked(processes, ARCHIPEL_PROGRAM, options);
    const auto& run = ranked.run;
    for (int rank = 1; rank < processes; ++rank) {
        EXPECT_TRUE(holdsFiles(std::filesystem::path(cache) / ("rank-" + std::to_string(rank))))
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

}  // namespace
