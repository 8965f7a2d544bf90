// The programs' clock: elapsed wall-clock time in whole milliseconds (the
// run times the islands print) or microseconds (the stopping rule's), and
// the calendar time as records write it.
#pragma once

#include <cstdint>
#include <string>

// Milliseconds on a monotonic clock with an arbitrary origin; only
// differences between two readings mean anything.
std::int64_t monotonicMilliseconds();

// Microseconds on the same monotonic clock.
std::int64_t monotonicMicroseconds();
// The calendar time now in UTC, ISO 8601 to the second: 2026-12-25T18:46:20Z.
std::string utcTimestamp();
