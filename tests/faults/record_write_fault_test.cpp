// The record files under faults of the filesystem: a graceful stop whose
// checkpoint cannot be written does not end as a stop that saved (the
// status a batch script resubmits on), and the temporary files that a
// process killed mid-write leaves beside a record file are removed by the
// next job that writes it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/stop_signal.h"
#include "tests/support/job_launch.h"

namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

constexpr int processes = 3;

bool everyIslandStarted(const std::string& out) {
    std::size_t starts = 0;
    const std::string line = std::string(startLine) + "\n";
    for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
        ++starts;
    }
    return starts >= std::size_t{processes - 1};
}

std::vector<std::string> jobCommand(const std::vector<std::string>& options) {
    std::vector<std::string> command = mpiCommand(processes, ARCHIPEL_PROGRAM);
    for (const char* argument : {"--engine", "host", "--dimension", "4", "--population", "16"}) {
        command.push_back(argument);
    }
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

// A job stopped by SIGTERM to each of its processes, as a batch system stops
// one, after whatever faultBeforeStop does once every island has started.
CommandResult runStopped(const std::vector<std::string>& options,
                         const std::function<void()>& faultBeforeStop) {
    static int jobNumber = 0;
    const std::string jobMark =
        "RECORD_FAULT_JOB=" + std::to_string(getpid()) + "." + std::to_string(++jobNumber);
    std::atomic<bool> started{false};
    std::thread signaller;
    RunOptions run;
    run.environment = {jobMark};
    run.timeoutSeconds = 60.0;
    run.onOutput = [&](const std::string& out, RunControl&) {
        if (started || !everyIslandStarted(out)) return;
        started = true;
        signaller = std::thread([&faultBeforeStop, jobMark] {
            faultBeforeStop();
            for (int rank = 0; rank < processes; ++rank) {
                for (const pid_t pid : rankProcesses(ARCHIPEL_PROGRAM, jobMark, rank)) {
                    kill(pid, SIGTERM);
                }
            }
        });
    };
    const CommandResult result = runCommand(jobCommand(options), run);
    if (signaller.joinable()) signaller.join();
    return result;
}

TEST(RecordWriteFault, AStopWhoseCheckpointFailsEndsWithAStatusOfItsOwn) {
    const std::string folder = makeEmptyFolder("unsaved_stop");
    ASSERT_NE(folder, "");
    const fs::path checkpointFolder = fs::path(folder) / "checkpoints";
    fs::create_directory(checkpointFolder);
    const std::string results = folder + "/results.json";
    const CommandResult run =
        runStopped({"--generations", "100000000", "--checkpoint",
                    (checkpointFolder / "run.ckpt").string(), "--results", results},
                   [&] { fs::remove_all(checkpointFolder); });

    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_NE(run.exitCode, 0) << run.err;
    EXPECT_NE(run.exitCode, stoppedBySignalStatus) << run.err;
    if (launcherName() == "Open MPI") {
        EXPECT_EQ(run.exitCode, stoppedUnsavedStatus) << run.err;
    }
    EXPECT_THAT(run.err, HasSubstr("archipel: the job stopped on a signal but its checkpoint could "
                                   "not be written: it cannot be resumed from this stop (exit "
                                   "status 5)\n"));
    // The results of what was done are there all the same.
    EXPECT_THAT(readFile(results), HasSubstr("\"stopped_by\": \"signal\""));
}

TEST(RecordWriteFault, TemporaryFilesLeftBesideARecordFileAreRemovedAtTheNextStart) {
    const std::string folder = makeEmptyFolder("left_temporaries");
    ASSERT_NE(folder, "");
    struct Left {
        std::string name;
        bool removed;
    };
    const Left files[] = {
        {".run.ckpt.Ab3xZ9", true},
        {".results.json.q1W2e3", true},
        {".history.csv.000000", true},
        {".run.ckpt.toolong7", false},  // not of the writer's form
        {".run.ckpt.ab-cd1", false},
        {".other.ckpt.Ab3xZ9", false},  // beside a file this job does not write
    };
    for (const Left& file : files) std::ofstream(folder + "/" + file.name) << "half a record";
    const CommandResult run = runCommand(
        jobCommand({"--generations", "5", "--checkpoint", folder + "/run.ckpt", "--results",
                    folder + "/results.json", "--history", folder + "/history.csv"}));

    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const Left& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(fs::exists(folder + "/" + file.name), !file.removed);
        if (file.removed) {
            EXPECT_THAT(run.err, HasSubstr("archipel: removed '" + folder + "/" + file.name +
                                           "', left by an interrupted write of '"));
        }
    }
}

}  // namespace
