// A bounds file (--bounds FILE): the lower and upper bound of each variable.
//
// FILE.toml holds two arrays of numbers, one entry per variable:
//     min = [0.0, -1.0, 1e-3]
//     max = [10.0, 1.0, 1.0]
// any other file is CSV: one line "lower,upper" per variable, in order;
// blank lines and lines starting with # are skipped.
#pragma once

#include <cstdint>
#include <string>

#include "archipel/ga/variable_bounds.h"

struct BoundsFile {
    VariableBounds bounds;
    std::string fault;  // empty when the file holds good bounds for the dimension
};

// Reads and checks the file at path for a run of dimension variables. A
// fault is one line naming the option, the file and, where there is one,
// the line: "--bounds 'b.csv': line 3: 'x,2' is not two numbers lower,upper".
BoundsFile readBoundsFile(const std::string& path, std::uint32_t dimension);
