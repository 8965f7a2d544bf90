#include "tests/support/run_command.h"

#include <fcntl.h>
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
#include <sstream>
#include <thread>

extern char** environ;

namespace {

void redirectStdin(StdinMode mode, int silentPipeReadEnd) {
    switch (mode) {
        case StdinMode::Closed:
            close(0);
            break;
        case StdinMode::Empty: {
            const int fd = open("/dev/null", O_RDONLY);
            dup2(fd, 0);
            close(fd);
            break;
        }
        case StdinMode::SilentPipe:
            dup2(silentPipeReadEnd, 0);
            close(silentPipeReadEnd);
            break;
    }
}

[[noreturn]] void execChild(const std::vector<std::string>& argv, const RunOptions& options,
                            int outWrite, int errWrite, int silentPipeReadEnd) {
    setpgid(0, 0);
    redirectStdin(options.stdinMode, silentPipeReadEnd);
    dup2(outWrite, 1);
    dup2(errWrite, 2);
    for (const auto& entry : options.environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "runCommand: cannot start %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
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
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string item; std::getline(in, item, '\0');) {
        if (item == entry) return true;
    }
    return false;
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

CommandResult runCommand(const std::vector<std::string>& argv, const RunOptions& options) {
    int outPipe[2], errPipe[2], silentPipe[2] = {-1, -1};
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
    if (options.stdinMode == StdinMode::SilentPipe && pipe(silentPipe) != 0) std::abort();
    const std::string mark = newRunMark();
    RunOptions childOptions = options;
    childOptions.environment.push_back(mark);

    const auto started = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        if (silentPipe[1] >= 0) close(silentPipe[1]);
        execChild(argv, childOptions, outPipe[1], errPipe[1], silentPipe[0]);
    }
    setpgid(child, child);
    close(outPipe[1]);
    close(errPipe[1]);
    if (silentPipe[0] >= 0) close(silentPipe[0]);

    CommandResult result;
    const auto deadline = started + secondsToDuration(options.timeoutSeconds);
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

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

std::vector<std::string> mpiCommand(int processes, const std::string& program) {
    // Through the project's launch script, as the README runs the programs,
    // with this build's MPI launcher.
    return {"/usr/bin/env",       "MPIEXEC=" MPIEXEC_EXECUTABLE, LAUNCH_SCRIPT,
            MPIEXEC_NUMPROC_FLAG, std::to_string(processes),     program};
}

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True when name is "rank." and rank's number, with or without leading zeros.
bool namesRank(const std::string& name, int rank) {
    const std::string prefix = "rank.";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string number = name.substr(prefix.size());
    if (!std::all_of(number.begin(), number.end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    return std::stoi(number) == rank;
}

// Open MPI writes <folder>/<job>/rank.<r>/stdout, with r padded with zeros to
// the width of the largest rank (rank.05 in a job of 16); MPICH writes
// <folder>/rank.<r>.
std::filesystem::path rankOutputFile(const std::filesystem::path& folder, int rank) {
    const std::string name = "rank." + std::to_string(rank);
    if (std::filesystem::exists(folder / name)) return folder / name;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename() == "stdout" &&
            namesRank(entry.path().parent_path().filename().string(), rank)) {
            return entry.path();
        }
    }
    return {};
}

}  // namespace

RankedRun runRanked(int processes, const std::string& program, const RunOptions& options) {
    char pattern[] = "/tmp/ranked-run-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    std::vector<std::string> command = mpiCommand(processes, program);
    const std::vector<std::string> perRankFlags =
        MPIEXEC_IS_HYDRA
            ? std::vector<std::string>{"-outfile-pattern", (folder / "rank.%r").string()}
            : std::vector<std::string>{"--output-filename", folder.string()};
    command.insert(command.end() - 1, perRankFlags.begin(), perRankFlags.end());

    RankedRun ranked;
    ranked.run = runCommand(command, options);
    for (int rank = 0; rank < processes; ++rank) {
        const auto file = rankOutputFile(folder, rank);
        ranked.lines.push_back(file.empty() ? std::vector<std::string>{}
                                            : splitLines(readFile(file)));
    }
    std::filesystem::remove_all(folder);
    return ranked;
}
