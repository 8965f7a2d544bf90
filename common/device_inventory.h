// The OpenCL side of the device choice (device_choice.h): what the driver
// lists, and how an opened device names itself.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <string>

#include "common/device_choice.h"

cl_device_type clDeviceTypeOf(DeviceType type);

// Every platform with its name and its device count of each type. Empty when
// no driver answers. Made only when a device option is given.
DeviceInventory queryDeviceInventory();

// `platform I "name", device J "name"` of an opened device (ClDevice's
// platform and device with their indices), for the notes that say where a
// process runs.
std::string describeOpenedDevice(std::uint32_t platformIndex, cl_platform_id platform,
                                 std::uint32_t deviceIndex, cl_device_id device);
