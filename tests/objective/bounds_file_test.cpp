// Bounds files: CSV and TOML read into each variable's bounds, and one
// message naming the file and line for each kind of bad file.
#include "archipel/objective/bounds_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Writes small CSV and TOML files into a temporary folder, reads each back with readBoundsFile for
// three variables, and compares either the bounds or the fault text. The constructor makes the
// folder and TearDown removes it, so a file lasts for one test. An empty fault means the read
// succeeded.
class BoundsFileTest : public ::testing::Test {
protected:
    // The stream is a temporary, so it is flushed and closed at the end of its statement, before
    // the caller can hand the path to the reader.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        std::ofstream(path) << text;
        return path;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The process id keeps test processes that run at the same time in separate folders. This
    // initializer runs before the constructor's body, which needs the path to create the folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bounds_file_test_" + std::to_string(::getpid()));
    BoundsFileTest() { std::filesystem::create_directories(folder); }
};

TEST_F(BoundsFileTest, ReadsEachVariablesBounds) {
    const VariableBounds expected{{0.0f, -1.5f, 1e-3f}, {10.0f, 1.5f, 1.0f}};
    // The same three variables in both layouts: a CSV line is one variable's pair, a TOML array is
    // one side of them all. The comment, blank line, stray spaces and mixed integers and floats
    // must not change the result.
    const std::string files[] = {
        write("b.csv", "# lower,upper\n0,10\n-1.5, 1.5\n\n 1e-3 ,1\n"),
        write("b.toml", "# per variable\nmin = [0, -1.5, 1e-3]\nmax = [10.0, 1.5, 1]\n"),
    };
    for (const std::string& path : files) {
        const BoundsFile read = readBoundsFile(path, 3);
        EXPECT_EQ(read.fault, "") << path;
        EXPECT_EQ(read.bounds.lower, expected.lower) << path;
        EXPECT_EQ(read.bounds.upper, expected.upper) << path;
    }
}

TEST_F(BoundsFileTest, BadFilesGetOneMessageNamingFileAndLine) {
    struct Case {
        std::string name;
        std::string text;
        std::string expected;  // after "--bounds 'PATH': "
    };
    // Variables and lines count from 1: in order.csv the second line gives lower 2 and upper 1,
    // hence "variable 2".
    const Case cases[] = {
        {"few.csv", "0,1\n0,1\n", "2 variables for a dimension of 3"},
        {"many.toml", "min = [0, 0, 0, 0]\nmax = [1, 1, 1, 1]\n",
         "4 variables for a dimension of 3"},
        {"text.csv", "0,1\nzero,1\n0,1\n",
         "line 2: 'zero,1' is not two numbers lower,upper (floats, separated by a comma)"},
        {"three.csv", "0,1\n0,1,2\n0,1\n",
         "line 2: '0,1,2' is not two numbers lower,upper (floats, separated by a comma)"},
        {"huge.csv", "0,1\n0,1e39\n0,1\n",
         "line 2: '0,1e39' has a number beyond the float range (at most about 3.4e38 in "
         "magnitude)"},
        {"order.csv", "0,1\n2,1\n0,1\n", "variable 2: lower bound 2 is not below upper bound 1"},
        {"equal.toml", "min = [0, 0, 1]\nmax = [1, 1, 1]\n",
         "variable 3: lower bound 1 is not below upper bound 1"},
        {"inf.csv", "0,1\n0,inf\n0,1\n", "variable 2: upper bound inf is not finite"},
        {"nan.toml", "min = [0, nan, 0]\nmax = [1, 1, 1]\n",
         "variable 2: lower bound nan is not finite"},
        {"nomax.toml", "min = [0, 0, 0]\n", "no key 'max' (an array of numbers)"},
        {"scalar.toml", "min = 0\nmax = [1, 1, 1]\n", "line 1: 'min' is not an array of numbers"},
        {"word.toml", "min = [0, 0, 0]\nmax = [1, \"one\", 1]\n",
         "line 2: entry 2 of 'max' is not a number"},
        {"key.toml", "min = [0, 0, 0]\nmax = [1, 1, 1]\nmaximum = 3\n",
         "line 3: unknown key 'maximum' (allowed: min, max)"},
        {"lengths.toml", "min = [0, 0, 0]\nmax = [1, 1]\n", "'min' has 3 entries and 'max' 2"},
        {"syntax.toml", "min = [0, 0, 0\nmax = [1, 1, 1]\n", "line 2: "},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.name, c.text);
        const BoundsFile read = readBoundsFile(path, 3);
        const std::string prefix = "--bounds '" + path + "': ";
        EXPECT_EQ(read.fault.substr(0, prefix.size() + c.expected.size()), prefix + c.expected)
            << c.name;
        EXPECT_EQ(read.fault.find('\n'), std::string::npos) << read.fault;
        EXPECT_TRUE(read.bounds.lower.empty()) << c.name;
    }
    EXPECT_EQ(readBoundsFile((folder / "absent.csv").string(), 3).fault,
              "--bounds '" + (folder / "absent.csv").string() +
                  "': cannot open: No such file or directory");
}

}  // namespace
