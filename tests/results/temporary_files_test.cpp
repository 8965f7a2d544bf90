// The temporary record files that a second stop signal removes: in a child
// process of its own, since that signal then ends the process. The first only
// asks for a graceful stop, which leaves the files to the writes under way,
// and so does the same signal again at once (one request arriving two ways).
#include "archipel/results/temporary_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/stop_signal.h"
#include "tests/results/record_files.h"

namespace {

namespace fs = std::filesystem;

struct Interrupted {
    int status = 0;
    std::vector<std::string> left;  // names left in the folder
};

struct Signals {
    int first;
    int second;
    int pauseMilliseconds = 0;  // between the two
};

// In a child: ignores the first signal first when asked, installs the
// handler, makes a registered file and an unregistered one (forgotten after
// it is made), then raises the first signal, and once it is seen (or
// ignored) and the pause is over, the second. A child that outlives both
// exits with 0.
Interrupted interruptChild(const TempFolder& folder, const Signals& signals, bool ignoredBefore) {
    const pid_t child = fork();
    if (child == 0) {
        if (ignoredBefore) std::signal(signals.first, SIG_IGN);
        removeTemporaryFilesOnInterrupt();
        std::string registered = folder.file(".results.json.XXXXXX");
        std::string forgotten = folder.file(".history.csv.XXXXXX");
        if (makeRegisteredTemporaryFile(registered.data()) < 0) _exit(10);
        if (makeRegisteredTemporaryFile(forgotten.data()) < 0) _exit(11);
        forgetTemporaryFile(forgotten.c_str());
        raise(signals.first);
        if (!ignoredBefore && !stopSignalled()) _exit(12);
        if (fs::directory_iterator(folder.path) == fs::directory_iterator()) _exit(13);
        std::this_thread::sleep_for(std::chrono::milliseconds(signals.pauseMilliseconds));
        raise(signals.second);
        _exit(0);
    }
    Interrupted outcome;
    waitpid(child, &outcome.status, 0);
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        outcome.left.push_back(entry.path().filename().string());
    }
    return outcome;
}

void expectEndedWithTheRegisteredFileRemoved(const Interrupted& outcome, int signalNumber) {
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.status;
    EXPECT_EQ(WTERMSIG(outcome.status), signalNumber);
    ASSERT_EQ(outcome.left.size(), 1u);
    EXPECT_EQ(outcome.left[0].rfind(".history.csv.", 0), 0u) << outcome.left[0];
}

TEST(TemporaryFiles, AnotherInterruptRemovesTheRegisteredFilesAndThenEndsTheProcess) {
    const std::vector<Signals> cases = {{SIGINT, SIGTERM}, {SIGTERM, SIGUSR1}, {SIGUSR1, SIGINT}};
    for (const Signals& signals : cases) {
        SCOPED_TRACE(std::to_string(signals.first) + " then " + std::to_string(signals.second));
        TempFolder folder;
        expectEndedWithTheRegisteredFileRemoved(interruptChild(folder, signals, false),
                                                signals.second);
    }
}

// A launcher that passes on a signal sent to it and to its process group
// delivers one request twice within moments: the process goes on stopping
// gracefully. The same signal a while later is a second request.
TEST(TemporaryFiles, TheSameInterruptAgainAtOnceIsTheFirstRequest) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGUSR1}) {
        SCOPED_TRACE(signalNumber);
        TempFolder folder;
        const Interrupted outcome = interruptChild(folder, {signalNumber, signalNumber}, false);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.status;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
        EXPECT_EQ(outcome.left.size(), 2u);
    }
}

TEST(TemporaryFiles, TheSameInterruptASecondLaterEndsTheProcess) {
    TempFolder folder;
    const Interrupted outcome = interruptChild(folder, {SIGTERM, SIGTERM, 1100}, false);
    expectEndedWithTheRegisteredFileRemoved(outcome, SIGTERM);
}

// A job started where the interrupt is ignored (in the background of a
// script) goes on, its files with it.
TEST(TemporaryFiles, AnIgnoredSignalStaysIgnored) {
    TempFolder folder;
    const Interrupted outcome = interruptChild(folder, {SIGINT, SIGINT}, true);
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.status;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
    EXPECT_EQ(outcome.left.size(), 2u);
}

}  // namespace
