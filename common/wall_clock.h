// The programs' clock: elapsed wall-clock time in whole milliseconds (the
// run times the islands print) or microseconds (the stopping rule's).
#pragma once

#include <cstdint>

// Milliseconds on a monotonic clock with an arbitrary origin; only
// differences between two readings mean anything.
std::int64_t monotonicMilliseconds();

// Microseconds on the same monotonic clock.
std::int64_t monotonicMicroseconds();
