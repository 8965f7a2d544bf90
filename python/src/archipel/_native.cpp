// The history reader of the archipel package: a history CSV of millions of
// rows read into NumPy columns in one pass, without a Python object per
// field.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// Turns a comma-separated text file into a Python dict of NumPy arrays. The header line fixes the
// columns and their types; each later line is split, checked against the header's field count and
// appended value by value to per-column vectors. Parsing runs with the interpreter lock released,
// so that stretch touches no Python object, and the arrays are built once the lock is held again.
// A bad line throws and ends the read, so the caller gets the whole table or an exception.
struct Column {
    std::string name;
    // Decides which of the two vectors below is filled; the other one stays empty.
    bool integral = false;
    std::vector<double> reals;
    std::vector<std::int64_t> integers;
};

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) fields.push_back(field);
    // std::getline reports no field after a closing comma, so "1,2," would count as two fields.
    // The empty third one is added here, and the number check then refuses it by its line.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

double realField(const std::string& text, const std::string& path, std::size_t line) {
    if (text == "nan") return std::nan("");
    if (text == "inf") return HUGE_VAL;
    if (text == "-inf") return -HUGE_VAL;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // An empty text leaves end on the terminator just as a full parse does, so it needs its own
    // test. "1.5x" stops at the x and is refused.
    if (text.empty() || *end != '\0') {
        throw std::invalid_argument(path + ": line " + std::to_string(line) + ": '" + text +
                                    "' is not a number");
    }
    return value;
}

std::int64_t integerField(const std::string& text, const std::string& path, std::size_t line) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Parsing must reach the end of the text: "2.5" stops at the point and is refused, not cut to
    // 2.
    if (text.empty() || *end != '\0') {
        throw std::invalid_argument(path + ": line " + std::to_string(line) + ": '" + text +
                                    "' is not a whole number");
    }
    return value;
}

// The columns holding whole numbers; every other column is read as float64.
bool integralColumn(const std::string& name) {
    return name == "island" || name == "generation" || name == "emigrated" ||
           name == "migrant_taken" || name == "evaluations";
}

// The history file at path as {column name: 1-D array}, in the file's column
// order (a dict keeps it).
py::dict readHistoryColumns(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::invalid_argument(path + ": cannot be opened");
    std::string line;
    if (!std::getline(in, line) || line.empty()) {
        throw std::invalid_argument(path + ": no header line; a history file starts with one");
    }
    std::vector<Column> columns;
    for (const std::string& name : splitFields(line)) {
        columns.push_back(Column{name, integralColumn(name), {}, {}});
    }
    std::size_t number = 1;
    {
        // An exception leaving this block runs the destructor, which takes the lock again before
        // pybind11 turns the exception into a Python one.
        py::gil_scoped_release unlocked;
        while (std::getline(in, line)) {
            ++number;
            if (line.empty()) continue;
            const std::vector<std::string> fields = splitFields(line);
            // Equal counts are what keep fields[c] in range for every column below.
            if (fields.size() != columns.size()) {
                throw std::invalid_argument(path + ": line " + std::to_string(number) + ": " +
                                            std::to_string(fields.size()) +
                                            " fields, the header has " +
                                            std::to_string(columns.size()));
            }
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (columns[c].integral) {
                    columns[c].integers.push_back(integerField(fields[c], path, number));
                } else {
                    columns[c].reals.push_back(realField(fields[c], path, number));
                }
            }
        }
    }
    py::dict result;
    for (Column& column : columns) {
        if (column.integral) {
            // Without a base object array_t copies the data, so the vectors may go when the
            // function returns.
            result[py::str(column.name)] = py::array_t<std::int64_t>(
                static_cast<py::ssize_t>(column.integers.size()), column.integers.data());
        } else {
            result[py::str(column.name)] = py::array_t<double>(
                static_cast<py::ssize_t>(column.reals.size()), column.reals.data());
        }
    }
    return result;
}

}  // namespace

PYBIND11_MODULE(_native, module) {
    module.doc() = "archipel's native helpers";
    // HistoryFormatError derives from ValueError, so Python code that catches ValueError sees it
    // too.
    py::register_exception<std::invalid_argument>(module, "HistoryFormatError", PyExc_ValueError);
    module.def("read_history_columns", &readHistoryColumns, py::arg("path"),
               "The history CSV at path as a dict of column name to a 1-D NumPy array.");
}
