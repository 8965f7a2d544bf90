// The Python objective: a good file's values and bounds, and one message
// naming the file, its line and the traceback's last lines for each kind
// of bad file. One interpreter serves every case, as in an island.
#include "archipel/objective/python_objective.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Loads small Python files through loadPythonObjective, evaluates them on a few rows, and checks
// the values, the bounds or the fault text. Most tests go through load(), which turns a bare name
// into a path with pythonFile() and supplies the usual support module; tests that need their own
// source text or another module call loadPythonObjective directly. A failure comes back as text,
// either in the fault of the load or as the result of evaluate, and an empty string means success.
// The objective may be used only after a load without a fault.
std::string pythonFile(const std::string& name) {
    return std::string(TEST_PYTHON_DIR) + "/" + name + ".py";
}

// An empty argument is passed on as it is; only files that read their argument need one, such as
// the shift of sum_of_squares.
ObjectiveLoad load(const std::string& name, std::uint32_t dimension,
                   const std::string& argument = "") {
    return loadPythonObjective(pythonFile(name), dimension, argument, PYTHON_MODULE_FILE);
}

TEST(PythonObjective, EvaluatesTheWholeBatchInOneCall) {
    const ObjectiveLoad loaded = load("sum_of_squares", 3, "0.25");
    ASSERT_EQ(loaded.fault, "");
    // The batch is flat, row after row: nine numbers at dimension 3 make three rows, so values has
    // three places.
    const std::vector<float> x = {0.0f, 0.0f, 0.0f, 1.5f, -2.0f, 0.25f, 1e3f, 3.0f, -7.125f};
    std::vector<float> values(3);
    EXPECT_EQ(loaded.objective->evaluate(x, values), "");
    for (std::size_t i = 0; i < values.size(); ++i) {
        // NumPy's sum of three float64 squares, in order, rounded to float once.
        double sum = 0.0;
        for (std::size_t j = 0; j < 3; ++j) {
            const double d = static_cast<double>(x[i * 3 + j]) - 0.25;
            sum += d * d;
        }
        // Equality is exact, so the sum must be formed in double and narrowed once. Row 0 gives 3
        // * 0.0625 = 0.1875; row 2 gives 999500.0625 + 7.5625 + 54.390625 = 999562.015625, which
        // the cast rounds to 999562.
        EXPECT_EQ(values[i], static_cast<float>(sum)) << "row " << i;
    }
    ASSERT_TRUE(loaded.objective->bounds().has_value());
    EXPECT_EQ(loaded.objective->bounds()->lower, (std::vector<float>{-1.0f, -2.0f, -3.0f}));
    EXPECT_EQ(loaded.objective->bounds()->upper, (std::vector<float>{2.0f, 3.0f, 4.0f}));
}

// The ranks compare the file's text; each runs that text, not the file read
// again, so a file replaced after the comparison cannot give another
// objective. Its traceback still names the file.
TEST(PythonObjective, RunsTheTextTheRanksComparedInPlaceOfTheFile) {
    // The text returns ten times the first variable, while the plain_list file returns the
    // variable itself. First variables 4.5 and -3 therefore give 45 and -30 only if this text ran
    // and the file did not.
    const std::string source = "def fitness(x):\n    return x[:, 0] * 10\n";
    ObjectiveLoad loaded =
        loadPythonObjective(pythonFile("plain_list"), 2, "", PYTHON_MODULE_FILE, source);
    ASSERT_EQ(loaded.fault, "");
    const std::vector<float> x = {4.5f, 1.0f, -3.0f, 2.0f};
    std::vector<float> values(2);
    EXPECT_EQ(loaded.objective->evaluate(x, values), "");
    EXPECT_EQ(values, (std::vector<float>{45.0f, -30.0f}));

    // The colon is missing from the text passed in, yet the fault must carry the file's path.
    // StartsWith leaves the interpreter's own wording after the error's name open.
    const ObjectiveLoad broken = loadPythonObjective(pythonFile("plain_list"), 2, "",
                                                     PYTHON_MODULE_FILE, "def fitness(x)\n");
    EXPECT_THAT(broken.fault, StartsWith("--fitness '" + pythonFile("plain_list") +
                                         "': line 1: syntax error (SyntaxError)"));
}

TEST(PythonObjective, IntegerValuesServeAsRealNumbers) {
    const ObjectiveLoad loaded = load("integers", 2);
    ASSERT_EQ(loaded.fault, "");
    const std::vector<float> x = {4.5f, 1.0f, -3.0f, 2.0f};
    std::vector<float> values(2);
    EXPECT_EQ(loaded.objective->evaluate(x, values), "");
    EXPECT_EQ(values, (std::vector<float>{3.0f, 4.0f}));
}

TEST(PythonObjective, ASequenceOfValuesServesAndBoundsAreOptional) {
    const ObjectiveLoad loaded = load("plain_list", 2);
    ASSERT_EQ(loaded.fault, "");
    // A file without bounds still loads without a fault; the caller sees an empty optional and has
    // to test it before use.
    EXPECT_FALSE(loaded.objective->bounds().has_value());
    const std::vector<float> x = {4.5f, 1.0f, -3.0f, 2.0f};
    std::vector<float> values(2);
    EXPECT_EQ(loaded.objective->evaluate(x, values), "");
    EXPECT_EQ(values, (std::vector<float>{4.5f, -3.0f}));
}

// One file that must fail, with the stage at which it does. An empty tracebackParts is a check
// too: the message must then end after its first line.
struct BadCase {
    std::string file;
    std::string argument;
    bool failsToLoad;                         // false: fails at its first evaluation
    std::string firstLine;                    // after "--fitness 'FILE': "
    std::vector<std::string> tracebackParts;  // in the lines after the first
};

TEST(PythonObjective, BadFilesGetOneMessageWithLineAndTraceback) {
    const BadCase cases[] = {
        {"absent", "", true, "cannot open: No such file or directory", {}},
        {"syntax_error",
         "",
         true,
         "line 4: syntax error (SyntaxError): expected ':' (syntax_error.py, line 4)",
         {"syntax_error.py\", line 4", "def fitness(x)", "SyntaxError: expected ':'"}},
        {"import_error",
         "",
         true,
         "line 1: running the file raised ModuleNotFoundError: No module named "
         "'a_module_that_does_not_exist'",
         {"import_error.py\", line 1, in <module>"}},
        {"no_fitness",
         "",
         true,
         "defines no function fitness(x) (x: NumPy array of shape (rows, dimension), float64; it "
         "returns one value per row)",
         {}},
        {"sum_of_squares",
         "not a number",
         true,
         "line 12: init(dimension, argument) raised ValueError: could not convert string to "
         "float: 'not a number'",
         {"sum_of_squares.py\", line 12, in init", "ValueError"}},
        {"bad_bounds",
         "",
         true,
         "line 8: bounds(dimension) returned upper of shape (3,); it must return (lower, upper), "
         "2 values each",
         {}},
        {"raises",
         "",
         false,
         "line 2: fitness(x) raised ZeroDivisionError: no rows wanted here: 2",
         {"raises.py\", line 6, in fitness", "raises.py\", line 2, in helper",
          "ZeroDivisionError: no rows wanted here: 2"}},
        {"wrong_shape",
         "",
         false,
         "line 1: fitness(x) returned shape () for x of shape (2, 2); it must return one value "
         "per row, shape (2,)",
         {}},
        {"not_numbers",
         "",
         false,
         "line 1: fitness(x) returned a str for row 0 ('a'): every value must be a real number "
         "(int or float)",
         {}},
        // NumPy would read the string as 1.0.
        {"string_values",
         "",
         false,
         "line 1: fitness(x) returned a str for row 0 ('1.0'): every value must be a real number "
         "(int or float)",
         {}},
        // NumPy would drop the imaginary part.
        {"complex_values",
         "",
         false,
         "line 1: fitness(x) returned a complex for row 0 ((1+2j)): every value must be a real "
         "number (int or float)",
         {}},
        {"object_values",
         "",
         false,
         "line 1: fitness(x) returned a NoneType for row 1 (None): every value must be a real "
         "number (int or float)",
         {}},
        // In single precision it would be inf, tied with every other such row.
        {"beyond_float_range",
         "",
         false,
         "line 4: fitness(x) returned 1e+300 for row 1, beyond the range of the values "
         "(3.40282e+38 in magnitude, single precision): scale the objective",
         {}},
        {"minus_infinity",
         "",
         false,
         "fitness(x) gave -inf for row 1 of 2, x = (-1, 2); give INFINITY to a point that must "
         "never win",
         {}},
        {"nan_value",
         "",
         false,
         "fitness(x) gave NaN (or no value) for row 1 of 2, x = (-1, 2); give INFINITY to a "
         "point that must never win",
         {}},
    };
    for (const BadCase& c : cases) {
        // Adds the file's name to any failure reported in this round of the loop, since the checks
        // below are shared by all cases.
        SCOPED_TRACE(c.file);
        ObjectiveLoad loaded = load(c.file, 2, c.argument);
        std::string fault = loaded.fault;
        if (!c.failsToLoad) {
            // An assertion that ends the test, because the evaluation below goes through
            // loaded.objective, which a failed load leaves null.
            ASSERT_EQ(loaded.fault, "");
            // Two rows at dimension 2: row 0 is (1, 0) and row 1 is (-1, 2). Rows count from 0 in
            // the messages, so a fault in the second says "row 1" and may quote x = (-1, 2).
            const std::vector<float> x = {1.0f, 0.0f, -1.0f, 2.0f};
            std::vector<float> values(2);
            fault = loaded.objective->evaluate(x, values);
        } else {
            EXPECT_EQ(loaded.objective, nullptr);
        }
        // Without a newline, find returns npos and substr takes the whole fault, which leaves rest
        // empty.
        const std::string firstLine = fault.substr(0, fault.find('\n'));
        EXPECT_EQ(firstLine, "--fitness '" + pythonFile(c.file) + "': " + c.firstLine);
        const std::string rest = fault.substr(firstLine.size());
        for (const std::string& part : c.tracebackParts) EXPECT_THAT(rest, HasSubstr(part));
        if (c.tracebackParts.empty()) {
            EXPECT_EQ(rest, "");
        } else {
            // rest still begins with the newline that ended the first line, so this asks for a
            // traceback indented by two spaces.
            EXPECT_THAT(rest, StartsWith("\n  "));
        }
    }
}

// The Python file itself is a good one, so the fault can come only from the module path. It must
// name that path even if earlier tests in this process have loaded the real module.
TEST(PythonObjective, AMissingSupportModuleIsNamed) {
    const ObjectiveLoad loaded =
        loadPythonObjective(pythonFile("plain_list"), 2, "", "/nonexistent/archipel_python.so");
    EXPECT_THAT(loaded.fault, HasSubstr("archipel's Python support cannot be loaded"));
    EXPECT_THAT(loaded.fault, HasSubstr("/nonexistent/archipel_python.so"));
}

}  // namespace
