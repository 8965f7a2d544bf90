// The shared-library objective: a good library's values and bounds, and
// one message naming the file for each kind of bad library.
#include "archipel/objective/shared_objective.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archipel/ga/user_file.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Only joins the path and never checks that the file exists, so the bad-library cases can also use
// it to name a library that is not there.
std::string library(const std::string& name) {
    return std::string(TEST_LIBRARY_DIR) + "/" + name + ".so";
}

// The sum of squares of x - shift as sum_of_squares.c computes it.
float sumOfSquares(const std::vector<float>& row, float shift) {
    // The running sum stays in double and is rounded to float once, at the return. The test
    // compares with exact equality, so accumulating in float here could differ in the last bit.
    double sum = 0.0;
    for (const float value : row) {
        // Widening value first makes the subtraction run in double as well. For value 1.5 and
        // shift 0.25, d is 1.25 and adds 1.5625.
        const double d = static_cast<double>(value) - shift;
        sum += d * d;
    }
    return static_cast<float>(sum);
}

TEST(SharedObjective, EvaluatesABatchAsTheLibraryDefinesIt) {
    // The argument reaches the library as text. 0.25 is exact in binary, so the parsed shift and
    // the 0.25f used for the expected values are the same number.
    const ObjectiveLoad load = loadSharedObjective(library("sum_of_squares"), 3, "0.25");
    ASSERT_EQ(load.fault, "");
    ASSERT_NE(load.objective, nullptr);
    const std::vector<std::vector<float>> rows = {
        {0.0f, 0.0f, 0.0f}, {1.5f, -2.0f, 0.25f}, {1e3f, 3.0f, -7.125f}, {0.1f, 0.2f, 0.3f}};
    std::vector<float> x;
    // Rows are laid end to end, so variable j of row i sits at x[i * 3 + j]: four rows of three
    // variables give 12 floats for four values.
    for (const auto& row : rows) x.insert(x.end(), row.begin(), row.end());
    std::vector<float> values(rows.size());
    EXPECT_EQ(load.objective->evaluate(x, values), "");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(values[i], sumOfSquares(rows[i], 0.25f)) << "row " << i;
    }
    // This has to stop the test on failure, because the next two lines dereference the optional.
    ASSERT_TRUE(load.objective->bounds().has_value());
    EXPECT_EQ(load.objective->bounds()->lower, (std::vector<float>{-1.0f, -2.0f, -3.0f}));
    EXPECT_EQ(load.objective->bounds()->upper, (std::vector<float>{2.0f, 3.0f, 4.0f}));
}

TEST(SharedObjective, OptionalFunctionsMayBeAbsent) {
    // A missing bounds function leaves the fault empty and the optional unset; it is not an error.
    const ObjectiveLoad load = loadSharedObjective(library("fitness_only"), 2, "");
    ASSERT_EQ(load.fault, "");
    EXPECT_FALSE(load.objective->bounds().has_value());
    // Two rows of dimension 2, (4.5, 1) and (-3, 2). The expected values are the first variable of
    // each row, so a wrong row stride would show up.
    const std::vector<float> x = {4.5f, 1.0f, -3.0f, 2.0f};
    std::vector<float> values(2);
    EXPECT_EQ(load.objective->evaluate(x, values), "");
    EXPECT_EQ(values, (std::vector<float>{4.5f, -3.0f}));
}

TEST(SharedObjective, AnAcceptedArgumentLoads) {
    // The same library appears among the bad ones with argument "no", so its refusal there comes
    // from the argument and not from the file.
    const ObjectiveLoad load = loadSharedObjective(library("init_refuses"), 2, "yes");
    EXPECT_EQ(load.fault, "");
    EXPECT_NE(load.objective, nullptr);
}

// A copy of a good library marked as built for another machine (AArch64, or
// x86-64 where this is AArch64), which the loader reports as a file it
// cannot find.
std::string libraryForAnotherMachine() {
    const std::string copy = testing::TempDir() + "/another_machine.so";
    // Overwriting lets a copy left by an earlier run be replaced; without it copy_file would fail
    // on the existing file. The good library itself stays unmodified.
    std::filesystem::copy_file(library("sum_of_squares"), copy,
                               std::filesystem::copy_options::overwrite_existing);
    // Opening for both reading and writing keeps the contents, where output alone would truncate
    // the file.
    std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
    // Byte 18 of an ELF header starts the two-byte machine field.
    file.seekg(18);
    unsigned char machine[2] = {};
    file.read(reinterpret_cast<char*>(machine), 2);
    // The low byte alone tells the two machines apart: 183 is AArch64 and 62 is x86-64. Whichever
    // the copy has, it gets the other.
    const unsigned char other = machine[0] == 183 ? 62 : 183;
    // A file stream needs a seek between a read and a write, and the read has also moved the
    // position past the field.
    file.seekp(18);
    // Low byte first, then a zero high byte, as a little-endian ELF file stores the field.
    file.put(static_cast<char>(other)).put(0);
    return copy;
}

TEST(SharedObjective, BadLibrariesGetOneMessageNamingTheFile) {
    struct Case {
        std::string path;
        std::uint32_t dimension;
        std::string argument;
        // Each part is searched for separately, so text that varies with the machine or the loader
        // can be left out between them.
        std::vector<std::string> expected;  // parts of the message after "--fitness 'path': "
    };
    const Case cases[] = {
        {library("absent"), 3, "", {"cannot open: No such file or directory"}},
        {std::string(TEST_SOURCE_LIBRARY_DIR) + "/not_a_library.so",
         3,
         "",
         {"not a shared library this process can load: ", "not_a_library.so"}},
        {library("no_fitness"),
         3,
         "",
         {"defines no function archipel_fitness; it must define void archipel_fitness(const "
          "float* x, uint32_t rows, uint32_t dimension, float* values) or void "
          "archipel_fitness_f64(const double* x, uint32_t rows, uint32_t dimension, double* "
          "values) (or both) with C linkage"}},
        {library("cxx_linkage"),
         3,
         "",
         {"defines archipel_fitness(double const*, unsigned int, unsigned int, double*) with C++ "
          "linkage",
          "include <archipel/objective.h>"}},
        {library("data_symbol"),
         3,
         "",
         {"archipel_fitness is not a function (the library defines data of that name)"}},
        {libraryForAnotherMachine(),
         3,
         "",
         {"built for ", ", but this process runs on ", ": build it for this machine"}},
        {library("missing_dependency"),
         3,
         "",
         {"not a shared library this process can load: ", "helper_from_elsewhere"}},
        {library("init_refuses"),
         3,
         "no",
         {"archipel_init refused dimension 3 with argument 'no' (status 7): the argument must "
          "be yes"}},
        {library("sum_of_squares"),
         101,
         "",
         {"archipel_init refused dimension 101 with argument '' (status 3): dimension 101 is "
          "not 1..100"}},
        {library("bad_bounds"),
         3,
         "",
         {"archipel_bounds gave bad bounds: variable 2: lower bound 3 is not below upper "
          "bound 1"}},
    };
    for (const Case& c : cases) {
        const ObjectiveLoad load = loadSharedObjective(c.path, c.dimension, c.argument);
        // These checks do not stop the test, so one failing case still lets the remaining
        // libraries be tried.
        EXPECT_EQ(load.objective, nullptr) << c.path;
        EXPECT_THAT(load.fault, StartsWith("--fitness '" + c.path + "': ")) << c.path;
        // The message must stay on one line, even where it includes text from the loader or from
        // the library's own refusal.
        EXPECT_EQ(load.fault.find('\n'), std::string::npos) << load.fault;
        for (const std::string& part : c.expected) EXPECT_THAT(load.fault, HasSubstr(part));
    }
}

// The ranks compare the library's digest; each loads its own copy of the
// bytes it digested, so a library replaced after the comparison is refused
// rather than loaded in its new form.
TEST(SharedObjective, LoadsOnlyTheBytesTheRanksCompared) {
    const std::string path = library("sum_of_squares");
    const UserFileDigest digest = digestUserFile(path);
    ASSERT_EQ(digest.fault, "");
    // The digest just taken from the unchanged file is accepted. The next call alters the expected
    // digest instead of the file, which gives the same mismatch as a replaced library.
    EXPECT_EQ(loadSharedObjective(path, 3, "", sharedLibraryContent(digest.digest)).fault, "");
    EXPECT_EQ(loadSharedObjective(path, 3, "", sharedLibraryContent(digest.digest + 1)).fault,
              "--fitness '" + path +
                  "': the file changed while the job started (its bytes are not those the "
                  "ranks compared); start the job again once it stays as it is");
}

TEST(SharedObjective, ANaNOrMinusInfinityIsAFaultNamingItsRow) {
    // One loaded objective serves both cases, so the second also shows that it can still be
    // evaluated after reporting a fault.
    const ObjectiveLoad load = loadSharedObjective(library("bad_values"), 3, "");
    ASSERT_EQ(load.fault, "");
    struct Case {
        // Row 0 is the same good point in both cases. The bad rows differ only in their first
        // variable, -2 for NaN and 3 for -inf. Messages count rows from zero, hence "row 1 of 2"
        // for the second.
        std::vector<float> x;  // two rows, the second bad
        std::string what;
    };
    const Case cases[] = {
        {{1.0f, 0.0f, 0.0f, -2.0f, 0.5f, 3.0f},
         "NaN (or no value) for row 1 of 2, x = (-2, 0.5, 3)"},
        // -inf would beat every row and tie with every later one.
        {{1.0f, 0.0f, 0.0f, 3.0f, 0.5f, 3.0f}, "-inf for row 1 of 2, x = (3, 0.5, 3)"},
    };
    for (const Case& c : cases) {
        std::vector<float> values(2);
        // The whole message is compared, so the row number, the printed point and the closing
        // advice are all fixed by this test.
        EXPECT_EQ(load.objective->evaluate(c.x, values),
                  "--fitness '" + library("bad_values") + "': archipel_fitness gave " + c.what +
                      "; give INFINITY to a point that must never win");
    }
}

}  // namespace
