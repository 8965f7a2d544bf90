/*
 * Turns two profiling timestamps into milliseconds and formats them for printing.
 */
#include "devprobe/execution_time.h"

#include <cstdio>

double elapsedMilliseconds(cl_ulong time_start, cl_ulong time_end) {
    // Unsigned subtraction: an end below the start wraps instead of going
    // negative.
    const cl_ulong nanoseconds = time_end - time_start;
    return static_cast<double>(nanoseconds) / 1000000.0;
}

std::string executionTimeLine(double milliseconds) {
    const char* format = "\nExecution time in milliseconds = %0.3f ms\n";
    // The first call only measures; the second writes the text, its terminator landing on the one
    // the string already keeps past its size.
    const int length = std::snprintf(nullptr, 0, format, milliseconds);
    std::string line(static_cast<std::size_t>(length), '\0');
    std::snprintf(line.data(), line.size() + 1, format, milliseconds);
    return line;
}
