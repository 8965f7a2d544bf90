/*
 * Builds the command lines that start programs under this build's MPI launcher, runs them, and
 * sorts out which rank wrote what. A ranked run adds flags that send each rank's output to a
 * temporary folder, runs the command, reads the files back by rank and then removes the folder.
 * Differences between MPICH and Open MPI are settled by build-time macros and by looking for both
 * layouts of output files. Other helpers find a rank's live process through /proc and check the
 * server's lines.
 */
#include "tests/support/job_launch.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "common/driver_settings.h"

namespace {

// Splits at white space and knows no quotes, so one flag cannot contain a space.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> found;
    for (std::string word; in >> word;) found.push_back(word);
    return found;
}

// True when name is "rank." and rank's number, with or without leading zeros.
bool namesRank(const std::string& name, int rank) {
    const std::string prefix = "rank.";
    // A bare "rank." must be turned away here: its empty number would pass the digit test and make
    // std::stoi throw.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string number = name.substr(prefix.size());
    // At most 9 digits keep std::stoi within an int. The unsigned char matters because isdigit is
    // undefined for negative values.
    if (number.size() > 9 || !std::all_of(number.begin(), number.end(),
                                          [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    return std::stoi(number) == rank;
}

// MPICH writes <folder>/rank.<r>; Open MPI writes <folder>/<job>/rank.<r>/stdout,
// with r padded with zeros to the width of the largest rank (rank.05 in a job
// of 16).
std::filesystem::path rankOutputFile(const std::filesystem::path& folder, int rank) {
    // With an error code, a folder that is missing or cannot be opened yields an empty walk
    // instead of an exception.
    std::error_code error;
    const auto flat = folder / ("rank." + std::to_string(rank));
    if (std::filesystem::is_regular_file(flat, error)) return flat;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.path().filename() == "stdout" &&
            namesRank(entry.path().parent_path().filename().string(), rank)) {
            return entry.path();
        }
    }
    // An empty path stands for "no file", which rankOutputLines turns into no lines.
    return {};
}

}  // namespace

std::string launcherName() {
    return MPIEXEC_IS_HYDRA ? "MPICH" : "Open MPI";
}

// The program must stay the last element: runRanked inserts launcher flags just before it, and
// callers append its arguments after it.
std::vector<std::string> mpiCommand(int processes, const std::string& program) {
    // Through the project's launch script, as the README runs the programs,
    // with this build's MPI launcher.
    return {"/usr/bin/env",       "MPIEXEC=" MPIEXEC_EXECUTABLE, LAUNCH_SCRIPT,
            MPIEXEC_NUMPROC_FLAG, std::to_string(processes),     program};
}

std::vector<std::string> workingFolderFlags(const std::string& folder) {
    return {"-wdir", folder};
}

// A ":" on mpiexec's command line starts another program of the same job, whose ranks follow on: 1
// process and then 2 more here make ranks 1 and 2. The folder's flags belong to this part alone,
// so they stand after its ":" and before its program.
void appendMpmdProgram(std::vector<std::string>& command, int processes,
                       const std::vector<std::string>& programAndArguments,
                       const std::string& folder) {
    command.insert(command.end(), {":", MPIEXEC_NUMPROC_FLAG, std::to_string(processes)});
    if (!folder.empty()) {
        const auto flags = workingFolderFlags(folder);
        command.insert(command.end(), flags.begin(), flags.end());
    }
    command.insert(command.end(), programAndArguments.begin(), programAndArguments.end());
}

std::vector<std::string> plainMpiCommand(int processes, const std::string& program) {
    // Every setting the programs may make, as they would make it in an
    // environment that has none of them.
    const auto settings = missingDriverSettings(
        [](const char* name) -> const char* {
            // Each variable but HOME is reported as unset, whatever the real environment holds, so
            // the list does not depend on who runs the tests.
            return std::string_view(name) == "HOME" ? "/home" : nullptr;
        },
        0);
    std::vector<std::string> command = {"/usr/bin/env"};
    // env -u removes the variable for the launcher and what it starts; just the names are used,
    // not the values.
    for (const DriverSetting& setting : settings)
        command.insert(command.end(), {"-u", setting.name});
    command.insert(command.end(),
                   {MPIEXEC_EXECUTABLE, MPIEXEC_NUMPROC_FLAG, std::to_string(processes), program});
    return command;
}

std::vector<std::string> perRankOutputFlags(const std::string& folder) {
    const std::string placeholder = "@FOLDER@";
    std::vector<std::string> flags = words(MPI_PER_RANK_OUTPUT_FLAGS);
    for (auto& flag : flags) {
        const std::size_t at = flag.find(placeholder);
        // Replaced after the split, so a folder with spaces stays within one argument.
        if (at != std::string::npos) flag.replace(at, placeholder.size(), folder);
    }
    return flags;
}

Lines rankOutputLines(const std::string& folder, int rank) {
    const auto file = rankOutputFile(folder, rank);
    return file.empty() ? Lines{} : splitLines(readFile(file));
}

RankedRun runRanked(int processes, const std::string& program, const RunOptions& options,
                    const std::vector<std::string>& programArguments) {
    char pattern[] = "/tmp/ranked-run-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::vector<std::string> command = mpiCommand(processes, program);
    const auto flags = perRankOutputFlags(folder);
    // The launcher's flags go before the program, which is still the last element here. This has
    // to come before the arguments are appended, or the flags would land among them.
    command.insert(command.end() - 1, flags.begin(), flags.end());
    command.insert(command.end(), programArguments.begin(), programArguments.end());

    RankedRun ranked;
    ranked.run = runCommand(command, options);
    // Each rank gets an entry, empty if it wrote nothing, so lines[rank] is valid for all ranks of
    // the job.
    for (int rank = 0; rank < processes; ++rank) {
        ranked.lines.push_back(rankOutputLines(folder, rank));
    }
    std::filesystem::remove_all(folder);
    return ranked;
}

// The launcher's own processes can carry the job's mark as well, so a process must also run the
// wanted program and have the rank in its environment.
std::vector<pid_t> rankProcesses(const std::string& program, const std::string& jobMark, int rank) {
    std::error_code error;
    const auto wanted = std::filesystem::canonical(program, error);
    const auto rankVariables = words(MPI_RANK_VARIABLES);
    std::vector<pid_t> found;
    for (pid_t pid : processesWithEnvironment(jobMark)) {
        const auto exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        // A process may end between the listing and this read; it is then passed over.
        if (error || exe != wanted) continue;
        const auto entries = environmentOf(pid);
        const bool ofRank = std::any_of(
            rankVariables.begin(), rankVariables.end(), [&](const std::string& variable) {
                // Whole entries are compared, so rank 1 does not match a variable set to 10.
                return std::find(entries.begin(), entries.end(),
                                 variable + "=" + std::to_string(rank)) != entries.end();
            });
        if (ofRank) found.push_back(pid);
    }
    return found;
}

// The ASSERT on the size guards the three indexes below. The final line has one value for each
// island: 3 for a job of 4.
void expectServerOutput(const Lines& server, int processes) {
    ASSERT_EQ(server.size(), 3u);
    EXPECT_EQ(server[0], identificationLine(processes, 0));
    EXPECT_EQ(server[1], serverLine);
    const auto values = finalLineValues(server[2]);
    ASSERT_TRUE(values.has_value()) << server[2];
    EXPECT_EQ(values->size(), static_cast<std::size_t>(processes - 1)) << server[2];
}

std::vector<double> oneIslandFinalValues(const std::string& program,
                                         const std::vector<std::string>& programArguments) {
    const RankedRun ranked = runRanked(2, program, {}, programArguments);
    EXPECT_FALSE(ranked.run.timedOut);
    EXPECT_EQ(ranked.run.exitCode, 0) << ranked.run.err;
    expectServerOutput(ranked.lines[0], 2);
    // A failed ASSERT inside expectServerOutput returns from that function only, so back() still
    // needs this check.
    if (ranked.lines[0].empty()) return {};
    return finalLineValues(ranked.lines[0].back()).value_or(std::vector<double>{});
}

std::string hostFileLine(const std::string& host, int slots) {
    // MPICH: "<host>:<n>"; Open MPI: "<host> slots=<n>".
    return host + (MPIEXEC_IS_HYDRA ? ":" : " slots=") + std::to_string(slots);
}

CommandResult runJob(int processes, const std::string& program,
                     const std::vector<std::string>& programArguments, double timeoutSeconds) {
    std::vector<std::string> command = mpiCommand(processes, program);
    command.insert(command.end(), programArguments.begin(), programArguments.end());
    RunOptions options;
    options.timeoutSeconds = timeoutSeconds;
    return runCommand(command, options);
}
