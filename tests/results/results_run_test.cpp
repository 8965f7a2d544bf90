// Whole jobs that keep records of themselves: the results file recomputes to
// the server's final line, the history agrees with the results, the plot
// script draws it, bad record paths stop the job before any island starts,
// links, FIFOs and full devices are written as what they are, the history
// grows while the job runs, and the progress line comes only when asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archipel/ga/problem.h"
#include "tests/results/record_files.h"
#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

using nlohmann::json;

struct CsvRow {
    int island = 0;
    std::uint32_t generation = 0;
    float best = 0.0f;
    float mean = 0.0f;
    std::uint32_t emigrated = 0;
    std::uint32_t migrantTaken = 0;
};

const std::string historyHeader = "island,generation,best,mean,emigrated,migrant_taken";

// The rows of a history file's text after its header; the header and
// every row are checked.
std::vector<CsvRow> historyRows(const std::string& text) {
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "a row cut short";
    const Lines lines = splitLines(text);
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0], historyHeader);
    std::vector<CsvRow> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        CsvRow row;
        char comma = 0;
        in >> row.island >> comma >> row.generation >> comma >> row.best >> comma >> row.mean >>
            comma >> row.emigrated >> comma >> row.migrantTaken;
        EXPECT_TRUE(in && in.peek() == EOF) << lines[i];
        rows.push_back(row);
    }
    return rows;
}

std::vector<CsvRow> readHistory(const std::string& path) {
    return historyRows(readFile(path));
}

// The names in folder that start with a dot: temporary files left behind.
std::vector<std::string> hiddenNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') names.push_back(name);
    }
    return names;
}

std::map<int, std::vector<CsvRow>> rowsByIsland(const std::vector<CsvRow>& rows) {
    std::map<int, std::vector<CsvRow>> byIsland;
    for (const CsvRow& row : rows) byIsland[row.island].push_back(row);
    return byIsland;
}

// One real job of a server and four islands with both files, run once for
// the tests that read them.
class RecordedJob : public ::testing::Test {
protected:
    static constexpr int processes = 5;
    static inline std::string folder;
    static inline RankedRun ranked;
    static inline json results;

    static void SetUpTestSuite() {
        folder = makeEmptyFolder("recorded-job");
        ranked = runRanked(processes, ARCHIPEL_PROGRAM, {},
                           {"--problem", "schwefel", "--dimension", "30", "--gene-bits", "8",
                            "--generations", "300", "--seed", "21", "--results",
                            folder + "/results.json", "--history", folder + "/history.csv"});
        results = json::parse(readFile(folder + "/results.json"), nullptr, false);
    }

    void SetUp() override {
        ASSERT_FALSE(ranked.run.timedOut);
        ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
        ASSERT_FALSE(results.is_discarded()) << readFile(folder + "/results.json");
    }
};

TEST_F(RecordedJob, EachIslandsDecodedValuesGiveItsFitnessAndTheServersValue) {
    expectServerOutput(ranked.lines[0], processes);
    const auto finalLine = finalLineValues(ranked.lines[0].back());
    ASSERT_TRUE(finalLine.has_value());
    ASSERT_EQ(finalLine->size(), std::size_t{processes - 1});
    const Problem* problem =
        findProblem(results.at("configuration").at("problem").get<std::string>());
    ASSERT_NE(problem, nullptr);
    const auto& islands = results.at("islands");
    ASSERT_EQ(islands.size(), std::size_t{processes - 1});
    EXPECT_EQ(results.at("job").at("processes"), processes);
    EXPECT_FALSE(results.at("job").at("mpi_library").get<std::string>().empty());
    float best = INFINITY;
    for (std::size_t i = 0; i < islands.size(); ++i) {
        const auto& island = islands[i];
        SCOPED_TRACE(island.dump());
        EXPECT_EQ(island.at("rank"), static_cast<int>(i) + 1);
        const auto values = island.at("values").get<std::vector<float>>();
        ASSERT_EQ(values.size(), 30u);
        const float reported = island.at("final_fitness").get<float>();
        EXPECT_EQ(problemFitness(*problem, values.data(), 30), reported);
        EXPECT_NEAR(static_cast<double>(reported), (*finalLine)[i],
                    5e-7 * std::fabs(reported) + 1e-6);
        EXPECT_EQ(island.at("generations_run"), 300);
        EXPECT_EQ(island.at("stopped_by"), "generations");
        EXPECT_LE(island.at("generation_of_best").get<int>(), 300);
        EXPECT_FALSE(island.at("platform").at("name").get<std::string>().empty());
        EXPECT_FALSE(island.at("device").at("name").get<std::string>().empty());
        EXPECT_LE(island.at("migrants_taken").get<int>(),
                  island.at("migrants_received").get<int>());
        EXPECT_EQ(island.at("evaluations").get<std::uint64_t>(),
                  256u * 300u + island.at("migrants_received").get<std::uint64_t>());
        EXPECT_FALSE(island.at("host").get<std::string>().empty());
        best = std::min(best, reported);
    }
    EXPECT_EQ(results.at("best").at("fitness").get<float>(), best);
    const json& job = results.at("job");
    EXPECT_EQ(job.at("stopped_by"), "generations");
    EXPECT_GE(job.at("wall_time_ms").get<std::int64_t>(), 0);
    EXPECT_EQ(job.at("started_utc").get<std::string>().size(), 20u) << job.dump();
    EXPECT_EQ(job.at("started_utc").get<std::string>().back(), 'Z');
    EXPECT_FALSE(job.at("program_version").get<std::string>().empty());
}

TEST_F(RecordedJob, HistoryHasEveryGenerationOfEveryIslandAndAgreesWithTheResults) {
    const auto byIsland = rowsByIsland(readHistory(folder + "/history.csv"));
    ASSERT_EQ(byIsland.size(), std::size_t{processes - 1});
    for (const auto& island : results.at("islands")) {
        const int rank = island.at("rank").get<int>();
        SCOPED_TRACE(rank);
        const auto& rows = byIsland.at(rank);
        ASSERT_EQ(rows.size(), 300u);
        std::uint32_t emigrated = 0, taken = 0;
        for (std::size_t g = 0; g < rows.size(); ++g) {
            EXPECT_EQ(rows[g].generation, g + 1);
            if (g > 0) {
                EXPECT_LE(rows[g].best, rows[g - 1].best) << "generation " << g + 1;
            }
            EXPECT_LE(rows[g].best, rows[g].mean);
            EXPECT_LE(rows[g].migrantTaken, 1u);
            emigrated += rows[g].emigrated;
            taken += rows[g].migrantTaken;
        }
        EXPECT_EQ(rows.back().best, island.at("final_fitness").get<float>());
        EXPECT_EQ(taken, island.at("migrants_taken").get<std::uint32_t>());
        EXPECT_EQ(emigrated, island.at("chromosomes_sent").get<std::uint32_t>());
        const auto ofBest = island.at("generation_of_best").get<std::uint32_t>();
        if (ofBest > 0) {
            EXPECT_EQ(rows[ofBest - 1].best, rows.back().best);
        }
        if (ofBest > 1) {
            EXPECT_GT(rows[ofBest - 2].best, rows.back().best);
        }
    }
}

// The plot script writes the format its output name asks for, at the size
// and resolution given (a PNG's header holds its pixels), over generations or
// the job's evaluations, for one run or several.
TEST_F(RecordedJob, PlotHistoryWritesTheFormatItsOutputNameAsksFor) {
    struct Case {
        std::string file;
        std::vector<std::string> options;
        std::string magic;
    };
    const std::string history = folder + "/history.csv";
    const std::string resultsFile = folder + "/results.json";
    const std::vector<Case> cases = {
        {"plot.png", {"--size", "4", "3", "--dpi", "50"}, std::string("\x89PNG\r\n\x1a\n", 8)},
        {"plot.pdf", {"--x", "evaluations"}, "%PDF-"},
        {"plot.svg",
         {history, "--label", "first", "--label", "second", "--results", resultsFile},
         "<?xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> command = {PLOT_HISTORY_SCRIPT,   history,     "-o",
                                            folder + "/" + c.file, "--results", resultsFile};
        command.insert(command.end(), c.options.begin(), c.options.end());
        const CommandResult plot = runCommand(command);
        ASSERT_EQ(plot.exitCode, 0) << plot.err;
        const std::string picture = readFile(folder + "/" + c.file);
        EXPECT_EQ(picture.substr(0, c.magic.size()), c.magic);
        EXPECT_GT(picture.size(), 5000u);
        if (c.file == "plot.png") {
            ASSERT_GE(picture.size(), 24u);
            const auto bigEndian = [&](std::size_t at) {
                std::uint32_t value = 0;
                for (std::size_t i = 0; i < 4; ++i)
                    value = value << 8 | static_cast<unsigned char>(picture[at + i]);
                return value;
            };
            EXPECT_EQ(bigEndian(16), 200u);  // 4 inches at 50 dots per inch
            EXPECT_EQ(bigEndian(20), 150u);
        }
        if (c.file == "plot.svg") {
            EXPECT_NE(picture.find("<svg"), std::string::npos);
        }
    }
}

// A name it cannot tell the format of, evaluations without the run's
// population, or a file it cannot read, is bad input: one line, status 2,
// no figure.
TEST_F(RecordedJob, PlotHistoryRefusesWhatItCannotDraw) {
    struct Case {
        std::vector<std::string> options;
        std::string output;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "plot.jpg", "'.jpg'; allowed: a name ending in .png, .pdf, .svg"},
        {{}, "plot", "'no suffix'; allowed"},
        {{"--x", "evaluations"}, "plot-evaluations.png", "needs its run's results file"},
        {{"--results", folder + "/no-such.json"}, "plot-no-results.png", "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> command = {PLOT_HISTORY_SCRIPT, folder + "/history.csv", "-o",
                                            folder + "/" + c.output};
        command.insert(command.end(), c.options.begin(), c.options.end());
        const CommandResult plot = runCommand(command);
        EXPECT_EQ(plot.exitCode, 2);
        EXPECT_NE(plot.err.find(c.message), std::string::npos) << plot.err;
        EXPECT_EQ(splitLines(plot.err).size(), 1u) << plot.err;
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + c.output));
    }
}

TEST(HistoryEvery, RecordsEveryKthGenerationAndTheLast) {
    const std::string folder = makeEmptyFolder("history-every");
    const RankedRun ranked = runRanked(
        3, ARCHIPEL_PROGRAM, {},
        {"--generations", "50", "--history-every", "7", "--history", folder + "/history.csv"});
    ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    const auto byIsland = rowsByIsland(readHistory(folder + "/history.csv"));
    ASSERT_EQ(byIsland.size(), 2u);
    const std::vector<std::uint32_t> expected = {7, 14, 21, 28, 35, 42, 49, 50};
    for (const auto& [island, rows] : byIsland) {
        SCOPED_TRACE(island);
        std::vector<std::uint32_t> generations;
        for (const CsvRow& row : rows) generations.push_back(row.generation);
        EXPECT_EQ(generations, expected);
    }
}

// The budget holds at the first generation boundary at or past it: 1000
// evaluations of a population of 256 take four generations (1024), one
// island has no migrants to count.
TEST(EvaluationBudget, StopsAnIslandAtTheFirstBoundaryPastIt) {
    const std::string folder = makeEmptyFolder("evaluation-budget");
    const RankedRun ranked = runRanked(2, ARCHIPEL_PROGRAM, {},
                                       {"--engine", "host", "--population", "256", "--evaluations",
                                        "1000", "--results", folder + "/results.json"});
    ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    const json results = json::parse(readFile(folder + "/results.json"), nullptr, false);
    ASSERT_FALSE(results.is_discarded());
    const json& island = results.at("islands").at(0);
    EXPECT_EQ(island.at("generations_run"), 4);
    EXPECT_EQ(island.at("evaluations"), 1024);
    EXPECT_EQ(island.at("stopped_by"), "evaluations");
    EXPECT_EQ(results.at("job").at("stopped_by"), "evaluations");
    EXPECT_EQ(results.at("configuration").at("evaluations"), 1000);
}

CommandResult runArchipel(int processes, const std::vector<std::string>& args) {
    return runJob(processes, ARCHIPEL_PROGRAM, args);
}

struct BadPath {
    std::string option;
    std::string path;    // under the test's folder unless absolute
    std::string reason;  // part of the message
};

class BadRecordPath : public ::testing::TestWithParam<BadPath> {};

TEST_P(BadRecordPath, EndsTheJobBeforeAnyIslandStarts) {
    const BadPath& c = GetParam();
    const std::string folder = makeEmptyFolder("bad-path");
    const std::string path = c.path[0] == '/' ? c.path : folder + "/" + c.path;
    if (c.reason == "it is a folder") std::filesystem::create_directory(path);
    const CommandResult run = runArchipel(3, {c.option, path});
    ASSERT_FALSE(run.timedOut);
    EXPECT_NE(run.exitCode, 0);
    const auto messages = linesStartingWith(run.err, "archipel: ");
    ASSERT_EQ(messages.size(), 1u) << run.err;
    EXPECT_NE(messages[0].find(c.option + " '" + path + "'"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    EXPECT_EQ(run.out.find("SIZE = "), std::string::npos) << run.out;
    EXPECT_TRUE(run.leftBehind.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BadRecordPath,
    ::testing::Values(BadPath{"--results", "missing/results.json", "does not exist"},
                      BadPath{"--history", "missing/history.csv", "does not exist"},
                      BadPath{"--results", "a-folder", "it is a folder"},
                      BadPath{"--history", "/proc/archipel-history.csv", "no file can be made"}));

// Everything a FIFO delivers from its first writer until its writers have
// all closed it (or a minute has passed). The FIFO is open for reading when
// this returns: the server opens it without waiting and would find nobody.
std::future<std::string> readFifoFromNow(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << path;
    return std::async(std::launch::async, [fd] {
        std::string text;
        bool written = false;  // before the first writer, no data reads as the end too
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            char buffer[65536];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
                written = true;
            } else if (n == 0 && written) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        close(fd);
        return text;
    });
}

// Two spellings of one file, whether it exists or not, and a link to it.
TEST(SameRecordFile, TwoPathsOfOneFileEndTheJobBeforeItStarts) {
    const std::string folder = makeEmptyFolder("same-file");
    std::filesystem::create_symlink("target.csv", folder + "/link.csv");
    const struct {
        std::string results, history;
    } cases[] = {
        {folder + "/same.out", folder + "/./same.out"},
        {folder + "/target.csv", folder + "/link.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.history);
        const CommandResult run = runArchipel(3, {"--results", c.results, "--history", c.history});
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 2);
        const auto messages = linesStartingWith(run.err, "archipel: ");
        ASSERT_EQ(messages.size(), 1u) << run.err;
        EXPECT_EQ(messages[0], "archipel: --results '" + c.results +
                                   "': the same file as --history '" + c.history +
                                   "'; allowed: a file other than the --history file");
        EXPECT_EQ(run.out.find("SIZE = "), std::string::npos) << run.out;
        EXPECT_TRUE(run.leftBehind.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/same.out"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/target.csv"));
    EXPECT_TRUE(hiddenNames(folder).empty());
}

const std::vector<std::string> shortRun = {"--engine", "host", "--generations", "30"};

// The run goes on to its end: the final line stands, the other file is
// written, and the job's status tells of the failure.
TEST(FullDevice, IsOneMessageNamingTheFileAndAFailedJob) {
    const std::string folder = makeEmptyFolder("full-device");
    const std::string full = privateDevice(folder, fullDevice);
    const struct {
        std::string option, other, otherPath;  // option names the full device
    } cases[] = {
        {"--results", "--history", folder + "/history.csv"},
        {"--history", "--results", folder + "/results.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        std::vector<std::string> args = shortRun;
        args.insert(args.end(), {c.option, full, c.other, c.otherPath});
        const CommandResult run = runArchipel(3, args);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const auto messages = linesStartingWith(run.err, "archipel: ");
        ASSERT_EQ(messages.size(), 1u) << run.err;
        EXPECT_EQ(messages[0], "archipel: " + c.option + " '" + full +
                                   "': writing failed: No space left on device");
        EXPECT_TRUE(findFinalLine(run.out).has_value()) << run.out;
        EXPECT_GT(readFile(c.otherPath).size(), 0u);
        EXPECT_TRUE(run.leftBehind.empty());
    }
}

// The results through a link into another folder, the history into a FIFO
// that the test reads while the job runs.
TEST(RecordPaths, ALinksTargetIsReplacedAndAFifoIsWrittenThrough) {
    const std::string folder = makeEmptyFolder("link-and-fifo");
    const std::string elsewhere = folder + "/elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::ofstream(elsewhere + "/results.json") << "old";
    std::filesystem::create_symlink("elsewhere/results.json", folder + "/results.json");
    const std::string fifo = folder + "/history.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto history = readFifoFromNow(fifo);

    std::vector<std::string> args = shortRun;
    args.insert(args.end(), {"--results", folder + "/results.json", "--history", fifo});
    const CommandResult run = runArchipel(3, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto rows = historyRows(history.get());
    EXPECT_EQ(rows.size(), 2u * 30u);
    struct stat status;
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/results.json"));
    const json results = json::parse(readFile(elsewhere + "/results.json"), nullptr, false);
    ASSERT_FALSE(results.is_discarded());
    EXPECT_EQ(results.at("islands").size(), 2u);
    EXPECT_TRUE(hiddenNames(folder).empty());
    EXPECT_TRUE(hiddenNames(elsewhere).empty());
}

// A job ended by SIGTERM to each of its processes, as a batch system ends
// the tasks of a job step at its time limit, once a reader has watched its
// history grow: each look found whole rows, and the file keeps those written
// before the end. The signal does not go to the launcher: Open MPI's launcher
// passes a SIGTERM of its own on only after its SIGKILL delay and ends the
// job at once, records unwritten, on a second one (as `timeout` sends it,
// to the launcher and then to its process group), which the graceful-stop
// tests and docs/algorithm.md cover.
TEST(HistoryDuringTheRun, GrowsInWholeRowsAndStaysWhenTheJobIsEnded) {
    const std::string folder = makeEmptyFolder("history-grows");
    const std::string history = folder + "/history.csv";
    const std::string mark = "ARCHIPEL_HISTORY_GROWS=" + std::to_string(getpid());
    constexpr std::size_t looksWanted = 2;
    constexpr int processes = 3;
    std::atomic<bool> ended{false};
    std::vector<std::string> looks;  // each text of the file that differed from the one before
    std::thread reader([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool signalled = false;
        while (!ended) {
            const std::string text = readFile(history);
            if (text.size() > historyHeader.size() + 1 && (looks.empty() || looks.back() != text)) {
                looks.push_back(text);
            }
            if (!signalled &&
                (looks.size() >= looksWanted || std::chrono::steady_clock::now() > giveUp)) {
                for (int rank = 0; rank < processes; ++rank) {
                    for (const pid_t pid : rankProcesses(ARCHIPEL_PROGRAM, mark, rank)) {
                        kill(pid, SIGTERM);
                    }
                }
                signalled = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::vector<std::string> command = mpiCommand(processes, ARCHIPEL_PROGRAM);
    for (const std::string& word :
         {std::string("--engine"), std::string("host"), std::string("--generations"),
          std::string("4000000000"), std::string("--history-every"), std::string("500"),
          std::string("--history"), history, std::string("--results"), folder + "/results.json"}) {
        command.push_back(word);
    }
    RunOptions options;
    options.environment = {mark};
    const CommandResult run = runCommand(command, options);
    ended = true;
    reader.join();
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.leftBehind.empty());
    ASSERT_GE(looks.size(), looksWanted) << run.err;
    const json results = json::parse(readFile(folder + "/results.json"), nullptr, false);
    ASSERT_FALSE(results.is_discarded()) << run.out << run.err;
    EXPECT_EQ(results.at("job").at("stopped_by"), "signal");
    for (const std::string& look : looks) historyRows(look);
    const std::string last = readFile(history);
    EXPECT_GE(historyRows(last).size(), historyRows(looks.back()).size());
    EXPECT_EQ(last.substr(0, looks.back().size()), looks.back());
    EXPECT_TRUE(hiddenNames(folder).empty());
}

// Islands that run for a few seconds, so that the server hears their progress.
const std::vector<std::string> secondsLongRun = {"--generations", "4000000000", "--time-limit",
                                                 "2.5"};

TEST(Progress, AlwaysPrintsTheLineOnStandardErrorOnly) {
    const std::string folder = makeEmptyFolder("progress");
    std::vector<std::string> args = secondsLongRun;
    args.insert(args.end(), {"--progress=always", "--results", folder + "/results.json"});
    const RankedRun ranked = runRanked(3, ARCHIPEL_PROGRAM, {}, args);
    ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    expectServerOutput(ranked.lines[0], 3);
    const auto lines = linesStartingWith(ranked.run.err, "archipel progress: ");
    ASSERT_FALSE(lines.empty()) << ranked.run.err;
    EXPECT_NE(lines.back().find(" of 4000000000, best "), std::string::npos) << lines.back();
    // The last line is the job's end: every island finished.
    EXPECT_NE(lines.back().find(", 2 of 2 islands finished"), std::string::npos) << lines.back();
    for (const Lines& rank : ranked.lines) {
        for (const std::string& line : rank) EXPECT_EQ(line.find("progress"), std::string::npos);
    }
    const json results = json::parse(readFile(folder + "/results.json"));
    for (const auto& island : results.at("islands")) {
        EXPECT_EQ(island.at("stopped_by"), "time limit");
    }
}

// Islands done before their first progress message: no line without a
// generation in it, and the last line the job's end.
TEST(Progress, AShortRunPrintsOnlyItsEnd) {
    const RankedRun ranked =
        runRanked(3, ARCHIPEL_PROGRAM, {}, {"--generations", "40", "--progress=always"});
    ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    const auto lines = linesStartingWith(ranked.run.err, "archipel progress: ");
    ASSERT_FALSE(lines.empty()) << ranked.run.err;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("no generation"), std::string::npos) << line;
    }
    const std::string& last = lines.back();
    EXPECT_EQ(last.rfind("archipel progress: generations 40 to 40 of 40, best ", 0), 0u) << last;
    const std::string end = ", 2 of 2 islands finished";
    EXPECT_EQ(last.substr(last.size() - std::min(last.size(), end.size())), end) << last;
}

TEST(Progress, AutoStaysQuietWithoutATerminal) {
    std::vector<std::string> args = secondsLongRun;
    args.push_back("--progress");
    const RankedRun ranked = runRanked(3, ARCHIPEL_PROGRAM, {}, args);
    ASSERT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    expectServerOutput(ranked.lines[0], 3);
    EXPECT_TRUE(linesStartingWith(ranked.run.err, "archipel progress: ").empty()) << ranked.run.err;
}

}  // namespace
