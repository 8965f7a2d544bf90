// The probe that every devprobe process runs: the kernel "vecAdd" once over
// a buffer of 256 integers holding 0 to 255, then the 256 values the buffer
// holds afterwards and the kernel's execution time, all on standard output.
// With verbose, the device it ran on goes to standard error first.
#pragma once

#include "common/device_choice.h"

enum class ProbeOutcome {
    Completed,       // every OpenCL call succeeded
    DeviceFailed,    // some OpenCL call failed; the output was printed all the same
    NoKernelSource,  // the kernel source file could not be read; nothing was run
};

ProbeOutcome runVectorAddProbe(int rank, const char* kernelFile, const DevicePick* pick = nullptr,
                               bool verbose = false);
