// The temporary record files that a second stop signal removes: in a child
// process of its own, since that signal then ends the process. The first only
// asks for a graceful stop, which leaves the files to the writes under way.
#include "archipel/results/temporary_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/stop_signal.h"
#include "tests/results/record_files.h"

namespace {

namespace fs = std::filesystem;

struct Interrupted {
    int status = 0;
    std::vector<std::string> left;  // names left in the folder
};

// In a child: ignores the signal first when asked, installs the handler,
// makes a registered file and an unregistered one (forgotten after it is
// made), then raises the signal, and once the first is seen (or ignored) a
// second time.
Interrupted interruptChild(const TempFolder& folder, int signalNumber, bool ignoredBefore) {
    const pid_t child = fork();
    if (child == 0) {
        if (ignoredBefore) std::signal(signalNumber, SIG_IGN);
        removeTemporaryFilesOnInterrupt();
        std::string registered = folder.file(".results.json.XXXXXX");
        std::string forgotten = folder.file(".history.csv.XXXXXX");
        if (makeRegisteredTemporaryFile(registered.data()) < 0) _exit(10);
        if (makeRegisteredTemporaryFile(forgotten.data()) < 0) _exit(11);
        forgetTemporaryFile(forgotten.c_str());
        raise(signalNumber);
        if (!ignoredBefore && !stopSignalled()) _exit(12);
        if (fs::directory_iterator(folder.path) == fs::directory_iterator()) _exit(13);
        raise(signalNumber);
        _exit(0);
    }
    Interrupted outcome;
    waitpid(child, &outcome.status, 0);
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        outcome.left.push_back(entry.path().filename().string());
    }
    return outcome;
}

TEST(TemporaryFiles, ASecondInterruptRemovesTheRegisteredFilesAndThenEndsTheProcess) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGUSR1}) {
        SCOPED_TRACE(signalNumber);
        TempFolder folder;
        const Interrupted outcome = interruptChild(folder, signalNumber, false);
        ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.status;
        EXPECT_EQ(WTERMSIG(outcome.status), signalNumber);
        ASSERT_EQ(outcome.left.size(), 1u);
        EXPECT_EQ(outcome.left[0].rfind(".history.csv.", 0), 0u) << outcome.left[0];
    }
}

// A job started where the interrupt is ignored (in the background of a
// script) goes on, its files with it.
TEST(TemporaryFiles, AnIgnoredSignalStaysIgnored) {
    TempFolder folder;
    const Interrupted outcome = interruptChild(folder, SIGINT, true);
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.status;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
    EXPECT_EQ(outcome.left.size(), 2u);
}

}  // namespace
