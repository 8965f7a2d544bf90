#include "tests/support/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <cstring>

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

// Reads both pipes until both are closed or the deadline passes.
bool drainUntil(int outRead, int errRead, std::string& out, std::string& err,
                std::chrono::steady_clock::time_point deadline) {
    pollfd fds[2] = {{outRead, POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else {
                fds[k].fd = -1;
                --open;
            }
        }
    }
    return true;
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

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        if (silentPipe[1] >= 0) close(silentPipe[1]);
        execChild(argv, options, outPipe[1], errPipe[1], silentPipe[0]);
    }
    setpgid(child, child);
    close(outPipe[1]);
    close(errPipe[1]);
    if (silentPipe[0] >= 0) close(silentPipe[0]);

    CommandResult result;
    const auto deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(options.timeoutSeconds));
    if (!drainUntil(outPipe[0], errPipe[0], result.out, result.err, deadline)) {
        result.timedOut = true;
        kill(-child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Whatever the launcher left in its process group goes with it.
    kill(-child, SIGKILL);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.exitCode = exitCodeOf(status);
    close(outPipe[0]);
    close(errPipe[0]);
    if (silentPipe[1] >= 0) close(silentPipe[1]);
    return result;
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
    return {"/usr/bin/env", "MPIEXEC=" MPIEXEC_EXECUTABLE, LAUNCH_SCRIPT, MPIEXEC_NUMPROC_FLAG,
            std::to_string(processes), program};
}

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Open MPI writes <folder>/<job>/rank.<r>/stdout, MPICH <folder>/rank.<r>.
std::filesystem::path rankOutputFile(const std::filesystem::path& folder, int rank) {
    const std::string name = "rank." + std::to_string(rank);
    if (std::filesystem::exists(folder / name)) return folder / name;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename() == "stdout" && entry.path().parent_path().filename() == name) {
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
        MPIEXEC_IS_HYDRA ? std::vector<std::string>{"-outfile-pattern", (folder / "rank.%r").string()}
                         : std::vector<std::string>{"--output-filename", folder.string()};
    command.insert(command.end() - 1, perRankFlags.begin(), perRankFlags.end());

    RankedRun ranked;
    ranked.run = runCommand(command, options);
    for (int rank = 0; rank < processes; ++rank) {
        const auto file = rankOutputFile(folder, rank);
        ranked.lines.push_back(file.empty() ? std::vector<std::string>{} : splitLines(readFile(file)));
    }
    std::filesystem::remove_all(folder);
    return ranked;
}
