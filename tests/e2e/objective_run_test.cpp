// Whole jobs with an objective evaluated in the process (--fitness FILE.so
// or FILE.py): the values the job records are the objective's own, the
// decoded values lie within its own bounds, and a bad file ends the job
// with one message that names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/variable_bounds.h"
#include "archipel/objective/bounds_file.h"
#include "archipel/objective/user_objective.h"
#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

// Rank 0 is the server and the other two are islands, so a results file is expected to hold
// processes - 1 = 2 islands. The bounds test below starts 2 processes instead, which leaves one
// island to read.
constexpr int processes = 3;

// Builds the path without looking for the file: the bad jobs pass "absent" through here to name a
// library that cannot be opened.
std::string testLibrary(const std::string& name) {
    return std::string(TEST_LIBRARY_DIR) + "/" + name + ".so";
}

std::string testPython(const std::string& name) {
    return std::string(TEST_PYTHON_DIR) + "/" + name + ".py";
}

// GoogleTest makes a new fixture object for each test, so the folder is created before the test
// body and removed after it, also when an ASSERT_ ends the body early.
class ObjectiveJob : public testing::Test {
protected:
    // folder is declared further down but has its initializer there, so it already holds its path
    // when this body runs.
    ObjectiveJob() { std::filesystem::create_directories(folder); }
    ~ObjectiveJob() override { std::filesystem::remove_all(folder); }

    // The process id keeps test processes that run at the same time out of each other's files.
    // Tests within one process get the same path one after another, each starting from an empty
    // folder because the destructor removed the last one.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("objective_run_test_" + std::to_string(getpid()));
};

// The rows below fill this by position, so the order of the fields matters. The last two have
// defaults and can be left out; a row sets at most one of them.
struct GoodJob {
    std::string file;
    std::uint32_t dimension;
    // Used twice: the job gets it as --gene-bits and the test passes it to deriveMaxIntValue. Both
    // must agree, or the genes would decode to other values than the recorded ones.
    std::uint32_t geneBits;
    std::vector<std::string> options;
    std::string boundsFile = {};  // --bounds, which wins over the objective's own
    // A config file's lists min = [..] and max = [..], which win as --bounds does.
    std::string listedBounds = {};
};

// The bounds the job decodes with: the bounds file's (a config file of only
// the lists reads as one), else the objective's.
VariableBounds boundsOf(const GoodJob& job, const std::string& boundsFile,
                        const UserObjective& objective) {
    // Dereferences the optional unchecked, so the caller must first have made sure that the
    // objective gives bounds.
    if (boundsFile.empty()) return *objective.bounds();
    const BoundsFile file = readBoundsFile(boundsFile, job.dimension);
    // An ASSERT_ would not compile here, since it returns nothing from a function that has a
    // result. A fault is therefore recorded as a failure and the test goes on with the bounds as
    // read.
    EXPECT_EQ(file.fault, "");
    return file.bounds;
}

// Runs each job, then works its results out again in this process: it loads the same objective,
// decodes the recorded genes and evaluates the decoded values. The floats are compared for
// equality, not within a tolerance, so both engines and the fused sequence must decode exactly as
// decodeGenesInBounds does.
TEST_F(ObjectiveJob, RecordedValuesAreTheObjectivesOwnWithinItsBounds) {
    const GoodJob jobs[] = {
        // The device breeds and the process evaluates.
        {DATA_FIT_LIBRARY,
         2,
         16,
         {"--engine", "device", "--generations", "200", "--population", "256"}},
        {testLibrary("sum_of_squares"), 6, 8, {"--engine", "device", "--generations", "100"}},
        {PREDATOR_PREY_FILE,
         4,
         12,
         {"--engine", "device", "--generations", "20", "--population", "64"}},
        {testPython("sum_of_squares"), 6, 8, {"--engine", "device", "--generations", "50"}},
        // The host engine breeds on the CPU and evaluates in the process.
        {DATA_FIT_LIBRARY, 2, 16, {"--engine", "host", "--generations", "100"}},
        {testPython("sum_of_squares"), 6, 8, {"--engine", "host", "--generations", "30"}},
        {DATA_FIT_LIBRARY,
         2,
         16,
         {"--engine", "device", "--generations", "50"},
         NARROW_BOUNDS_FILE},
        {DATA_FIT_LIBRARY, 2, 16, {"--engine", "host", "--generations", "50"}, NARROW_BOUNDS_FILE},
        // The fused device sequence decodes in each variable's bounds: a
        // bounds file's, the objective's own, a config file's lists.
        {DATA_FIT_LIBRARY,
         2,
         16,
         {"--device-sequence", "fused", "--generations", "50"},
         NARROW_BOUNDS_FILE},
        {testLibrary("sum_of_squares"),
         6,
         8,
         {"--device-sequence", "fused", "--generations", "50"}},
        {DATA_FIT_LIBRARY,
         2,
         16,
         {"--device-sequence", "fused", "--generations", "50"},
         {},
         "min = [150.0, 2e-4]\nmax = [350.5, 8e-4]\n"},
    };
    // The rows share one results path and run in turn. An ASSERT_ that fails leaves the whole
    // test, so the rows after it are not run.
    for (const GoodJob& job : jobs) {
        SCOPED_TRACE(job.file);
        const std::string results = (folder / "results.json").string();
        std::vector<std::string> args = {"--fitness",   job.file,
                                         "--dimension", std::to_string(job.dimension),
                                         "--gene-bits", std::to_string(job.geneBits),
                                         "--seed",      "3",
                                         "--results",   results};
        args.insert(args.end(), job.options.begin(), job.options.end());
        if (!job.boundsFile.empty()) args.insert(args.end(), {"--bounds", job.boundsFile});
        // The path is made for every row, but the file is written only where listedBounds is set.
        // The call of boundsOf below chooses it under the same condition.
        const std::string listed = (folder / "listed.toml").string();
        if (!job.listedBounds.empty()) {
            // The stream is a temporary: it is destroyed at the end of this statement, which
            // flushes and closes the file before the job reads it.
            std::ofstream(listed) << job.listedBounds;
            args.insert(args.end(), {"--config", listed});
        }
        RunOptions options;
        options.timeoutSeconds = 240.0;
        const RankedRun ranked = runRanked(processes, ARCHIPEL_PROGRAM, options, args);
        ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
        expectServerOutput(ranked.lines[0], processes);

        // The objective again, in this process, and the bounds it gives.
        const ObjectiveLoad load =
            loadUserObjective(job.file, job.dimension, "", PYTHON_MODULE_FILE);
        // An empty fault stands for success. It has to be checked before load.objective is used on
        // the next lines.
        ASSERT_EQ(load.fault, "");
        // Needed by boundsOf, which dereferences the bounds when the row gives no file of its own.
        ASSERT_TRUE(load.objective->bounds().has_value());
        const VariableBounds bounds =
            boundsOf(job, job.listedBounds.empty() ? job.boundsFile : listed, *load.objective);
        const nlohmann::json json = nlohmann::json::parse(readFile(results), nullptr, false);
        // With exceptions turned off, parse returns a discarded value for broken JSON, so a bad
        // file fails here instead of throwing.
        ASSERT_FALSE(json.is_discarded());
        EXPECT_EQ(json["bounds"]["lower"].get<std::vector<float>>(), bounds.lower);
        EXPECT_EQ(json["bounds"]["upper"].get<std::vector<float>>(), bounds.upper);
        if (!job.boundsFile.empty()) {
            EXPECT_EQ(json["configuration"]["bounds"], job.boundsFile);
        }
        // Lists from a config file are also recorded in the configuration as arrays, here min with
        // 150 and 2e-4 and max with 350.5 and 8e-4.
        if (!job.listedBounds.empty()) {
            EXPECT_EQ(json["configuration"]["min"].get<std::vector<float>>(), bounds.lower);
            EXPECT_EQ(json["configuration"]["max"].get<std::vector<float>>(), bounds.upper);
        }
        ASSERT_EQ(json["islands"].size(), std::size_t{processes - 1});
        for (const auto& island : json["islands"]) {
            const std::vector<Gene> genes = island["genes"].get<std::vector<Gene>>();
            std::vector<float> values(job.dimension);
            // Decodes a single row of genes: the count is 1 and the row is job.dimension long,
            // which is why values was given that size.
            decodeGenesInBounds(genes.data(), values.data(), 1, job.dimension, bounds,
                                deriveMaxIntValue(job.geneBits), GeneCode::binary);
            EXPECT_EQ(island["values"].get<std::vector<float>>(), values) << island.dump();
            for (std::uint32_t j = 0; j < job.dimension; ++j) {
                // Both ends are allowed: a value may lie exactly on a bound.
                EXPECT_GE(values[j], bounds.lower[j]);
                EXPECT_LE(values[j], bounds.upper[j]);
            }
            float value = 0.0f;
            // Evaluates one row, so the output is a view of one float. The returned text is the
            // fault, empty when the evaluation succeeded.
            ASSERT_EQ(load.objective->evaluate(values, {&value, 1}), "");
            EXPECT_EQ(island["final_fitness"].get<float>(), value) << island.dump();
        }
    }
}

// One bounds rule for an objective with bounds of its own (sum_of_squares:
// variable j in -1 - j .. 2 + j): the bounds the user gives win, with one line
// on standard error saying so, and the records hold the bounds searched.
TEST_F(ObjectiveJob, UserBoundsWinOverTheObjectivesOwnAndAreRecorded) {
    const std::string library = testLibrary("sum_of_squares");
    const std::string boundsFile = (folder / "b.csv").string();
    // One "lower,upper" line per variable, three for --dimension 3, which gives the expected lower
    // {0, 0, 0} and upper {1, 1, 1}. The temporary stream closes the file before a job opens it.
    std::ofstream(boundsFile) << "0,1\n0,1\n0,1\n";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // For the objective's own bounds, variable 2 has -1 - 2 = -3 and 2 + 2 = 4, the last
        // entries of the first case.
        std::vector<float> lower, upper;  // searched
        std::string note;                 // the one line on standard error; empty: none
    };
    const Case cases[] = {
        {"own bounds", {}, {-1, -2, -3}, {2, 3, 4}, ""},
        {"--min and --max",
         {"--min", "-0.5", "--max", "0.5"},
         {-0.5f, -0.5f, -0.5f},
         {0.5f, 0.5f, 0.5f},
         "archipel: --min -0.5 and --max 0.5 win over the bounds of --fitness '" + library +
             "', which the run does not search"},
        {"--bounds",
         {"--bounds", boundsFile},
         {0, 0, 0},
         {1, 1, 1},
         "archipel: --bounds '" + boundsFile + "' wins over the bounds of --fitness '" + library +
             "', which the run does not search"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string results = (folder / "results.json").string();
        std::vector<std::string> args = {"--fitness", library, "--dimension",   "3",
                                         "--engine",  "host",  "--generations", "20",
                                         "--seed",    "4",     "--results",     results};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CommandResult run = runJob(2, ARCHIPEL_PROGRAM, args, 120.0);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Both forms of the note, "win over" and "wins over", contain this word, so the case
        // without a note can rule out either with one search.
        const std::size_t at = run.err.find("win");
        if (c.note.empty()) {
            EXPECT_EQ(at, std::string::npos) << run.err;
        } else {
            // The added line break checks that the note ends its line.
            EXPECT_NE(run.err.find(c.note + "\n"), std::string::npos) << run.err;
            // Searches again from one character after the first hit, so a second copy would be
            // found. If there was no first hit, npos + 1 wraps to 0 and this search finds nothing
            // either; only the check above fails then.
            EXPECT_EQ(run.err.find(c.note, run.err.find(c.note) + 1), std::string::npos)
                << "said once:\n"
                << run.err;
        }
        const nlohmann::json json = nlohmann::json::parse(readFile(results), nullptr, false);
        ASSERT_FALSE(json.is_discarded());
        const VariableBounds searched{c.lower, c.upper};
        // The records hold bounds in one of two forms: a "bounds" entry with a list for each side,
        // or a single min and max in the configuration. sharedBounds spreads the latter over the 3
        // variables, so -0.5 and 0.5 compare with {-0.5, -0.5, -0.5} and {0.5, 0.5, 0.5}.
        const VariableBounds recorded =
            json.contains("bounds")
                ? VariableBounds{json["bounds"]["lower"].get<std::vector<float>>(),
                                 json["bounds"]["upper"].get<std::vector<float>>()}
                : sharedBounds(json["configuration"]["min"].get<float>(),
                               json["configuration"]["max"].get<float>(), 3);
        EXPECT_EQ(recorded.lower, searched.lower);
        EXPECT_EQ(recorded.upper, searched.upper);
        // Two processes leave one island, so the first entry is the one to check.
        const std::vector<float> values = json["islands"][0]["values"].get<std::vector<float>>();
        for (std::size_t j = 0; j < values.size(); ++j) {
            EXPECT_GE(values[j], searched.lower[j]);
            EXPECT_LE(values[j], searched.upper[j]);
        }
        // --print-config writes the same bounds.
        std::vector<std::string> print = args;
        // Added to a copy of the job's own arguments, so the printed configuration comes from the
        // same options as the run.
        print.push_back("--print-config");
        const CommandResult printed = runJob(1, ARCHIPEL_PROGRAM, print, 60.0);
        ASSERT_EQ(printed.exitCode, 0) << printed.err;
        // The objective's own bounds must be printed as full lists. In the other cases it is only
        // checked that its list, which starts with -1.0, is gone.
        if (c.options.empty()) {
            EXPECT_NE(printed.out.find("min = [-1.0, -2.0, -3.0]\nmax = [2.0, 3.0, 4.0]\n"),
                      std::string::npos)
                << printed.out;
        } else {
            EXPECT_EQ(printed.out.find("min = [-1.0"), std::string::npos) << printed.out;
        }
    }
}

struct BadJob {
    std::string file;
    std::vector<std::string> options;
    int status;                         // of the job
    // Each text is searched for on its own and may be a fragment, which lets a row leave out parts
    // that vary, such as the value and the row number for bad_values. Their order is not checked.
    std::vector<std::string> messages;  // each somewhere on standard error
};

class BadObjectiveJob : public testing::TestWithParam<BadJob> {};

TEST_P(BadObjectiveJob, EndsWithOneMessageNamingTheFile) {
    const BadJob& c = GetParam();
    // The dimension of 2 shows up in an expected message: wrong_shape is told of an x of shape
    // (256, 2).
    std::vector<std::string> args = {"--fitness", c.file,          "--dimension",
                                     "2",         "--generations", "50"};
    // The row's options follow the common ones. Rows without --engine leave the choice of engine
    // to the islands.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CommandResult run = runJob(processes, ARCHIPEL_PROGRAM, args, 120.0);
    // Checked before the status, so that a job that hangs after one rank has failed is reported as
    // a hang and not as a wrong exit code.
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.status) << run.err;
    for (const std::string& message : c.messages) {
        EXPECT_NE(run.err.find(message), std::string::npos) << message << "\nin:\n" << run.err;
    }
    EXPECT_TRUE(run.leftBehind.empty());
}

// A file that cannot be loaded stops every rank before any role starts
// (status 2, the server's message once); a fault in a generation stops the
// job from the island that met it (status 1).
INSTANTIATE_TEST_SUITE_P(
    Files, BadObjectiveJob,
    testing::Values(
        BadJob{testLibrary("absent"),
               {},
               2,
               {"archipel: --fitness '" + testLibrary("absent") +
                "': cannot open: No such file or directory"}},
        BadJob{testLibrary("no_fitness"),
               {},
               2,
               {"archipel: --fitness '" + testLibrary("no_fitness") +
                "': defines no function archipel_fitness"}},
        BadJob{testLibrary("cxx_linkage"),
               {},
               2,
               {"defines archipel_fitness(double const*, unsigned int, unsigned int, double*) "
                "with C++ linkage"}},
        BadJob{testLibrary("missing_dependency"), {}, 2, {"helper_from_elsewhere"}},
        BadJob{testPython("syntax_error"),
               {},
               2,
               {"archipel: --fitness '" + testPython("syntax_error") +
                    "': line 4: syntax error (SyntaxError)",
                "  SyntaxError: expected ':'"}},
        // NaN or -inf, whichever row comes first.
        BadJob{testLibrary("bad_values"),
               {},
               1,
               {"': archipel_fitness gave ", " for row ", "; give INFINITY to a point"}},
        BadJob{testPython("raises"),
               {},
               1,
               {"--fitness '" + testPython("raises") +
                    "': line 2: fitness(x) raised ZeroDivisionError: no rows wanted here: 256",
                "raises.py\", line 2, in helper"}},
        BadJob{testPython("wrong_shape"),
               {},
               1,
               {"': line 1: fitness(x) returned shape () for x of shape (256, 2)"}},
        BadJob{testLibrary("absent"),
               {"--engine", "host"},
               2,
               {"archipel: --fitness '" + testLibrary("absent") +
                "': cannot open: No such file or directory"}},
        BadJob{testPython("raises"),
               {"--engine", "host"},
               1,
               {"--fitness '" + testPython("raises") + "': line 2: fitness(x) raised"}},
        BadJob{DATA_FIT_LIBRARY,
               {"--config", REVERSED_LISTED_BOUNDS_FILE, "--device-sequence", "fused"},
               2,
               {"archipel: --config '" REVERSED_LISTED_BOUNDS_FILE
                "' line 2: min = [..] and max = [..] (line 3): variable 1: lower bound 300 is "
                "not below upper bound 200"}}));

}  // namespace
