// A large job on a small machine: 16 processes held to two cores, as on a
// 2-core machine, far more processes than cores. It must complete with one
// final value per island, and end: the job is repeated, since under MPICH
// such a job once sat in MPI_Finalize for minutes after every process had
// sent its results (the MPI library's wait, between processes progressing
// UCX and processes in the launcher's barrier; the programs' own pauses in
// finalize_pause.cpp are Open MPI's, and neither MPICH nor UCX sleeps through
// usleep). Each repetition is bounded well below such a hang.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

constexpr int processes = 16;
constexpr int repetitions = 3;
// A run takes about 7 s on two cores here (4x the bound under the
// sanitizers, run_command.h).
constexpr double boundSeconds = 120.0;

// Holds this process, and so every process it starts from now on, to the
// first two of the cores it may use. Returns how many it holds to.
int holdToTwoCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    cpu_set_t two;
    CPU_ZERO(&two);
    int held = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && held < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++held;
        }
    }
    return sched_setaffinity(0, sizeof two, &two) == 0 ? held : 0;
}

class LargeJob : public testing::TestWithParam<int> {};

TEST_P(LargeJob, SixteenProcessesOnTwoCoresGiveOneFinalValuePerIslandAndEnd) {
    ASSERT_GT(holdToTwoCores(), 0);
    RunOptions options;
    options.timeoutSeconds = boundSeconds;
    const auto ranked = runRanked(processes, ARCHIPEL_PROGRAM, options);
    const auto& run = ranked.run;
    RecordProperty("seconds", std::to_string(run.seconds));
    ASSERT_FALSE(run.timedOut) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;

    {
        SCOPED_TRACE("server\n" + run.err);
        expectServerOutput(ranked.lines[0], processes);
    }
    for (int rank = 1; rank < processes; ++rank) {
        SCOPED_TRACE("island " + std::to_string(rank));
        const Lines text = withoutEmptyLines(ranked.lines[static_cast<std::size_t>(rank)]);
        ASSERT_EQ(text.size(), 5u);
        EXPECT_EQ(text[0], identificationLine(processes, rank));
        EXPECT_EQ(text[3], startLine);
        EXPECT_TRUE(isRunTimeLine(text[4])) << text[4];
    }
    EXPECT_TRUE(run.leftBehind.empty()) << run.leftBehind.size() << " processes left behind";
}

INSTANTIATE_TEST_SUITE_P(Repeated, LargeJob, testing::Range(1, repetitions + 1));

}  // namespace
