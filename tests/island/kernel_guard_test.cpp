// The guards of a user's fitness: the watchdog that ends a hung island and
// the note on a crash (in child processes, where the process must end).
#include "archipel/island/kernel_guard.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

namespace {

void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class KernelGuard : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

struct HungCase {
    const char* name;
    KernelDeadlines deadlines;
    const char* message;  // what the line names as the limit
};

TEST_F(KernelGuard, AGenerationThatDoesNotReturnEndsTheIsland) {
    const HungCase cases[] = {
        {"kernel timeout", {std::nullopt, 0.3, 10.0}, "within --kernel-timeout 0.3 s"},
        {"time limit", {0.2, std::nullopt, 0.3}, "within the time limit of 0.2 s plus 0.3 s"},
        {"both",
         {5.0, 0.3, 10.0},
         "within the time limit of 5 s plus 10 s or --kernel-timeout 0.3 s"},
    };
    for (const HungCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                GenerationWatchdog watchdog("hangs.cl", 4, c.deadlines);
                watchdog.generationStarts();
                sleepSeconds(30.0);
            },
            testing::ExitedWithCode(hungKernelExitStatus),
            std::string("archipel rank 4: the fitness kernel of hangs.cl did not return ") +
                c.message);
    }
}

TEST_F(KernelGuard, GenerationsThatReturnInTimeKeepTheIslandRunning) {
    // Each generation is well within the timeout, the run as a whole longer
    // than it; the watchdog ends with its owner.
    GenerationWatchdog watchdog("quick.cl", 1, {std::nullopt, 0.4, 10.0});
    for (int generation = 0; generation < 8; ++generation) {
        watchdog.generationStarts();
        sleepSeconds(0.1);
    }
    SUCCEED();
}

// Past the time limit and its grace, a generation may still run three times
// the island's longest one: a slow objective's last generation ends and
// keeps its records; one that runs longer still is hung.
TEST_F(KernelGuard, TheTimeLimitsGraceFollowsTheLongestGeneration) {
    const KernelDeadlines deadlines{1.0, std::nullopt, 1.0};
    {
        GenerationWatchdog watchdog("slow.py", 1, deadlines);
        watchdog.generationStarts();
        sleepSeconds(1.0);  // within 1 s + 1 s
        watchdog.generationStarts();
        sleepSeconds(2.0);  // past 1 s + 1 s, within 3 x 1 s
    }
    EXPECT_EXIT(
        {
            GenerationWatchdog watchdog("slow.py", 1, deadlines);
            watchdog.generationStarts();
            sleepSeconds(1.0);
            watchdog.generationStarts();
            sleepSeconds(30.0);
        },
        testing::ExitedWithCode(hungKernelExitStatus),
        "archipel rank 1: the objective call of slow.py did not return within the time limit "
        "of 1 s plus 1 s and 3 times its longest generation \\(1.0 s\\)");
}

TEST_F(KernelGuard, ACrashNamesTheFitnessFileBeforeTheProcessDies) {
    EXPECT_EXIT(
        {
            noteDriverCrashes("reads_everywhere.cl", 2);
            raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV),
        "archipel rank 2: the process crashed while the OpenCL driver ran the fitness kernel of "
        "reads_everywhere.cl; the likely cause is an access outside a buffer");
}

}  // namespace
