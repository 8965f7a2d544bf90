// archipel's Python support: the interpreter embedded in a library of its
// own, which archipel loads only for a .py objective (python_file.h).
//
// Nothing thrown here leaves the module: every Python error becomes a
// fault's text, with the line of the user's file it came from and the last
// lines of its traceback.
#include <dlfcn.h>
#include <malloc.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <type_traits>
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

// NumPy's arrays of a batch and its temporaries (x * x, np.cos(...): 200
// KiB each at 256 x 100) lie above the C library's mmap threshold, which its
// own adjustment had not raised here: every call mapped each of them afresh
// and faulted in every page, and freeing them gave the pages back (5.5x the
// evaluation's time at 256 x 200 in bench/objective_bench). Allocations up
// to 16 MiB come from the heap instead, and up to 256 MiB freed at its top
// stay with the process for the next call; a MALLOC_MMAP_THRESHOLD_ or
// MALLOC_TRIM_THRESHOLD_ of the user's is kept.
void keepBatchArraysOnTheHeap() {
    const char* mmapThreshold = std::getenv("MALLOC_MMAP_THRESHOLD_");
    const char* trimThreshold = std::getenv("MALLOC_TRIM_THRESHOLD_");
    if (mmapThreshold == nullptr || *mmapThreshold == '\0') mallopt(M_MMAP_THRESHOLD, 16 << 20);
    if (trimThreshold == nullptr || *trimThreshold == '\0') mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// os._exit ends the process at once, past every exit handler, so that a
// job could count an island that never sent its result as done: in the
// island's own process it raises SystemExit instead, which comes back as
// the call's fault. Processes the objective forks (multiprocessing's
// workers end this way) keep the real one.
void guardProcessExit() {
    py::dict scope;
    py::exec(R"(
import os
def guarded(real_exit, own_pid):
    def _exit(status):
        if os.getpid() == own_pid:
            raise SystemExit(f"os._exit({status}) would end the process; "
                             "an objective returns its values instead")
        real_exit(status)
    return _exit
os._exit = guarded(os._exit, os.getpid())
)",
             scope);
}

// Without signal handlers of its own, so that the job's processes end on
// a signal as they do without Python; the user's print() goes to standard
// error, since standard output carries the job's lines.
std::string startInterpreter() {
    if (Py_IsInitialized()) return {};
    const std::string fault = showPythonLibraryGlobally();
    if (!fault.empty()) return fault;
    keepBatchArraysOnTheHeap();

    // File names and text in UTF-8 whatever the process's locale (archipel
    // never sets one, so it is "C", whose encoding is ASCII).
    PyPreConfig preconfig;
    PyPreConfig_InitPythonConfig(&preconfig);
    preconfig.utf8_mode = 1;
    const PyStatus status = Py_PreInitialize(&preconfig);
    if (PyStatus_Exception(status)) {
        return std::string("cannot start Python: ") +
               (status.err_msg != nullptr ? status.err_msg : "pre-initialisation failed");
    }
    py::initialize_interpreter(false);
    try {
        py::module_ sys = py::module_::import("sys");
        sys.attr("stdout") = sys.attr("stderr");
        guardProcessExit();
        py::module_::import("numpy");
    } catch (const py::error_already_set& error) {
        return std::string("cannot start Python with NumPy: ") + error.what();
    }
    return {};
}

// A file name or an argument as Python text: UTF-8, with any byte that is
// not (a name or an argument of another encoding) kept as Python keeps such
// bytes of file names, so that text.encode("utf-8", "surrogateescape") or
// os.fsencode(text) gives the bytes back.
py::str bytesAsText(const std::string& bytes) {
    PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                          "surrogateescape");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The error's traceback, None when it has none (a syntax error that compile
// raised, before any frame ran).
py::object traceOf(const py::error_already_set& error) {
    const py::object trace = error.trace();
    return trace ? trace : py::none();
}

// The traceback without the frames of Python's import machinery that run
// the file (named "<frozen ...>"), which say nothing of the user's code;
// None when no other frame is left, as for a syntax error.
py::object usersTraceback(const py::error_already_set& error) {
    py::object frame = traceOf(error);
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
    const py::object file = absolute(bytesAsText(path));
    long line = 0;
    for (const py::handle frame : traceback.attr("extract_tb")(traceOf(error))) {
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

std::string typeNameOf(const py::handle& value) {
    return py::type::of(value).attr("__name__").cast<std::string>();
}

// "" when result holds real numbers only; otherwise what fitness(x) returned
// at its first row that is not one. NumPy would turn the string '1.0' into
// 1.0 and drop a complex number's imaginary part: both are refused here, as
// is any other object.
std::string notRealValues(const py::object& result) {
    py::module_ numpy = py::module_::import("numpy");
    const py::object array = numpy.attr("asarray")(result);
    const std::string kind = array.attr("dtype").attr("kind").cast<std::string>();
    if (kind == "f" || kind == "i" || kind == "u" || kind == "b") return {};
    if (kind != "O" && kind != "c" && kind != "U" && kind != "S") return {};  // NumPy refuses
    const py::object realType = py::module_::import("numbers").attr("Real");
    // As Python values: str, not NumPy's str_, in the message.
    const py::list flat = array.attr("ravel")().attr("tolist")();
    const auto count = py::len(flat);
    for (std::size_t row = 0; row < count; ++row) {
        const py::object value = flat[row];
        if (kind == "O" && py::isinstance(value, realType)) continue;
        return "fitness(x) returned a " + typeNameOf(value) + " for row " + std::to_string(row) +
               " (" + py::repr(value).cast<std::string>() +
               "): every value must be a real number (int or float)";
    }
    return {};
}

// "" when every value fits the single precision the values are kept in;
// otherwise the first row whose finite value would become infinite there
// and tie with every other such row.
std::string beyondValueRange(std::span<const double> values) {
    const double largest = std::numeric_limits<float>::max();
    for (std::size_t row = 0; row < values.size(); ++row) {
        if (!std::isfinite(values[row]) || std::fabs(values[row]) <= largest) continue;
        std::ostringstream text;
        text << "fitness(x) returned " << values[row] << " for row " << row
             << ", beyond the range of the values (" << largest
             << " in magnitude, single precision): scale the objective";
        return text.str();
    }
    return {};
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
            const std::string notReal = notRealValues(result);
            if (!notReal.empty()) return definitionLine(fitnessFunction) + notReal;
            Doubles doubles;
            try {
                doubles = asDoubles(result);
            } catch (const py::error_already_set& error) {
                return definitionLine(fitnessFunction) + "fitness(x) returned a " +
                       typeNameOf(result) + " that is not numbers: " + error.what();
            }
            if (doubles.ndim() != 1 || doubles.shape(0) != rows) {
                return definitionLine(fitnessFunction) + "fitness(x) returned shape " +
                       shapeText(doubles) + " for x of shape (" + std::to_string(rows) + ", " +
                       std::to_string(variables) + "); it must return one value per row, " +
                       "shape (" + std::to_string(rows) + ",)";
            }
            const double* out = doubles.data();
            // Single precision keeps the GA's values: a finite value beyond it
            // would become infinite and tie; doubles keep every finite value.
            if constexpr (std::is_same_v<Value, float>) {
                const std::string outOfRange = beyondValueRange({out, values.size()});
                if (!outOfRange.empty()) return definitionLine(fitnessFunction) + outOfRange;
            }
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
                       typeNameOf(result) + expected;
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

private:
    std::string file;
    py::ssize_t variables;
    py::object module;
    py::object fitnessFunction;
    py::object boundsFunction = py::none();
};

// The file's text run as a module of its own, named after the file (for its
// tracebacks and __file__), with the file's folder first on the module path
// as for a script, so that it can import the modules beside it. The text is
// the one the ranks compared, not the file read again: a file replaced
// meanwhile cannot give ranks different objectives.
py::object runSource(const std::string& path, const std::string& source) {
    py::module_ os = py::module_::import("os");
    py::list searchPath = py::module_::import("sys").attr("path");
    const py::object absolute = os.attr("path").attr("abspath")(bytesAsText(path));
    const py::object folder = os.attr("path").attr("dirname")(absolute);
    if (!searchPath.contains(folder)) searchPath.insert(0, folder);
    py::module_ module = py::reinterpret_borrow<py::module_>(
        py::module_::import("types").attr("ModuleType")("archipel_objective"));
    module.attr("__file__") = absolute;
    const py::object code =
        py::module_::import("builtins")
            .attr("compile")(py::bytes(source), bytesAsText(path), "exec", 0, true);
    py::module_::import("builtins").attr("exec")(code, module.attr("__dict__"));
    return module;
}

// The file's text, read whole.
std::string readSource(const std::string& path, std::string& fault) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) fault = "cannot read: " + std::string(std::strerror(errno));
    return text.str();
}

std::string initialise(const py::object& module, std::uint32_t dimension,
                       const std::string& argument, const std::string& path) {
    if (!py::hasattr(module, "init")) return {};
    try {
        module.attr("init")(dimension, bytesAsText(argument));
    } catch (const py::error_already_set& error) {
        return describeError(error, path, "init(dimension, argument)");
    }
    return {};
}

PythonFileLoad openFile(const std::string& path, const std::string& source, std::uint32_t dimension,
                        const std::string& argument) {
    PythonFileLoad load;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        load.fault = "cannot open: " + std::string(std::strerror(errno));
        return load;
    }
    load.fault = startInterpreter();
    if (!load.fault.empty()) return load;
    const std::string text = source.empty() ? readSource(path, load.fault) : source;
    if (!load.fault.empty()) return load;
    py::object module;
    try {
        module = runSource(path, text);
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
    const std::string& path, const std::string& source, std::uint32_t dimension,
    const std::string& argument) {
    try {
        return openFile(path, source, dimension, argument);
    } catch (const std::exception& error) {
        return {nullptr, std::string("Python support failed: ") + error.what()};
    }
}
