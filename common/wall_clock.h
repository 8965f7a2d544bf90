// The programs' clock: elapsed wall-clock time in whole milliseconds.
#pragma once

#include <cstdint>

// Milliseconds on a monotonic clock with an arbitrary origin; only
// differences between two readings mean anything.
std::int64_t monotonicMilliseconds();
