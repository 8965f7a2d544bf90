// Which OpenCL device a process takes: the choice the user made (options),
// what the machine has (an inventory of platforms and their device counts by
// type) and the device that follows from both for one process.
//
// Without options a process takes platform platformIndexForRank(rank, count)
// and its first device of the default type, and no inventory is made: the
// standard run makes the same OpenCL calls whatever this component offers.
// With options, every process makes the inventory and decides alone; the
// answer differs between processes only by their rank and node-local rank.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class DeviceType : std::uint8_t { Default, Cpu, Gpu, Accelerator, All };
inline constexpr std::size_t deviceTypeCount = 5;

struct DeviceChoice {
    std::string platform;  // empty: by rank; all digits: an index; else part of a platform's name
    DeviceType type = DeviceType::Default;
    bool perLocalRank = false;  // device number node-local rank mod device count
};

// The platforms a process sees, in the order OpenCL lists them.
struct PlatformEntry {
    std::string name;
    std::array<std::uint32_t, deviceTypeCount> devices{};  // count per DeviceType
};
using DeviceInventory = std::vector<PlatformEntry>;

// The device a process takes; error, when set, is the one line that says why
// there is none and names what exists.
struct DevicePick {
    std::uint32_t platformIndex = 0;
    std::uint32_t deviceIndex = 0;
    std::uint32_t deviceCount = 0;  // of the chosen platform and type
    DeviceType type = DeviceType::Default;
    std::string error;
};

// Whether no device option was given: today's rule, with no inventory.
bool isStandardChoice(const DeviceChoice& choice);

// The option's name for a type ("default", "cpu", ...), and the list of them.
std::string_view deviceTypeName(DeviceType type);
std::string deviceTypeNames();
std::optional<DeviceType> parseDeviceType(std::string_view text);

// Checks the options' text as far as it can be checked without OpenCL: a
// type from the list; without one, the default type, or every type with
// perLocalRank. The platform is checked against the inventory. Returns
// an error line ("--device-type 'x': allowed: ...") or nothing.
std::string convertDeviceChoice(const std::string& platform, const std::string& type,
                                bool perLocalRank, DeviceChoice& choice);

// The device for a process of rank and node-local rank localRank.
DevicePick chooseDevice(const DeviceChoice& choice, const DeviceInventory& inventory, int rank,
                        int localRank);

// Whether the inventory lists one device in all and that one is a CPU (a
// CPU driver such as PoCL): where breeding on the host itself is faster.
bool onlyCpuDevice(const DeviceInventory& inventory);

// The platform a rank takes without --platform: ranks go round the platforms
// cyclically. numPlatforms must be greater than 0.
std::uint32_t platformIndexForRank(int rank, std::uint32_t numPlatforms);
