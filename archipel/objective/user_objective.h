// A user's objective evaluated in the process (--fitness FILE.so or
// FILE.py), as opposed to one in OpenCL C built into the island's device
// program (--fitness FILE.cl).
//
// The island and the server see one interface whatever the kind: a batch of
// decoded rows in, one value per row out, and the objective's own bounds
// when it gives any. Nothing here throws: every fault comes back as text,
// one message for the rank to print after "rank N: ". Its first line names
// the option and the file ("--fitness 'f.py': ..."); further lines (a Python
// traceback's last lines) are indented by two blanks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archipel/ga/variable_bounds.h"

class UserObjective {
public:
    virtual ~UserObjective() = default;

    // values[i] = the objective at row i of x, for values.size() rows of
    // dimension() values each (x.size() == values.size() * dimension()).
    // Returns empty, or the fault; a NaN value is a fault.
    virtual std::string evaluate(std::span<const float> x, std::span<float> values) = 0;

    // evaluate over double rows and values, as a real-valued strategy asks.
    // An objective that has only a float entry is given x rounded to float,
    // and its values are widened.
    virtual std::string evaluate(std::span<const double> x, std::span<double> values);

    // The bounds the objective gives for its variables (already checked
    // against the dimension), or nothing when it gives none.
    const std::optional<VariableBounds>& bounds() const { return ownBounds; }
    std::uint32_t dimension() const { return variables; }

protected:
    explicit UserObjective(std::uint32_t dimension) : variables(dimension) {}
    std::optional<VariableBounds> ownBounds;

private:
    std::uint32_t variables;
};

struct ObjectiveLoad {
    std::unique_ptr<UserObjective> objective;  // null when fault is set
    std::string fault;
};

// Whether --fitness path names an objective evaluated in the process (a
// shared library, .so, or a Python file, .py) rather than OpenCL C.
bool isInProcessObjective(const std::string& path);

// Loads the objective at path for a run of dimension variables, by its
// kind, and initialises it with argument (--fitness-argument; "" without
// it). pythonModule is the file of archipel's Python support, loaded only
// for a .py objective (see python_objective.h).
// comparedContent: what the job's ranks compared of the file (options.h's
// fitnessFileContent), which is what gets loaded; "" to take the file as it
// is now.
ObjectiveLoad loadUserObjective(const std::string& path, std::uint32_t dimension,
                                const std::string& argument, const std::string& pythonModule,
                                const std::string& comparedContent = {});

// "--fitness 'path': what": the first line of every fault of an objective.
std::string objectiveFault(const std::string& path, const std::string& what);

// Empty when no value is NaN or -inf; otherwise a fault naming the first row
// that has one, its variables (the first few) and function, the one that
// gave it.
std::string nanValueFault(const std::string& path, const char* function, std::span<const float> x,
                          std::span<const float> values, std::uint32_t dimension);

std::string nanValueFault(const std::string& path, const char* function, std::span<const double> x,
                          std::span<const double> values, std::uint32_t dimension);

// Empty when bounds are good for dimension; otherwise a fault naming the
// function that gave them.
std::string objectiveBoundsFault(const std::string& path, const char* function,
                                 const VariableBounds& bounds, std::uint32_t dimension);
