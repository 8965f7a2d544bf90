// Whole jobs on the host engine: with no OpenCL platform to be found the
// islands still breed and the server prints its final line; one island
// gives the device's run from the same seed; the results name the engine in
// place of a platform and device; without --engine each island takes the
// engine its driver's devices make the faster.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

// A folder the OpenCL loader reads as its list of drivers: an empty one
// leaves it no platform.
class NoOpenClDriver : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("no-opencl-driver-" + std::to_string(getpid()));
        fs::create_directories(folder / "vendors");
        options.environment = {"OCL_ICD_VENDORS=" + (folder / "vendors").string()};
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    RunOptions options;
};

TEST_F(NoOpenClDriver, HostEngineJobRunsAndEveryIslandSaysWhatBreeds) {
    constexpr int size = 3;
    const RankedRun ranked =
        runRanked(size, ARCHIPEL_PROGRAM, options, {"--engine", "host", "--seed", "5"});
    ASSERT_FALSE(ranked.run.timedOut);
    EXPECT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    expectServerOutput(ranked.lines[0], size);
    for (int rank = 1; rank < size; ++rank) {
        SCOPED_TRACE("island " + std::to_string(rank));
        const Lines& lines = ranked.lines[static_cast<std::size_t>(rank)];
        ASSERT_EQ(lines.size(), 7u) << ranked.run.out << ranked.run.err;
        EXPECT_EQ(lines[0], identificationLine(size, rank));
        EXPECT_EQ(lines[1], islandLine);
        EXPECT_EQ(lines[2], hostEngineLine);
        EXPECT_EQ(lines[3], startLine);
        EXPECT_EQ(lines[4], "");
        EXPECT_TRUE(isRunTimeLine(lines[5])) << lines[5];
        EXPECT_EQ(lines[6], "");
    }
}

// The same folder does hide the driver: a device job finds no platform, and
// so does a job that leaves the engine to islands that find no device.
TEST_F(NoOpenClDriver, DeviceJobFindsNoPlatform) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--engine", "device", "--generations", "5"}, {"--generations", "5"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const RankedRun ranked = runRanked(2, ARCHIPEL_PROGRAM, options, args);
        ASSERT_FALSE(ranked.run.timedOut);
        EXPECT_NE(ranked.run.exitCode, 0);
        EXPECT_NE(ranked.run.err.find("no OpenCL platform found"), std::string::npos)
            << ranked.run.err;
    }
}

std::vector<double> finalValues(const std::vector<std::string>& args) {
    return oneIslandFinalValues(ARCHIPEL_PROGRAM, args);
}

// One island exchanges with nobody, so its run is its seed's alone.
TEST(HostEngineJob, OneIslandEndsWhereTheDeviceEndsFromTheSameSeed) {
    const std::vector<std::string> run = {"--problem",     "schwefel", "--gene-bits", "8",
                                          "--generations", "150",      "--seed",      "21"};
    std::vector<std::string> onHost = run;
    onHost.insert(onHost.end(), {"--engine", "host"});
    std::vector<std::string> onDevice = run;
    onDevice.insert(onDevice.end(), {"--engine", "device"});
    const std::vector<double> device = finalValues(onDevice);
    ASSERT_EQ(device.size(), 1u);
    EXPECT_EQ(finalValues(onHost), device);
}

TEST_F(NoOpenClDriver, ResultsNameTheHostEngineInPlaceOfPlatformAndDevice) {
    const std::string results = (folder / "results.json").string();
    const RankedRun ranked =
        runRanked(3, ARCHIPEL_PROGRAM, options,
                  {"--engine", "host", "--generations", "30", "--results", results});
    ASSERT_FALSE(ranked.run.timedOut);
    ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    const nlohmann::json json = nlohmann::json::parse(readFile(results), nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << readFile(results);
    ASSERT_EQ(json["islands"].size(), 2u) << json.dump();
    for (const auto& island : json["islands"]) {
        EXPECT_EQ(island["platform"]["name"], "host engine") << island.dump();
        EXPECT_EQ(island["device"]["name"], "CPU") << island.dump();
        EXPECT_EQ(island["platform"]["index"], 0);
        EXPECT_EQ(island["device"]["index"], 0);
        EXPECT_EQ(island["engine"], "host");
    }
    EXPECT_EQ(json["configuration"]["engine"], "host") << json.dump();
}

// A run with options and without --engine breeds on the host where the
// driver lists one CPU device and on the device where it lists more; the
// results say what each island ran, and --engine decides over the driver.
TEST(EngineChoiceJob, ResultsRecordWhatEachIslandRan) {
    struct Case {
        const char* devices;  // POCL_DEVICES: the CPU driver's device list
        std::vector<std::string> args;
        const char* configured;
        const char* ran;
    };
    const Case cases[] = {
        {"pthread", {}, "auto", "host"},
        {"basic basic", {}, "auto", "device"},
        {"pthread", {"--engine", "device"}, "device", "device"},
    };
    const fs::path folder =
        fs::temp_directory_path() / ("engine-choice-" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.devices) + " " + testing::PrintToString(c.args));
        const std::string results = (folder / "results.json").string();
        std::vector<std::string> args = {"--generations", "20", "--results", results};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOptions options;
        options.environment = {std::string("POCL_DEVICES=") + c.devices};
        const RankedRun ranked = runRanked(3, ARCHIPEL_PROGRAM, options, args);
        ASSERT_FALSE(ranked.run.timedOut);
        ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
        const nlohmann::json json = nlohmann::json::parse(readFile(results), nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << readFile(results);
        EXPECT_EQ(json["configuration"]["engine"], c.configured) << json.dump();
        ASSERT_EQ(json["islands"].size(), 2u) << json.dump();
        for (const auto& island : json["islands"]) {
            EXPECT_EQ(island["engine"], c.ran) << island.dump();
            const bool onHost = island["platform"]["name"] == "host engine";
            EXPECT_EQ(onHost, std::string(c.ran) == "host") << island.dump();
        }
    }
    fs::remove_all(folder);
}

}  // namespace
