// Whole jobs with checkpoints: a job stopped by SIGTERM, or killed outright
// after a checkpoint, leaves whole results, history and checkpoint files;
// resumed from the checkpoint, it ends on the final line and the history of
// the job that was never stopped. A checkpoint that does not fit the job is
// refused with one line and status 2.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/stop_signal.h"
#include "tests/support/job_launch.h"
#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"
#include "tests/support/test_names.h"

namespace {

using json = nlohmann::json;

// The run goes on long after the signal (a few seconds in all), so that
// every history row of every island after it is compared; sanitized
// processes run several times slower, and as long with fewer generations.
#ifdef ARCHIPEL_SANITIZED
constexpr std::uint32_t runGenerations = 20000;
#else
constexpr std::uint32_t runGenerations = 60000;
#endif
const std::vector<std::string> longRun = {
    "--seed", "11", "--generations", std::to_string(runGenerations), "--history-every", "100"};
// With --checkpoint only: it times what --checkpoint writes.
const std::vector<std::string> everySecond = {"--checkpoint-every", "1"};

const std::vector<std::string> hostEngine = {"--engine", "host"};
const std::vector<std::string> deviceEngine = {"--engine", "device"};
// Differential evolution: its core's state, generator included, in the
// island's snapshot.
const std::vector<std::string> differentialEvolution = {"--algorithm", "de", "--population", "40"};
// CMA-ES: its core's state, restarts and generator included; at 10-D, where
// its generations take about as long as the GA's at 100-D.
const std::vector<std::string> cmaes = {"--algorithm", "cmaes"};
const std::vector<std::string> synchronous = {
    "--engine", "host", "--migration-schedule", "synchronous", "--migration-period", "47"};
// A mixed archipelago in rounds: each island's own state, every row a real
// row in the server's table and in the rounds' answers.
const std::vector<std::string> mixedSynchronous = {
    "--algorithm",          "de,cmaes,ga", "--population",       "12",
    "--migration-schedule", "synchronous", "--migration-period", "47"};

struct Case {
    std::string name;
    int processes;
    std::vector<std::string> options;
    int signalNumber;      // sent to every process of the job
    bool afterCheckpoint;  // sent once a checkpoint is there, else once every island started
    std::string dimension = "100";
};

// GoogleTest finds this by argument type when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The three files of one job, all in its folder. An interrupted job and the job that resumes it
// share one JobFiles, so the second takes over the records of the first.
struct JobFiles {
    std::string folder;
    std::string results() const { return folder + "/results.json"; }
    std::string history() const { return folder + "/history.csv"; }
    std::string checkpoint() const { return folder + "/job.ckpt"; }
};

std::vector<std::string> jobCommand(const Case& c, const JobFiles& files,
                                    const std::vector<std::string>& extra) {
    std::vector<std::string> command = mpiCommand(c.processes, ARCHIPEL_PROGRAM);
    command.insert(command.end(), longRun.begin(), longRun.end());
    command.insert(command.end(), {"--dimension", c.dimension});
    command.insert(command.end(), c.options.begin(), c.options.end());
    command.insert(command.end(), {"--results", files.results(), "--history", files.history()});
    command.insert(command.end(), extra.begin(), extra.end());
    if (std::find(extra.begin(), extra.end(), "--checkpoint") != extra.end()) {
        command.insert(command.end(), everySecond.begin(), everySecond.end());
    }
    return command;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on one character after each match, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The history's rows in order of island and generation: the islands' rows
// interleave as they reach the server, which differs run to run.
Lines sortedHistory(const std::string& path) {
    Lines rows = splitLines(readFile(path));
    // The rows are compared as text, so generation 1000 of an island comes before its generation
    // 200, and the header, which starts with a letter, comes last. That does no harm as long as
    // both histories are sorted in this same way.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The rows one history has and the other lacks, for a failure's message.
std::string historyDifference(const Lines& got, const Lines& expected) {
    Lines extra, missing;
    // set_difference needs both inputs sorted, as sortedHistory leaves them. It also counts
    // repeats: a row that got holds twice and expected holds once is reported as one row more.
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                        std::back_inserter(missing));
    std::string text = std::to_string(extra.size()) + " rows more, " +
                       std::to_string(missing.size()) + " rows fewer:";
    // At most five rows from each side are shown; the counts above still tell the full size of the
    // difference.
    for (std::size_t i = 0; i < std::min<std::size_t>(extra.size(), 5); ++i) {
        text += "\n+ " + extra[i];
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(missing.size(), 5); ++i) {
        text += "\n- " + missing[i];
    }
    return text;
}

// Checks that no row was cut off or run together with another: six columns mean five commas. The
// fatal check ends just this function, so the calling test goes on after it.
void expectWholeRows(const std::string& path) {
    const Lines history = splitLines(readFile(path));
    // A checkpoint taken before the first recorded generation covers the
    // header alone.
    ASSERT_FALSE(history.empty()) << path;
    EXPECT_EQ(history.front(), "island,generation,best,mean,emigrated,migrant_taken");
    for (std::size_t row = 1; row < history.size(); ++row) {
        EXPECT_EQ(countOf(history[row], ","), 5u) << history[row];
    }
}

// Temporary files have names that start with a dot; one still in the folder means that a write was
// begun and its file never put in place.
void expectNoTemporaryFiles(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

json readResults(const std::string& path) {
    // With exceptions off, text that is not JSON gives a discarded value, so a half-written file
    // fails an is_discarded check instead of throwing out of the test.
    return json::parse(readFile(path), nullptr, /*allow_exceptions=*/false);
}

// Runs the job and, once every island has started (or a checkpoint is
// there), sends signalNumber to each of its processes.
CommandResult runInterrupted(const Case& c, const JobFiles& files) {
    // The process id and this counter make a different mark for each job. The job's processes
    // carry it in their environment, and rankProcesses uses it to pick out this job's processes
    // from others of the same program.
    static int jobNumber = 0;
    const std::string jobMark =
        "CHECKPOINT_JOB=" + std::to_string(getpid()) + "." + std::to_string(++jobNumber);
    std::atomic<bool> started{false};
    std::thread signaller;
    RunOptions options;
    options.environment = {jobMark};
    options.timeoutSeconds = 90.0;
    options.onOutput = [&](const std::string& out, RunControl&) {
        // Waits until the start line has been printed once per island, three times for 4
        // processes. The started flag lets this happen once: assigning to a thread that is still
        // joinable would end the test program.
        if (started || countOf(out, std::string(startLine) + "\n") < std::size_t(c.processes - 1)) {
            return;
        }
        started = true;
        // The wait for a checkpoint can last 30 seconds, so it has a thread of its own and the
        // callback returns at once. The references to c and files stay valid because the thread is
        // joined before runInterrupted returns.
        signaller = std::thread([&c, &files, jobMark] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Without afterCheckpoint the loop is skipped and the signal goes out at once. If the
            // deadline passes, the signal is sent all the same, and the caller's check that the
            // checkpoint exists then tells what went wrong.
            while (c.afterCheckpoint && !std::filesystem::exists(files.checkpoint()) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // The processes are signalled directly, in order of rank from the server on, so the
            // outcome does not depend on which signals the launcher passes on.
            for (int rank = 0; rank < c.processes; ++rank) {
                for (const pid_t pid : rankProcesses(ARCHIPEL_PROGRAM, jobMark, rank)) {
                    kill(pid, c.signalNumber);
                }
            }
        });
    };
    const CommandResult run =
        runCommand(jobCommand(c, files, {"--checkpoint", files.checkpoint()}), options);
    // The thread was never started if the islands did not all start. If it was, it must be joined
    // here, since destroying a joinable thread calls std::terminate.
    if (signaller.joinable()) signaller.join();
    return run;
}

class CheckpointResume : public testing::TestWithParam<Case> {};

TEST_P(CheckpointResume, TheResumedJobEndsWhereTheUninterruptedOneEnds) {
    const Case& c = GetParam();
    const JobFiles whole{makeEmptyFolder("uninterrupted")};
    const CommandResult uninterrupted = runCommand(jobCommand(c, whole, {}));
    ASSERT_EQ(uninterrupted.exitCode, 0) << uninterrupted.err;
    const auto expectedLine = findFinalLine(uninterrupted.out);
    ASSERT_TRUE(expectedLine.has_value()) << uninterrupted.out;

    const JobFiles files{makeEmptyFolder("interrupted")};
    const CommandResult interrupted = runInterrupted(c, files);
    ASSERT_FALSE(interrupted.timedOut) << interrupted.out << interrupted.err;
    EXPECT_TRUE(interrupted.leftBehind.empty());
    if (c.signalNumber == SIGTERM) {
        EXPECT_EQ(interrupted.exitCode, stoppedBySignalStatus) << interrupted.err;
    } else {
        EXPECT_NE(interrupted.exitCode, 0);
    }
    const json stopped = readResults(files.results());
    ASSERT_FALSE(stopped.is_discarded()) << readFile(files.results());
    EXPECT_EQ(stopped.at("job").at("stopped_by"), c.signalNumber == SIGTERM ? "signal" : "running");
    expectWholeRows(files.history());
    EXPECT_LT(splitLines(readFile(files.history())).size(), sortedHistory(whole.history()).size())
        << "the job ended before the signal";
    ASSERT_TRUE(std::filesystem::exists(files.checkpoint()));
    expectNoTemporaryFiles(files.folder);

    // Notes on standard error, asked for by the resumed job alone, change nothing.
    const CommandResult resumed = runCommand(jobCommand(
        c, files,
        {"--checkpoint", files.checkpoint(), "--resume", files.checkpoint(), "--verbose"}));
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    const auto resumedLine = findFinalLine(resumed.out);
    ASSERT_TRUE(resumedLine.has_value()) << resumed.out;
    EXPECT_EQ(*resumedLine, *expectedLine);
    const Lines history = sortedHistory(files.history());
    const Lines expectedHistory = sortedHistory(whole.history());
    EXPECT_TRUE(history == expectedHistory) << historyDifference(history, expectedHistory);
    const json results = readResults(files.results());
    const json expected = readResults(whole.results());
    ASSERT_FALSE(results.is_discarded());
    EXPECT_EQ(results.at("job").at("stopped_by"), "generations");
    EXPECT_EQ(results.at("job").at("evaluations"), expected.at("job").at("evaluations"));
    EXPECT_EQ(results.at("job").at("started_utc"), stopped.at("job").at("started_utc"));
    EXPECT_EQ(results.at("best"), expected.at("best"));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, CheckpointResume,
    testing::Values(
        Case{"one island on the host engine, SIGTERM", 2, hostEngine, SIGTERM, false},
        Case{"one island on a device, SIGTERM", 2, deviceEngine, SIGTERM, false},
        Case{"one de island, SIGTERM", 2, differentialEvolution, SIGTERM, false},
        Case{"one de island killed after a checkpoint", 2, differentialEvolution, SIGKILL, true},
        Case{"one cmaes island, SIGTERM", 2, cmaes, SIGTERM, false, "10"},
        Case{"three islands synchronous, SIGTERM", 4, synchronous, SIGTERM, false},
        Case{"three mixed islands synchronous, SIGTERM", 4, mixedSynchronous, SIGTERM, false, "10"},
        Case{"one island killed after a checkpoint", 2, hostEngine, SIGKILL, true},
        Case{"three islands synchronous killed after a checkpoint", 4, synchronous, SIGKILL, true}),
    NameOfCase());

// The asynchronous schedule does not promise the same run after a resume
// (migrants in flight are not kept), but the records still cover the whole
// run: every island's recorded generations once each, none lost, none twice.
TEST(AsynchronousResume, TheHistoryHoldsEveryIslandsGenerationsOnce) {
    // No schedule is given, so the three islands run with the program's default one.
    const Case c{"three islands asynchronous", 4, hostEngine, SIGKILL, true};
    const JobFiles files{makeEmptyFolder("asynchronous")};
    const CommandResult interrupted = runInterrupted(c, files);
    ASSERT_FALSE(interrupted.timedOut) << interrupted.err;
    ASSERT_TRUE(std::filesystem::exists(files.checkpoint()));
    const CommandResult resumed = runCommand(
        jobCommand(c, files, {"--checkpoint", files.checkpoint(), "--resume", files.checkpoint()}));
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    ASSERT_TRUE(findFinalLine(resumed.out).has_value()) << resumed.out;
    expectWholeRows(files.history());
    const Lines rows = splitLines(readFile(files.history()));
    // Indexed by island number; element 0 stays empty because islands count from 1.
    std::vector<std::vector<std::uint32_t>> generations(4);
    for (std::size_t row = 1; row < rows.size(); ++row) {
        const std::size_t comma = rows[row].find(',');
        const int island = std::stoi(rows[row].substr(0, comma));
        // Keeps the index below within the vector, whatever the row says.
        ASSERT_TRUE(island >= 1 && island <= 3) << rows[row];
        // stoul stops at the next comma: for a row that starts "2,300," the text after the first
        // comma gives 300, stored for island 2.
        generations[island].push_back(
            static_cast<std::uint32_t>(std::stoul(rows[row].substr(comma + 1))));
    }
    for (int island = 1; island <= 3; ++island) {
        std::vector<std::uint32_t> expected;
        for (std::uint32_t g = 100; g <= runGenerations; g += 100) expected.push_back(g);
        // The rows were not sorted, so this checks their order as well: an island's generations
        // must stand in the file as 100, 200 and so on up to runGenerations, with no gap or
        // repeat.
        EXPECT_EQ(generations[island], expected) << "island " << island;
    }
    const json results = readResults(files.results());
    for (const json& island : results.at("islands")) {
        EXPECT_EQ(island.at("generations_run"), runGenerations) << island.dump();
        // Each generation costs 256 evaluations and each migrant received one more. For 60000
        // generations that is 15360000 plus the migrants, whose number is read from the record
        // because it may differ between runs.
        EXPECT_EQ(island.at("evaluations"),
                  std::uint64_t{256} * runGenerations +
                      island.at("migrants_received").get<std::uint64_t>());
    }
}

// A checkpoint that a signal left, spoiled in the ways a file can be, or
// given to a job it does not fit.
struct Refusal {
    std::string name;
    std::function<std::string(std::string)> spoil;  // the file's bytes -> what the job reads
    int processes;
    std::vector<std::string> extra;
    std::string expected;  // in the one line of the refusal
};

// XOR with a value other than 0 always changes the byte. The string is taken by value, so the
// suite's shared copy stays as it was; at must be less than its size.
std::string flipByte(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    return bytes;
}

void PrintTo(const Refusal& r, std::ostream* out) {
    *out << r.name;
}

// For the refusals where the file is whole and it is the job that does not fit it.
std::string unchanged(std::string bytes) {
    return bytes;
}

// One job is interrupted for the whole suite, and its checkpoint's bytes are kept in bytes_. Each
// test writes its own spoiled copy from them and leaves the bytes unchanged, so the tests do not
// depend on their order.
class RefusedCheckpoint : public testing::TestWithParam<Refusal> {
protected:
    static constexpr int processes = 3;
    static const Case& job() {
        static const Case stopped{"stopped at once", processes, hostEngine, SIGTERM, false};
        return stopped;
    }
    static void SetUpTestSuite() {
        files_.folder = makeEmptyFolder("refused");
        const CommandResult run = runInterrupted(job(), files_);
        // A failure here returns before bytes_ is filled, and each test then stops at its check
        // that bytes_ is not empty.
        ASSERT_EQ(run.exitCode, stoppedBySignalStatus) << run.err;
        bytes_ = readFile(files_.checkpoint());
        // Large enough that byte 8 and the middle byte, which the refusals change, both exist and
        // are different bytes.
        ASSERT_GT(bytes_.size(), 100u);
    }
    static JobFiles files_;
    static std::string bytes_;
};

JobFiles RefusedCheckpoint::files_;
std::string RefusedCheckpoint::bytes_;

TEST_P(RefusedCheckpoint, WithOneLineAndStatusTwo) {
    const Refusal& r = GetParam();
    ASSERT_FALSE(bytes_.empty());
    const std::string spoiled = files_.folder + "/spoiled.ckpt";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the job opens it.
    std::ofstream(spoiled, std::ios::binary) << r.spoil(bytes_);
    // Options are the same as in the job that wrote the checkpoint, so a refusal comes from the
    // spoiled bytes, the process count or r.extra.
    Case c = job();
    c.processes = r.processes;
    std::vector<std::string> extra = r.extra;
    extra.insert(extra.end(), {"--resume", spoiled});
    RunOptions options;
    options.timeoutSeconds = 30.0;
    const CommandResult run = runCommand(jobCommand(c, files_, extra), options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    // The launcher may write lines of its own to stderr, so just the program's are counted. There
    // must be one for the whole job, not one from each process.
    const Lines ours = linesStartingWith(run.err, "archipel");
    ASSERT_EQ(ours.size(), 1u) << run.err;
    EXPECT_NE(ours[0].find("--resume '" + spoiled + "'"), std::string::npos) << ours[0];
    EXPECT_NE(ours[0].find(r.expected), std::string::npos) << ours[0];
    // The job must be refused before it computes anything to report, so no final line may appear.
    EXPECT_FALSE(findFinalLine(run.out).has_value()) << run.out;
}

// Each expected text names the cause, so a file refused for another reason fails the test: a
// change in byte 8 must be reported as the format version, one in the middle as corruption. In the
// last case 3 processes wrote the file, which makes 2 islands, and 4 read it, which makes 3.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedCheckpoint,
    testing::Values(
        Refusal{"truncated",
                [](std::string b) { return b.substr(0, b.size() / 2); },
                3,
                {},
                "truncated"},
        Refusal{
            "corrupt", [](std::string b) { return flipByte(b, b.size() / 2); }, 3, {}, "corrupt"},
        Refusal{"foreign",
                [](std::string) { return std::string("island,generation\n"); },
                3,
                {},
                "not a checkpoint file"},
        Refusal{"another version",
                [](std::string b) { return flipByte(b, 8); },
                3,
                {},
                "format version"},
        Refusal{
            "another configuration", unchanged, 3, {"--stagnation-limit", "7"}, "stagnation-limit"},
        Refusal{"another island count", unchanged, 4, {}, "2 islands, this job has 3"}),
    NameOfCase());

}  // namespace
