// An island held up (SIGSTOP, as a scheduler or a swapped-out node holds
// one) for longer than the others wait for their last sends, while the
// server gathers checkpoints every second: the others end, and the job must
// still end on its own with every island's records complete, its history
// holding each island's every row up to the generation its result names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archipel/messaging/message_layer.h"
#include "tests/support/job_launch.h"

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr int processes = 4;
constexpr int lateRank = 2;
// The others give up their last sends after flushMilliseconds; the late
// island is held for longer than that, and past the time limit.
constexpr int flushMilliseconds = 1000;
constexpr double heldSeconds = 2.5;

struct Case {
    std::string name;
    std::vector<std::string> options;
};

class LateIsland : public testing::TestWithParam<Case> {};

// Rows per island of a history file.
std::map<int, int> historyRowsByIsland(const std::string& csv) {
    std::map<int, int> rows;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) ++rows[std::stoi(line.substr(0, line.find(',')))];
    return rows;
}

TEST_P(LateIsland, JobEndsWithEveryIslandsRecords) {
    const Case& c = GetParam();
    const std::string folder = makeEmptyFolder("late_island");
    ASSERT_NE(folder, "");
    const std::string results = folder + "/results.json";
    const std::string history = folder + "/history.csv";
    static int jobNumber = 0;
    const std::string jobMark =
        "LATE_ISLAND_JOB=" + std::to_string(getpid()) + "." + std::to_string(++jobNumber);

    std::vector<std::string> command = mpiCommand(processes, ARCHIPEL_PROGRAM);
    const std::vector<std::string> options = {
        "--engine",           "host", "--dimension",   "4",
        "--population",       "512",  "--generations", "100000000",
        "--time-limit",       "2",    "--checkpoint",  folder + "/run.ckpt",
        "--checkpoint-every", "1",    "--results",     results,
        "--history",          history};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), c.options.begin(), c.options.end());

    std::atomic<bool> held{false};
    std::thread holder;
    RunOptions run;
    run.environment = {jobMark,
                       std::string(flushBoundVariable) + "=" + std::to_string(flushMilliseconds)};
    run.timeoutSeconds = 60.0;
    run.onOutput = [&](const std::string& out, RunControl&) {
        if (held || out.find(std::string(startLine) + "\n") == std::string::npos) return;
        const std::vector<pid_t> late = rankProcesses(ARCHIPEL_PROGRAM, jobMark, lateRank);
        if (late.size() != 1) return;
        held = true;
        kill(late[0], SIGSTOP);
        holder = std::thread([pid = late[0]] {
            std::this_thread::sleep_for(std::chrono::duration<double>(heldSeconds));
            kill(pid, SIGCONT);
        });
    };
    const CommandResult job = runCommand(command, run);
    if (holder.joinable()) holder.join();

    ASSERT_TRUE(held) << "rank " << lateRank << " not found running\n" << job.out << job.err;
    ASSERT_FALSE(job.timedOut) << job.out << job.err;
    EXPECT_EQ(job.exitCode, 0) << job.err;
    EXPECT_THAT(job.err, Not(HasSubstr("still incomplete"))) << job.err;

    const nlohmann::json record = nlohmann::json::parse(readFile(results), nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << readFile(results);
    ASSERT_EQ(record.at("islands").size(), std::size_t{processes - 1});
    const std::map<int, int> rows = historyRowsByIsland(readFile(history));
    for (const auto& island : record.at("islands")) {
        const int rank = island.at("rank").get<int>();
        SCOPED_TRACE("island " + std::to_string(rank));
        EXPECT_EQ(island.at("stopped_by"), "time limit");
        const int generations = island.at("generations_run").get<int>();
        EXPECT_EQ(rows.count(rank) ? rows.at(rank) : 0, generations);
    }
}

INSTANTIATE_TEST_SUITE_P(Schedules, LateIsland,
                         testing::Values(Case{"asynchronous schedule", {}},
                                         Case{"synchronous schedule",
                                              {"--migration-schedule", "synchronous"}}),
                         NameOfCase());

}  // namespace
