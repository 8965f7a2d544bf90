// The kernel execution time that devprobe reports, from the two profiling
// timestamps of the kernel command.
#pragma once

#include <CL/cl.h>

#include <string>

// time_end minus time_start in nanoseconds, taken modulo 2^64 as the device
// counters are, converted to milliseconds.
double elapsedMilliseconds(cl_ulong time_start, cl_ulong time_end);

// The time line: "\nExecution time in milliseconds = %0.3f ms\n".
std::string executionTimeLine(double milliseconds);
