/*
 * Reads from the driver which platforms exist, how many devices of each type they have and what
 * they are called. queryDeviceInventory lists the platforms, then asks each for its name and, once
 * per DeviceType, for a device count. A failed query about a single platform does not end the
 * listing: its name becomes "?" or the count becomes 0.
 */
#include "common/device_inventory.h"

#include <vector>

namespace {

template <typename Query>
std::string queryText(Query query) {
    std::size_t size = 0;
    if (query(0, nullptr, &size) != CL_SUCCESS || size == 0) return "?";
    std::vector<char> text(size);
    if (query(size, text.data(), nullptr) != CL_SUCCESS) return "?";
    // The text is cut at its first zero byte, which drops the terminator that size counts.
    return std::string(text.data());
}

std::string platformName(cl_platform_id platform) {
    return queryText([platform](std::size_t size, void* value, std::size_t* returned) {
        return clGetPlatformInfo(platform, CL_PLATFORM_NAME, size, value, returned);
    });
}

std::string deviceName(cl_device_id device) {
    return queryText([device](std::size_t size, void* value, std::size_t* returned) {
        return clGetDeviceInfo(device, CL_DEVICE_NAME, size, value, returned);
    });
}

// CL_DEVICE_NOT_FOUND is the driver's way of saying none.
std::uint32_t countDevices(cl_platform_id platform, DeviceType type) {
    cl_uint count = 0;
    // Other failures count as none too, so chooseDevice then reports that the platform lacks the
    // type.
    if (clGetDeviceIDs(platform, clDeviceTypeOf(type), 0, nullptr, &count) != CL_SUCCESS) return 0;
    return count;
}

}  // namespace

cl_device_type clDeviceTypeOf(DeviceType type) {
    switch (type) {
        case DeviceType::Cpu:
            return CL_DEVICE_TYPE_CPU;
        case DeviceType::Gpu:
            return CL_DEVICE_TYPE_GPU;
        case DeviceType::Accelerator:
            return CL_DEVICE_TYPE_ACCELERATOR;
        case DeviceType::All:
            return CL_DEVICE_TYPE_ALL;
        case DeviceType::Default:
            break;
    }
    return CL_DEVICE_TYPE_DEFAULT;
}

DeviceInventory queryDeviceInventory() {
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) return {};
    std::vector<cl_platform_id> platforms(count);
    if (clGetPlatformIDs(count, platforms.data(), nullptr) != CL_SUCCESS) return {};
    DeviceInventory inventory;
    for (cl_platform_id platform : platforms) {
        PlatformEntry entry;
        entry.name = platformName(platform);
        for (std::size_t type = 0; type < deviceTypeCount; ++type) {
            // The position is the DeviceType value, by which chooseDevice looks the count up.
            entry.devices[type] = countDevices(platform, static_cast<DeviceType>(type));
        }
        // A platform without devices is kept, so that an index in the inventory stays the index in
        // clGetPlatformIDs' list.
        inventory.push_back(entry);
    }
    return inventory;
}

std::string describeOpenedDevice(std::uint32_t platformIndex, cl_platform_id platform,
                                 std::uint32_t deviceIndex, cl_device_id device) {
    return "platform " + std::to_string(platformIndex) + " \"" + platformName(platform) +
           "\", device " + std::to_string(deviceIndex) + " \"" + deviceName(device) + "\"";
}
