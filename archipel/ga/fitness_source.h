// The text of a user's fitness file (--fitness FILE.cl), read whole as any
// input file is (user_file.h). Reading it knows nothing of OpenCL: the
// options check it before any role starts, and each island reads it again to
// build it on its own device.
#pragma once

#include <string>

struct FitnessSource {
    std::string text;
    std::string fault;  // empty when the file was read and holds text
};

// Reads the file at path. A file that readUserFile refuses gets its fault; one
// that holds only white space gets "empty".
FitnessSource readFitnessSource(const std::string& path);

// Whether a user's fitness text calls printf, outside comments. The driver
// prints on the process's standard output, which is the job's protocol, so
// such a kernel is refused.
bool callsPrintf(const std::string& text);
