#include "tests/support/run_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

// The files a child starts with as its standard input, output and error; an
// input of -1 leaves it closed. The parent's descriptors are all opened
// close-on-exec, so the child keeps only these.
struct ChildStreams {
    int in = -1;
    int out = 1;
    int err = 2;
};

// Starts argv, with environment entries added to ours, in a process group of
// its own.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            ChildStreams streams) {
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        if (streams.in < 0) {
            close(0);
        } else {
            dup2(streams.in, 0);
        }
        dup2(streams.out, 1);
        dup2(streams.err, 2);
        for (const auto& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    if (child > 0) setpgid(child, child);
    return child;
}

using Clock = std::chrono::steady_clock;

Clock::duration secondsToDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads both pipes until both are closed or the deadline passes, calls the
// output hook after each piece of standard output, and closes the silent
// pipe's write end when the hook asks for it. Returns false at the deadline.
bool drainUntil(int outRead, int errRead, int& silentWrite, const RunOptions& options,
                CommandResult& result, Clock::time_point started, Clock::time_point deadline) {
    pollfd fds[2] = {{outRead, POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    bool closeScheduled = false;
    Clock::time_point closeAt{};
    while (open > 0) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        if (closeScheduled && now >= closeAt) {
            close(silentWrite);
            silentWrite = -1;
            closeScheduled = false;
            result.stdinClosedSeconds = secondsSince(started);
        }
        const auto wake = closeScheduled ? std::min(deadline, closeAt) : deadline;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now) +
                          std::chrono::milliseconds(1);
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n <= 0) {
                fds[k].fd = -1;
                --open;
                continue;
            }
            sinks[k]->append(buffer, static_cast<std::size_t>(n));
            if (k == 0 && options.onOutput) {
                RunControl control;
                options.onOutput(result.out, control);
                if (control.closeStdinAfterSeconds >= 0.0 && silentWrite >= 0 && !closeScheduled) {
                    closeScheduled = true;
                    closeAt = Clock::now() + secondsToDuration(control.closeStdinAfterSeconds);
                }
            }
        }
    }
    return true;
}

bool environmentHolds(pid_t pid, const std::string& entry) {
    const auto entries = environmentOf(pid);
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// Waits up to the grace for the processes that carry mark to end, then
// kills those still there and returns them.
std::vector<pid_t> killLeftBehind(const std::string& mark, double graceSeconds) {
    const auto graceEnd = Clock::now() + secondsToDuration(graceSeconds);
    std::vector<pid_t> left = processesWithEnvironment(mark);
    while (!left.empty() && Clock::now() < graceEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = processesWithEnvironment(mark);
    }
    for (pid_t pid : left) kill(pid, SIGKILL);
    return left;
}

std::string newRunMark() {
    static std::atomic<int> runs{0};
    return "RUN_COMMAND_MARK=" + std::to_string(getpid()) + "." + std::to_string(++runs);
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// Under the sanitizers every process runs several times slower, and the
// whole suite's jobs compile their kernels side by side into cold driver
// caches: a timeout is a guard against a hang, so it grows there. The tests'
// own bounds on how long something may take stay as they are.
#ifdef ARCHIPEL_SANITIZED
constexpr double timeoutScale = 4.0;
#else
constexpr double timeoutScale = 1.0;
#endif

CommandResult runCommand(const std::vector<std::string>& argv, const RunOptions& options) {
    int outPipe[2], errPipe[2], silentPipe[2] = {-1, -1};
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) std::abort();
    if (options.stdinMode == StdinMode::SilentPipe && pipe2(silentPipe, O_CLOEXEC) != 0) {
        std::abort();
    }
    const int devNull =
        options.stdinMode == StdinMode::Empty ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    const std::string mark = newRunMark();
    std::vector<std::string> environment = options.environment;
    environment.push_back(mark);

    const auto started = Clock::now();
    const int in = options.stdinMode == StdinMode::Empty        ? devNull
                   : options.stdinMode == StdinMode::SilentPipe ? silentPipe[0]
                                                                : -1;
    const pid_t child = spawn(argv, environment, {in, outPipe[1], errPipe[1]});
    if (child < 0) std::abort();
    close(outPipe[1]);
    close(errPipe[1]);
    if (silentPipe[0] >= 0) close(silentPipe[0]);
    if (devNull >= 0) close(devNull);

    CommandResult result;
    const auto deadline = started + secondsToDuration(options.timeoutSeconds * timeoutScale);
    if (!drainUntil(outPipe[0], errPipe[0], silentPipe[1], options, result, started, deadline)) {
        result.timedOut = true;
        kill(-child, SIGKILL);
        killLeftBehind(mark, 0.0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.seconds = secondsSince(started);
    result.exitCode = exitCodeOf(status);
    // Whatever the launcher left in its process group goes with it, and so
    // does every other process of the command.
    kill(-child, SIGKILL);
    result.leftBehind = killLeftBehind(mark, result.timedOut ? 0.0 : leftBehindGraceSeconds);
    close(outPipe[0]);
    close(errPipe[0]);
    if (silentPipe[1] >= 0) close(silentPipe[1]);
    return result;
}

std::vector<pid_t> processesWithEnvironment(const std::string& entry) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(),
                                         [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != getpid() && environmentHolds(pid, entry)) found.push_back(pid);
    }
    return found;
}

std::vector<std::string> environmentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::vector<std::string> entries;
    for (std::string entry; std::getline(in, entry, '\0');) entries.push_back(entry);
    return entries;
}

std::string makeEmptyFolder(const std::string& name) {
    std::string pattern = testing::TempDir() + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

BackgroundCommand startInBackground(const std::vector<std::string>& argv,
                                    const std::string& folder) {
    // A key pressed after the command has gone must not end this process.
    signal(SIGPIPE, SIG_IGN);
    BackgroundCommand command;
    command.outFile = folder + "/launcher.out";
    command.errFile = folder + "/launcher.err";
    int key[2];
    if (pipe2(key, O_CLOEXEC) != 0) std::abort();
    const int out = open(command.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(command.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    command.started = Clock::now();
    command.pid = spawn(argv, {}, {key[0], out, err});
    close(key[0]);
    close(out);
    close(err);
    command.keyPipe = key[1];
    return command;
}

void pressKey(BackgroundCommand& command) {
    if (command.keyPipe < 0) return;
    (void)!write(command.keyPipe, "\n", 1);
}

bool hasEnded(BackgroundCommand& command) {
    if (command.exitStatus) return true;
    if (command.pid < 0) return false;
    int status = 0;
    if (waitpid(command.pid, &status, WNOHANG) != command.pid) return false;
    command.exitStatus = exitCodeOf(status);
    command.pid = -1;
    if (command.keyPipe >= 0) close(command.keyPipe);
    command.keyPipe = -1;
    return true;
}

std::optional<int> waitForEnd(BackgroundCommand& command, double seconds) {
    waitUntil([&] { return hasEnded(command); }, seconds);
    return command.exitStatus;
}

void killInBackground(BackgroundCommand& command) {
    if (command.pid > 0) {
        kill(-command.pid, SIGKILL);
        int ignored = 0;
        waitpid(command.pid, &ignored, 0);
        command.pid = -1;
    }
    if (command.keyPipe >= 0) close(command.keyPipe);
    command.keyPipe = -1;
}
