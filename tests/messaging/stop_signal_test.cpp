// The stop signals in a process of their own: the first only notes the stop,
// a second (another of them, so that it is not the first arriving again)
// ends the process by its own action, unless the process has entered its
// shutdown, where no signal changes anything.
#include "common/stop_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/test_names.h"

namespace {

struct Case {
    const char* name;
    int first;
    int second;
    bool shutdownBeforeSecond;
};

// The child's status after two signals: it exits 0 when it outlives both,
// 10 when the first did not note a stop.
int statusAfterTwoSignals(const Case& c) {
    const pid_t child = fork();
    if (child == 0) {
        installStopSignals();
        raise(c.first);
        if (!stopSignalled() || stopSignalNumber() != c.first) _exit(10);
        if (c.shutdownBeforeSecond) enterShutdown();
        raise(c.second);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

class StopSignals : public testing::TestWithParam<Case> {};

TEST_P(StopSignals, ASecondSignalEndsTheProcessOnlyBeforeItsShutdown) {
    const Case& c = GetParam();
    const int status = statusAfterTwoSignals(c);
    if (c.shutdownBeforeSecond) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignals,
    testing::Values(Case{"SIGTERM then SIGINT while running", SIGTERM, SIGINT, false},
                    Case{"SIGINT then SIGUSR1 while running", SIGINT, SIGUSR1, false},
                    Case{"SIGTERM then SIGINT in shutdown", SIGTERM, SIGINT, true},
                    Case{"SIGUSR1 then SIGTERM in shutdown", SIGUSR1, SIGTERM, true}),
    NameOfCase());

}  // namespace
