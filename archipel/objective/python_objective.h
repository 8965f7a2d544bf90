// An objective in Python (--fitness FILE.py): the file defines
//     fitness(x)           x: NumPy float64 array, shape (rows, dimension);
//                          returns one value per row (sequence or array)
// and may define
//     bounds(dimension)    returns (lower, upper), dimension values each
//     init(dimension, argument)   called once first; raising refuses the run
// The whole population is one call per generation. The interpreter is
// started in the process the first time a .py objective is loaded, and
// lives until the process ends.
//
// The user's print() goes to standard error: standard output carries the
// job's own lines.
#pragma once

#include <cstdint>
#include <string>

#include "archipel/objective/user_objective.h"

// Loads archipel's Python support module from pythonModule (dlopen, RTLD_NOW
// | RTLD_LOCAL), then the user's file through it. Faults name the file and,
// for a fault in the user's code (syntax error, exception, wrong shape,
// NaN), its line and the Python traceback's last lines. source: the file's
// text as the job's ranks compared it, run in place of the file read again
// ("": read the file).
ObjectiveLoad loadPythonObjective(const std::string& path, std::uint32_t dimension,
                                  const std::string& argument, const std::string& pythonModule,
                                  const std::string& source = {});
