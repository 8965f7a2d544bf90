// The command line of devprobe.
#pragma once

#include <string>

#include "common/device_choice.h"

struct ProbeOptions {
    bool run = true;         // false: rank 0 prints text or error and every rank exits
    std::string kernelFile;  // the "vecAdd" kernel source
    DeviceChoice devices;    // the same device options as archipel's islands
    bool verbose = false;    // say on standard error which device each process took
    std::string text;        // --help, --version: for standard output
    std::string error;       // bad input: one line for standard error
};

// Parses the arguments that MPI_Init left (argv[0] is the program's name).
ProbeOptions parseProbeOptions(int argc, const char* const* argv,
                               const std::string& defaultKernelFile);
