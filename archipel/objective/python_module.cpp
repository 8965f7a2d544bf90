// archipel's Python support: the interpreter embedded in a library of its
// own, which archipel loads only for a .py objective (python_file.h).
//
// Nothing thrown here leaves the module: every Python error becomes a
// fault's text, with the line of the user's file it came from and the last
// lines of its traceback.
#include <dlfcn.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "archipel/objective/python_file.h"

namespace py = pybind11;

namespace {

// Enough of a traceback to see where and why, without the interpreter's
// own frames above the user's.
constexpr std::size_t tracebackLines = 8;

// Python's extension modules (NumPy's among them) take the interpreter's
// functions from the process's global scope. This module was loaded
// RTLD_LOCAL with the Python library as its dependency, so the Python
// library is made global here before the interpreter starts.
std::string showPythonLibraryGlobally() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&Py_IsInitialized), &info) == 0 ||
        info.dli_fname == nullptr) {
        return "cannot find the Python library in the process";
    }
    if (dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL) == nullptr) {
        const char* reason = dlerror();
        return std::string("cannot make the Python library global: ") +
               (reason != nullptr ? reason : info.dli_fname);
    }
    return {};
}

// Without signal handlers of its own, so that the job's processes end on
// a signal as they do without Python; the user's print() goes to standard
// error, since standard output carries the job's lines.
std::string startInterpreter() {
    if (Py_IsInitialized()) return {};
    const std::string fault = showPythonLibraryGlobally();
    if (!fault.empty()) return fault;
    py::initialize_interpreter(false);
    try {
        py::module_ sys = py::module_::import("sys");
        sys.attr("stdout") = sys.attr("stderr");
        py::module_::import("numpy");
    } catch (const py::error_already_set& error) {
        return std::string("cannot start Python with NumPy: ") + error.what();
    }
    return {};
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The traceback without the frames of Python's import machinery that run
// the file (named "<frozen ...>"), which say nothing of the user's code;
// None when no other frame is left, as for a syntax error.
py::object usersTraceback(const py::error_already_set& error) {
    py::object frame = error.trace();
    while (!frame.is_none()) {
        const std::string file =
            frame.attr("tb_frame").attr("f_code").attr("co_filename").cast<std::string>();
        if (file.rfind("<frozen", 0) != 0) break;
        frame = frame.attr("tb_next");
    }
    return frame;
}

// The traceback's last lines, each indented by two blanks.
std::string tracebackTail(py::module_& traceback, const py::error_already_set& error) {
    std::string text;
    for (const py::handle part :
         traceback.attr("format_exception")(error.type(), error.value(), usersTraceback(error))) {
        text += part.cast<std::string>();
    }
    const std::vector<std::string> lines = linesOf(text);
    const std::size_t first = lines.size() > tracebackLines ? lines.size() - tracebackLines : 0;
    std::string tail;
    for (std::size_t i = first; i < lines.size(); ++i) tail += "\n  " + lines[i];
    return tail;
}

// The line of the user's file the error comes from: a syntax error's own,
// or the innermost frame in that file (Python names it by its absolute
// path); 0 when no frame is in it.
long errorLine(py::module_& traceback, const py::error_already_set& error,
               const std::string& path) {
    const py::handle value = error.value();
    if (py::isinstance(value, py::module_::import("builtins").attr("SyntaxError"))) {
        const py::object line = value.attr("lineno");
        return line.is_none() ? 0 : line.cast<long>();
    }
    const py::object absolute = py::module_::import("os").attr("path").attr("abspath");
    const py::object file = absolute(path);
    long line = 0;
    for (const py::handle frame : traceback.attr("extract_tb")(error.trace())) {
        if (absolute(frame.attr("filename")).equal(file)) line = frame.attr("lineno").cast<long>();
    }
    return line;
}

std::string linePrefix(long line) {
    return line > 0 ? "line " + std::to_string(line) + ": " : std::string();
}

// "line 7: fitness(x) raised ZeroDivisionError: division by zero" and the
// traceback's tail.
std::string describeError(const py::error_already_set& error, const std::string& path,
                          const std::string& call) {
    try {
        py::module_ traceback = py::module_::import("traceback");
        const std::string type = error.type().attr("__name__").cast<std::string>();
        const std::string message = py::str(error.value()).cast<std::string>();
        const bool syntax =
            py::isinstance(error.value(), py::module_::import("builtins").attr("SyntaxError"));
        const std::string what = syntax ? "syntax error (" + type + "): " + message
                                        : call + " raised " + type + ": " + message;
        return linePrefix(errorLine(traceback, error, path)) + what +
               tracebackTail(traceback, error);
    } catch (const py::error_already_set& inner) {
        return call + " raised " + std::string(error.what());
    }
}

// "line 3: " for the line where function is defined, when it is Python's.
std::string definitionLine(const py::object& function) {
    if (!py::hasattr(function, "__code__")) return {};
    return linePrefix(function.attr("__code__").attr("co_firstlineno").cast<long>());
}

std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        text += std::to_string(array.shape(axis)) + (array.ndim() == 1 ? "," : "");
        if (axis + 1 < array.ndim()) text += ", ";
    }
    return text + ")";
}

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// value as a float64 array, through NumPy's own conversion so that its
// message says what did not convert.
Doubles asDoubles(const py::object& value) {
    return Doubles(py::module_::import("numpy").attr("asarray")(value, "float64"));
}

class LoadedPythonFile final : public PythonFile {
public:
    LoadedPythonFile(std::string path, std::uint32_t dimension, py::object loaded)
        : file(std::move(path)), variables(dimension), module(std::move(loaded)) {
        fitnessFunction = module.attr("fitness");
        if (py::hasattr(module, "bounds")) boundsFunction = module.attr("bounds");
    }

    std::string fitness(std::span<const float> x, std::span<float> values) override {
        return callFitness(x, values);
    }

    std::string fitnessDoubles(std::span<const double> x, std::span<double> values) override {
        return callFitness(x, values);
    }

    bool hasBounds() const override { return !boundsFunction.is_none(); }

    std::string bounds(std::span<float> lower, std::span<float> upper) override {
        return callBounds(lower, upper);
    }

private:
    // x goes in as float64 whatever its type; the values come back rounded
    // to Value.
    template <typename Value>
    std::string callFitness(std::span<const Value> x, std::span<Value> values) {
        const auto rows = static_cast<py::ssize_t>(values.size());
        try {
            py::array_t<double> array({rows, static_cast<py::ssize_t>(variables)});
            double* data = array.mutable_data();
            for (std::size_t k = 0; k < x.size(); ++k) data[k] = x[k];
            const py::object result = fitnessFunction(array);
            Doubles doubles;
            try {
                doubles = asDoubles(result);
            } catch (const py::error_already_set& error) {
                return definitionLine(fitnessFunction) + "fitness(x) returned a " +
                       typeName(result) + " that is not numbers: " + error.what();
            }
            if (doubles.ndim() != 1 || doubles.shape(0) != rows) {
                return definitionLine(fitnessFunction) + "fitness(x) returned shape " +
                       shapeText(doubles) + " for x of shape (" + std::to_string(rows) + ", " +
                       std::to_string(variables) + "); it must return one value per row, " +
                       "shape (" + std::to_string(rows) + ",)";
            }
            const double* out = doubles.data();
            for (py::ssize_t i = 0; i < rows; ++i) values[i] = static_cast<Value>(out[i]);
        } catch (const py::error_already_set& error) {
            return describeError(error, file, "fitness(x)");
        }
        return {};
    }

    std::string callBounds(std::span<float> lower, std::span<float> upper) {
        const std::string expected =
            "; it must return (lower, upper), " + std::to_string(variables) + " values each";
        try {
            const py::object result = boundsFunction(variables);
            if (!py::isinstance<py::sequence>(result) || py::len(result) != 2) {
                return definitionLine(boundsFunction) + "bounds(dimension) returned a " +
                       typeName(result) + expected;
            }
            const py::sequence pair = result.cast<py::sequence>();
            std::span<float>* sides[] = {&lower, &upper};
            for (std::size_t side = 0; side < 2; ++side) {
                const Doubles doubles = asDoubles(pair[side]);
                if (doubles.ndim() != 1 || doubles.shape(0) != variables) {
                    return definitionLine(boundsFunction) + "bounds(dimension) returned " +
                           (side == 0 ? "lower" : "upper") + " of shape " + shapeText(doubles) +
                           expected;
                }
                for (std::uint32_t j = 0; j < variables; ++j) {
                    (*sides[side])[j] = static_cast<float>(doubles.data()[j]);
                }
            }
        } catch (const py::error_already_set& error) {
            return describeError(error, file, "bounds(dimension)");
        }
        return {};
    }

    static std::string typeName(const py::handle& value) {
        return py::type::of(value).attr("__name__").cast<std::string>();
    }

    std::string file;
    py::ssize_t variables;
    py::object module;
    py::object fitnessFunction;
    py::object boundsFunction = py::none();
};

// The file run as a module of its own, with its folder first on the module
// path as for a script, so that it can import the modules beside it.
py::object runFile(const std::string& path) {
    py::module_ util = py::module_::import("importlib.util");
    py::module_ os = py::module_::import("os");
    py::list searchPath = py::module_::import("sys").attr("path");
    const py::object folder =
        os.attr("path").attr("dirname")(os.attr("path").attr("abspath")(path));
    if (!searchPath.contains(folder)) searchPath.insert(0, folder);
    const py::object spec = util.attr("spec_from_file_location")("archipel_objective", path);
    py::object module = util.attr("module_from_spec")(spec);
    spec.attr("loader").attr("exec_module")(module);
    return module;
}

std::string initialise(const py::object& module, std::uint32_t dimension,
                       const std::string& argument, const std::string& path) {
    if (!py::hasattr(module, "init")) return {};
    try {
        module.attr("init")(dimension, argument);
    } catch (const py::error_already_set& error) {
        return describeError(error, path, "init(dimension, argument)");
    }
    return {};
}

PythonFileLoad openFile(const std::string& path, std::uint32_t dimension,
                        const std::string& argument) {
    PythonFileLoad load;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        load.fault = "cannot open: " + std::string(std::strerror(errno));
        return load;
    }
    load.fault = startInterpreter();
    if (!load.fault.empty()) return load;
    py::object module;
    try {
        module = runFile(path);
    } catch (const py::error_already_set& error) {
        load.fault = describeError(error, path, "running the file");
        return load;
    }
    if (!py::hasattr(module, "fitness") || !PyCallable_Check(module.attr("fitness").ptr())) {
        load.fault =
            "defines no function fitness(x) (x: NumPy array of shape (rows, dimension), "
            "float64; it returns one value per row)";
        return load;
    }
    load.fault = initialise(module, dimension, argument, path);
    if (!load.fault.empty()) return load;
    load.file = std::make_unique<LoadedPythonFile>(path, dimension, std::move(module));
    return load;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) PythonFileLoad archipelOpenPythonFile(
    const std::string& path, std::uint32_t dimension, const std::string& argument) {
    try {
        return openFile(path, dimension, argument);
    } catch (const std::exception& error) {
        return {nullptr, std::string("Python support failed: ") + error.what()};
    }
}
