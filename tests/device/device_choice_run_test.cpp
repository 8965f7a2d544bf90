// The device options in whole jobs on the CPU driver made to show three
// devices on one platform: islands go round the node's devices with
// --device-per-local-rank, the standard job keeps the first device, and a
// choice the machine cannot meet ends every process with one message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

using testing::HasSubstr;

const std::string threeDevices = "POCL_DEVICES=basic basic basic";
constexpr int processes = 5;  // a server and four islands

RunOptions onThreeDevices() {
    RunOptions options;
    options.environment = {threeDevices};
    options.timeoutSeconds = 120.0;
    return options;
}

// Device index of each rank that noted one, -1 for the others.
std::vector<int> deviceByRank(const std::string& err, int size) {
    std::vector<int> devices(size, -1);
    for (const DeviceNote& note : findDeviceNotes(err)) {
        EXPECT_EQ(note.platformIndex, 0);
        EXPECT_EQ(devices.at(note.rank), -1) << "rank " << note.rank << " noted twice";
        devices.at(note.rank) = note.deviceIndex;
    }
    return devices;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : splitLines(text)) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

struct Placement {
    std::string name;
    std::vector<std::string> args;
    std::vector<int> devices;  // by rank; -1: no device (the server)
    std::size_t warnings;      // of rank 0 on shared devices
};

class IslandDevices : public testing::TestWithParam<Placement> {};

TEST_P(IslandDevices, FollowTheOptions) {
    const Placement& c = GetParam();
    const RankedRun job = runRanked(processes, ARCHIPEL_PROGRAM, onThreeDevices(), c.args);
    ASSERT_FALSE(job.run.timedOut);
    ASSERT_EQ(job.run.exitCode, 0) << job.run.err;
    expectServerOutput(job.lines.at(0), processes);
    EXPECT_EQ(deviceByRank(job.run.err, processes), c.devices) << job.run.err;
    EXPECT_EQ(linesStartingWith(job.run.err, "archipel: warning: ").size(), c.warnings)
        << job.run.err;
}

const Placement placements[] = {
    {"Standard", {"--verbose"}, {-1, 0, 0, 0, 0}, 0},
    {"PerLocalRank", {"--verbose", "--device-per-local-rank"}, {-1, 0, 1, 2, 0}, 1},
    {"PlatformByName",
     {"--verbose", "--platform", "portable", "--device-type", "cpu"},
     {-1, 0, 0, 0, 0},
     0},
    // The default type lists one device, so every island shares it.
    {"PerLocalRankOfTheDefaultType",
     {"--verbose", "--device-per-local-rank", "--device-type", "default"},
     {-1, 0, 0, 0, 0},
     1},
};

INSTANTIATE_TEST_SUITE_P(Jobs, IslandDevices, testing::ValuesIn(placements), NameOfCase());

TEST(ProbeDevices, EveryProcessOfTheNodeTakesTheNextDevice) {
    const RankedRun job =
        runRanked(4, DEVPROBE_PROGRAM, onThreeDevices(), {"--device-per-local-rank", "--verbose"});
    ASSERT_FALSE(job.run.timedOut);
    ASSERT_EQ(job.run.exitCode, 0) << job.run.err;
    EXPECT_EQ(deviceByRank(job.run.err, 4), (std::vector<int>{0, 1, 2, 0})) << job.run.err;
    EXPECT_EQ(linesStartingWith(job.run.err, "devprobe: warning: ").size(), 1u) << job.run.err;
    for (int rank = 0; rank < 4; ++rank) {
        EXPECT_THAT(job.lines.at(rank), testing::Contains(testing::StartsWith(probeTimePrefix)));
    }
}

struct Impossible {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> message;  // parts of the one "<program>: " line
};

class ImpossibleChoice : public testing::TestWithParam<Impossible> {};

TEST_P(ImpossibleChoice, EndsEveryProcessWithOneMessage) {
    const Impossible& c = GetParam();
    const std::string name = c.program == ARCHIPEL_PROGRAM ? "archipel" : "devprobe";
    std::vector<std::string> command = mpiCommand(3, c.program);
    command.insert(command.end(), c.args.begin(), c.args.end());
    const CommandResult run = runCommand(command, onThreeDevices());
    ASSERT_FALSE(run.timedOut);
    EXPECT_NE(run.exitCode, 0);
    const auto messages = linesStartingWith(run.err, name + ": ");
    ASSERT_EQ(messages.size(), 1u) << run.err;
    for (const std::string& part : c.message) EXPECT_THAT(messages[0], HasSubstr(part));
    // No process took its role: none identified itself or opened a device.
    EXPECT_EQ(run.out.find("SIZE = "), std::string::npos) << run.out;
    EXPECT_TRUE(run.leftBehind.empty());
}

const Impossible impossibleChoices[] = {
    {"IndexPastTheEnd",
     ARCHIPEL_PROGRAM,
     {"--platform", "1"},
     {"rank 1: --platform '1'", "platforms: 0 \"Portable Computing Language\""}},
    {"NameOfNoPlatform",
     ARCHIPEL_PROGRAM,
     {"--platform", "NVIDIA", "--device-per-local-rank"},
     {"--platform 'NVIDIA'", "Portable Computing Language"}},
    {"TypeThePlatformLacks",
     ARCHIPEL_PROGRAM,
     {"--device-type", "gpu"},
     {"--device-type 'gpu'", "has no device of this type", "it has 3 cpu"}},
    {"UnknownType",
     ARCHIPEL_PROGRAM,
     {"--device-type", "fpga"},
     {"--device-type 'fpga'", "default, cpu, gpu, accelerator, all"}},
    {"ProbeIndexPastTheEnd",
     DEVPROBE_PROGRAM,
     {"--platform", "7"},
     {"rank 0: --platform '7'", "Portable Computing Language"}},
    {"ProbeTypeThePlatformLacks",
     DEVPROBE_PROGRAM,
     {"--device-type", "accelerator"},
     {"--device-type 'accelerator'", "3 cpu"}},
};

INSTANTIATE_TEST_SUITE_P(Options, ImpossibleChoice, testing::ValuesIn(impossibleChoices),
                         NameOfCase());

}  // namespace
