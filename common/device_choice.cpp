/*
 * Turns the text of the device options and an inventory of platforms into one process's device
 * pick, without making an OpenCL call. convertDeviceChoice fills a DeviceChoice from the option
 * text, and chooseDevice then settles the platform, the number of devices of the chosen type and
 * the device index, in that order, since each step needs the one before. No state is kept between
 * calls, so equal arguments give equal picks in every process. Failures are returned as text, in
 * which the helpers list what the inventory does hold.
 */
#include "common/device_choice.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// Indexed by the value of DeviceType, for printing and for parsing alike, so the order here must
// follow the enum's.
constexpr std::array<std::string_view, deviceTypeCount> typeNames = {"default", "cpu", "gpu",
                                                                     "accelerator", "all"};

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold in a non-ASCII name.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The whole text must be one number that fits 32 bits: "12x" stops early and "4294967296" is out
// of range, and both give nothing.
std::optional<std::uint32_t> platformNumber(const std::string& text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (status != std::errc() || stop != end) return std::nullopt;
    return value;
}

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string platformLabel(const DeviceInventory& inventory, std::uint32_t index) {
    return std::to_string(index) + " \"" + inventory[index].name + "\"";
}

std::string platformList(const DeviceInventory& inventory) {
    std::string list;
    for (std::uint32_t index = 0; index < inventory.size(); ++index) {
        if (!list.empty()) list += ", ";
        list += platformLabel(inventory, index);
    }
    return list;
}

// The device kinds a platform has, as "3 cpu" or "1 gpu, 2 accelerator".
std::string deviceKinds(const PlatformEntry& platform) {
    std::string kinds;
    // Default and All are left out because they overlap the three kinds and would count a device
    // twice.
    for (const DeviceType type : {DeviceType::Cpu, DeviceType::Gpu, DeviceType::Accelerator}) {
        const std::uint32_t count = platform.devices[static_cast<std::size_t>(type)];
        if (count == 0) continue;
        if (!kinds.empty()) kinds += ", ";
        kinds += std::to_string(count) + " " + std::string(deviceTypeName(type));
    }
    return kinds.empty() ? "no device of a listed type" : kinds;
}

// The chosen platform's index, or an error in pick.
std::optional<std::uint32_t> findPlatform(const DeviceChoice& choice,
                                          const DeviceInventory& inventory, int rank,
                                          DevicePick& pick) {
    const auto count = static_cast<std::uint32_t>(inventory.size());
    // The remainder taken in platformIndexForRank needs a count above zero; chooseDevice ensures
    // it by returning early on an empty inventory.
    if (choice.platform.empty()) return platformIndexForRank(rank, count);
    const std::string given = "--platform '" + choice.platform + "'";
    // Text of digits alone is never tried as a name, even if some platform's name contains it. A
    // number too large to parse ends in the same error as an index past the end.
    if (allDigits(choice.platform)) {
        const auto index = platformNumber(choice.platform);
        if (index && *index < count) return *index;
        pick.error = given + ": no platform has this index; platforms: " + platformList(inventory);
        return std::nullopt;
    }
    const std::string wanted = lowerCase(choice.platform);
    // The first match in inventory order wins, so a fragment found in several names picks the
    // lowest index.
    for (std::uint32_t index = 0; index < count; ++index) {
        if (lowerCase(inventory[index].name).find(wanted) != std::string::npos) return index;
    }
    pick.error = given + ": no platform's name contains it; platforms: " + platformList(inventory);
    return std::nullopt;
}

}  // namespace

bool isStandardChoice(const DeviceChoice& choice) {
    return choice.platform.empty() && choice.type == DeviceType::Default && !choice.perLocalRank;
}

std::string_view deviceTypeName(DeviceType type) {
    return typeNames[static_cast<std::size_t>(type)];
}

std::string deviceTypeNames() {
    std::string names;
    for (const std::string_view name : typeNames) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

std::optional<DeviceType> parseDeviceType(std::string_view text) {
    for (std::size_t index = 0; index < deviceTypeCount; ++index) {
        if (typeNames[index] == text) return static_cast<DeviceType>(index);
    }
    return std::nullopt;
}

// With an empty type and no perLocalRank, choice.type keeps the value it came with. On an unknown
// type the platform and perLocalRank are already stored, so choice is partly updated when the
// error is returned.
std::string convertDeviceChoice(const std::string& platform, const std::string& type,
                                bool perLocalRank, DeviceChoice& choice) {
    choice.platform = platform;
    choice.perLocalRank = perLocalRank;
    // Drivers list one device of the default type however many they have,
    // so spreading processes over a node's devices takes them all unless a
    // type is named.
    if (type.empty() && perLocalRank) choice.type = DeviceType::All;
    if (type.empty()) return {};
    const auto parsed = parseDeviceType(type);
    if (!parsed) return "--device-type '" + type + "': allowed: " + deviceTypeNames();
    choice.type = *parsed;
    return {};
}

DevicePick chooseDevice(const DeviceChoice& choice, const DeviceInventory& inventory, int rank,
                        int localRank) {
    DevicePick pick;
    pick.type = choice.type;
    if (inventory.empty()) {
        pick.error =
            "no OpenCL platform found; is an OpenCL driver installed "
            "(see /etc/OpenCL/vendors or OCL_ICD_VENDORS)?";
        return pick;
    }
    const auto platform = findPlatform(choice, inventory, rank, pick);
    if (!platform) return pick;
    pick.platformIndex = *platform;
    const PlatformEntry& entry = inventory[*platform];
    pick.deviceCount = entry.devices[static_cast<std::size_t>(choice.type)];
    // Besides giving the error, this return keeps the remainder below from dividing by zero.
    if (pick.deviceCount == 0) {
        pick.error = "--device-type '" + std::string(deviceTypeName(choice.type)) + "': platform " +
                     platformLabel(inventory, *platform) + " has no device of this type; it has " +
                     deviceKinds(entry);
        return pick;
    }
    if (choice.perLocalRank) {
        // With 4 devices, local rank 5 takes device 1. Without perLocalRank the index stays 0.
        pick.deviceIndex = static_cast<std::uint32_t>(localRank) % pick.deviceCount;
    }
    return pick;
}

std::uint32_t platformIndexForRank(int rank, std::uint32_t numPlatforms) {
    return static_cast<std::uint32_t>(rank) % numPlatforms;
}

bool onlyCpuDevice(const DeviceInventory& inventory) {
    std::uint32_t devices = 0;
    std::uint32_t cpus = 0;
    for (const PlatformEntry& platform : inventory) {
        // The All count serves as the platform's total, as adding up the separate types could miss
        // a device of another kind. A CPU listed by two platforms counts as two devices, and the
        // answer is then false.
        devices += platform.devices[static_cast<std::size_t>(DeviceType::All)];
        cpus += platform.devices[static_cast<std::size_t>(DeviceType::Cpu)];
    }
    return devices == 1 && cpus == 1;
}
