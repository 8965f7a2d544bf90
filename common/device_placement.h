// The device choice of a whole job (device_choice.h) made before any role
// starts: each process that uses a device picks it from the driver's
// inventory, and the job agrees on whether every pick worked, so that no
// process is left waiting for one that stopped. With no device option it
// does nothing at all: no OpenCL call, no message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/device_choice.h"

struct DevicePlacement {
    bool standard = true;  // no device option: openClDevice's own rule, no pick
    DevicePick pick;       // this process's device, when it uses one
    std::string error;     // on every process when some pick failed: the lowest such rank's line
};

// Collective over the job unless the choice is standard. Processes with
// usesDevice false (archipel's server) pick nothing but take part. With
// --device-per-local-rank rank 0 warns once on standard error, after
// program's name, when a node has more of its processes (called members,
// "islands" say) than devices for them.
DevicePlacement placeDevices(const DeviceChoice& choice, int rank, bool usesDevice,
                             std::string_view program, std::string_view members);

// The warning for the places gathered at rank 0, three values a process:
// node leader, device count, and 1 when it uses a device; empty when every
// node has a device for each member.
std::string describeSharedDevices(const std::vector<std::int32_t>& places,
                                  std::string_view members);
