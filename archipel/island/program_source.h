// The one way an island's program source is put together: the kernel file
// the island read, exactly its bytes (the shipped one holds the operators'
// header, archipel/kernels/operators.h), then a user fitness kernel with the
// user's file, then a sequence's own kernel text (the fused sequence's)
// behind the operators' header, built into the program as text. A run of the
// standard sequence without a user fitness compiles the kernel file alone.
#pragma once

#include <string>

#include "common/cl_device.h"

// The operators' header and the fused sequence's kernel, as built in.
extern const char operatorsHeaderText[];
extern const char fusedBreedingKernelText[];

// What goes into the program besides the kernel file.
struct ProgramParts {
    const char* sequenceKernelText = nullptr;  // e.g. fusedBreedingKernelText
    const char* sequenceName = nullptr;        // its --device-sequence value, for diagnostics
    const char* sequenceFile = nullptr;        // its file, for the compiler's log
    std::string fitnessPath;                   // empty: no user fitness
};

// Turns source, loaded from the kernel file, into the island's program
// source. False, after one line on standard error naming what does not fit
// or cannot be read, when the island cannot run.
bool assembleProgramSource(KernelSource& source, const ProgramParts& parts, int rank);
