// The names of a process's platform and device, for records of a run. The
// queries are made only when asked for, so that a run that keeps no records
// makes no more OpenCL calls than it needs.
#pragma once

#include <string>

#include "common/cl_device.h"

struct ClDeviceNames {
    std::string platform;  // CL_PLATFORM_NAME
    std::string device;    // CL_DEVICE_NAME
};

// Names that cannot be queried are left empty, with a note on standard
// error; the device is not marked as failed, since it still computes.
ClDeviceNames queryDeviceNames(const ClDevice& device);
