// The OpenCL side of the device choice (device_choice.h): what the driver
// lists, and how an opened device names itself.
#pragma once

#include <CL/cl.h>

#include <string>

#include "common/cl_device.h"
#include "common/device_choice.h"

cl_device_type clDeviceTypeOf(DeviceType type);

// Every platform with its name and its device count of each type. Empty when
// no driver answers. Made only when a device option is given.
DeviceInventory queryDeviceInventory();

// `platform I "name", device J "name"` of an opened device, for the notes
// that say where a process runs.
std::string describeOpenedDevice(const ClDevice& device);
