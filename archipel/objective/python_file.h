// What archipel's Python support module gives the process that loads it: a
// user's Python file loaded into the interpreter the module embeds. The
// module is a library of its own (python_module.cpp), loaded with dlopen only
// for a .py objective, so that a run without one neither links nor starts
// the interpreter. Both sides are built by this project with one compiler,
// so a C++ interface may cross between them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class PythonFile {
public:
    virtual ~PythonFile() = default;

    // Calls fitness(x) with x as a float64 array of shape (rows, dimension)
    // and writes its values, rounded to float, into values (rows entries).
    // Returns empty, or the fault without the file's name: "line 7:
    // fitness(x) raised ZeroDivisionError: division by zero" and the
    // traceback's last lines, each indented by two blanks.
    virtual std::string fitness(std::span<const float> x, std::span<float> values) = 0;
    // fitness with double rows and values in full precision, as a
    // real-valued strategy evaluates.
    virtual std::string fitnessDoubles(std::span<const double> x, std::span<double> values) = 0;

    virtual bool hasBounds() const = 0;
    // Calls bounds(dimension) into lower and upper (dimension entries each);
    // returns empty, or the fault as fitness does.
    virtual std::string bounds(std::span<float> lower, std::span<float> upper) = 0;
};

struct PythonFileLoad {
    std::unique_ptr<PythonFile> file;  // null when fault is set
    std::string fault;                 // as PythonFile::fitness gives it
};

// The module's entry, found by name with dlsym: starts the interpreter if it
// is not running yet, runs source (the text of the file at path, as the job's
// ranks compared it; read from path when empty) as a module of that file,
// calls its init (when it defines one) with dimension and argument, and
// checks that it defines fitness.
using OpenPythonFile = PythonFileLoad (*)(const std::string& path, const std::string& source,
                                          std::uint32_t dimension, const std::string& argument);
inline constexpr const char* openPythonFileSymbol = "archipelOpenPythonFile";
