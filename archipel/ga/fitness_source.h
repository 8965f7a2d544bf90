// The text of a user's fitness file (--fitness FILE.cl), read whole. Reading
// it knows nothing of OpenCL: the options check it before any role starts,
// and each island reads it again to build it on its own device.
#pragma once

#include <string>

struct FitnessSource {
    std::string text;
    std::string fault;  // empty when the file was read and holds text
};

// Reads the file at path. A file that cannot be opened or read, or holds
// only white space, gets a fault: "cannot open: <reason>", "cannot read", "empty".
FitnessSource readFitnessSource(const std::string& path);

// readFitnessSource(path).fault.
std::string userFitnessFileFault(const std::string& path);
