// The device a process takes from the device options and an inventory of
// platforms: today's rule without options, the picked platform and device
// with them, and a message that names what exists when the choice cannot be
// met. Also the warning for nodes with more processes than devices.
#include "common/device_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/device_placement.h"

namespace {

using ::testing::HasSubstr;

// Counts in DeviceType order: default, cpu, gpu, accelerator, all.
const DeviceInventory twoPlatforms = {
    {"Portable Computing Language", {1, 3, 0, 0, 3}},
    {"NVIDIA CUDA", {1, 0, 4, 0, 4}},
};

// Builds a DeviceChoice from option text through convertDeviceChoice, where an empty string leaves
// that option unset. An empty return value means the conversion succeeded. EXPECT_EQ does not stop
// the test, so a rejected text is reported as a failure here and the table row still gets whatever
// made holds.
DeviceChoice choice(const std::string& platform, const std::string& type, bool perLocalRank) {
    DeviceChoice made;
    EXPECT_EQ(convertDeviceChoice(platform, type, perLocalRank, made), "");
    return made;
}

struct PickCase {
    const char* name;
    DeviceChoice choice;
    // Picks the platform when the choice names none: rank modulo the platform count, so rank 3 of
    // two platforms gives 1 and rank 4 gives 0.
    int rank;
    // Matters only with perLocalRank set. The row with local rank 3 and the flag off still expects
    // device 0.
    int localRank;
    std::uint32_t platformIndex;
    std::uint32_t deviceIndex;
    // Devices of the chosen type on the picked platform, which is also the modulus for the local
    // rank.
    std::uint32_t deviceCount;
};

TEST(ChooseDevice, PlatformAndDeviceFollowTheOptions) {
    // With perLocalRank and no type, the count comes from the "all" column: local rank 5 on
    // platform 1 gives 5 % 4 = 1. The default column holds 1, so there local rank 2 wraps to
    // device 0. The name part "a" occurs in both platform names when case is ignored, so the lower
    // index must win.
    const PickCase cases[] = {
        {"by rank, like the standard run", choice("", "", false), 3, 2, 1, 0, 1},
        {"by rank, rank 4", choice("", "", false), 4, 0, 0, 0, 1},
        {"index", choice("1", "gpu", false), 0, 3, 1, 0, 4},
        {"name part, any case", choice("cuda", "all", false), 0, 0, 1, 0, 4},
        {"first platform whose name matches", choice("a", "", false), 1, 0, 0, 0, 1},
        {"per local rank over all devices", choice("1", "", true), 0, 5, 1, 1, 4},
        {"per local rank wraps", choice("0", "cpu", true), 7, 3, 0, 0, 3},
        {"per local rank, default type lists one", choice("0", "default", true), 0, 2, 0, 0, 1},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DevicePick pick = chooseDevice(c.choice, twoPlatforms, c.rank, c.localRank);
        EXPECT_EQ(pick.error, "");
        EXPECT_EQ(pick.platformIndex, c.platformIndex);
        EXPECT_EQ(pick.deviceIndex, c.deviceIndex);
        EXPECT_EQ(pick.deviceCount, c.deviceCount);
        EXPECT_EQ(pick.type, c.choice.type);
    }
}

TEST(ChooseDevice, ImpossibleChoicesNameWhatExists) {
    struct Case {
        DeviceChoice choice;
        // Held per case so that the last one can pass an empty inventory.
        DeviceInventory inventory;
        std::vector<std::string> message;
    };
    // 99999999999 does not fit in 32 bits and must still be reported as typed. The type cases pick
    // an existing platform whose count for that type is 0, and the message then lists the counts
    // that are not.
    const Case cases[] = {
        {choice("2", "", false),
         twoPlatforms,
         {"--platform '2'", "0 \"Portable Computing Language\", 1 \"NVIDIA CUDA\""}},
        {choice("99999999999", "", false), twoPlatforms, {"--platform '99999999999'"}},
        {choice("AMD", "", false),
         twoPlatforms,
         {"--platform 'AMD'", "no platform's name contains it", "1 \"NVIDIA CUDA\""}},
        {choice("0", "gpu", false),
         twoPlatforms,
         {"--device-type 'gpu'", "0 \"Portable Computing Language\"", "it has 3 cpu"}},
        {choice("1", "accelerator", true), twoPlatforms, {"--device-type 'accelerator'", "4 gpu"}},
        {choice("", "cpu", false), {}, {"no OpenCL platform found"}},
    };
    for (const Case& c : cases) {
        // The first message part labels the case, so every row needs at least one.
        SCOPED_TRACE(c.message.front());
        const DevicePick pick = chooseDevice(c.choice, c.inventory, 1, 0);
        for (const std::string& part : c.message) EXPECT_THAT(pick.error, HasSubstr(part));
        // The error must stay on a single line, because the whole-job tests look for all parts in
        // the one line that carries the program's prefix.
        EXPECT_EQ(pick.error.find('\n'), std::string::npos);
    }
}

// Counts in DeviceType order, as above.
TEST(DeviceChoice, OnlyCpuDeviceMeansOneDeviceInAllAndThatACpu) {
    // The answer depends on the whole inventory: two platforms with one CPU each make two devices
    // and give false. The default column repeats a device counted under its own type, so it must
    // not add to the total.
    const struct {
        const char* name;
        DeviceInventory inventory;
        bool onlyCpu;
    } cases[] = {
        {"one CPU driver with one device",
         {{"Portable Computing Language", {1, 1, 0, 0, 1}}},
         true},
        {"no driver", {}, false},
        {"a platform without devices", {{"empty", {0, 0, 0, 0, 0}}}, false},
        {"one GPU", {{"NVIDIA CUDA", {1, 0, 1, 0, 1}}}, false},
        {"one accelerator", {{"FPGA", {1, 0, 0, 1, 1}}}, false},
        {"a CPU driver beside a GPU", twoPlatforms, false},
        {"two CPU devices", {{"Portable Computing Language", {1, 2, 0, 0, 2}}}, false},
        {"one CPU on each of two platforms",
         {{"Portable Computing Language", {1, 1, 0, 0, 1}}, {"Intel", {1, 1, 0, 0, 1}}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onlyCpuDevice(c.inventory), c.onlyCpu);
    }
}

TEST(DeviceChoice, TypesAndTheStandardChoice) {
    EXPECT_TRUE(isStandardChoice(DeviceChoice{}));
    EXPECT_FALSE(isStandardChoice(choice("0", "", false)));
    EXPECT_FALSE(isStandardChoice(choice("", "default", true)));
    for (const char* name : {"default", "cpu", "gpu", "accelerator", "all"}) {
        SCOPED_TRACE(name);
        const auto type = parseDeviceType(name);
        // Stops the test here, since the next line dereferences the optional.
        ASSERT_TRUE(type.has_value());
        EXPECT_EQ(deviceTypeName(*type), name);
    }
    DeviceChoice made;
    EXPECT_THAT(convertDeviceChoice("", "tpu", false, made),
                HasSubstr("--device-type 'tpu': allowed: default, cpu, gpu, accelerator, all"));
}

TEST(SharedDevices, WarnsOnlyForNodesWithMoreMembersThanDevices) {
    // Per process: node leader, device count, uses a device. Rank 0 is a
    // server that uses none.
    const std::vector<std::int32_t> fits = {0, 0, 0, 1, 3, 1, 1, 3, 1, 1, 3, 1};
    // Three processes under leader 1 share three devices, which is exactly enough, so no warning
    // is due.
    EXPECT_EQ(describeSharedDevices(fits, "islands"), "");
    // Read in threes: ranks 1 to 3 share leader 1 with 2 devices, rank 4 is alone with 4, and
    // ranks 5 and 6 share leader 5 with 1. Only the first and last groups exceed their devices.
    const std::vector<std::int32_t> crowded = {0, 0, 0, 1, 2, 1, 1, 2, 1, 1, 2,
                                               1, 4, 4, 1, 5, 1, 1, 5, 1, 1};
    const std::string warning = describeSharedDevices(crowded, "islands");
    EXPECT_THAT(warning, HasSubstr("the node of rank 1 runs 3 islands on 2 devices"));
    // The comma after "device" pins the singular form, as "1 devices" would not match.
    EXPECT_THAT(warning, HasSubstr("the node of rank 5 runs 2 islands on 1 device,"));
    EXPECT_EQ(warning.find("rank 4"), std::string::npos) << warning;
}

}  // namespace
