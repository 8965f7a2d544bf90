// scripts/launch as a user meets it: a program named without a folder is
// found through PATH and still makes its own settings (a compile cache folder
// per rank), everything after the program's name reaches the program as it
// was given, even an option value that names an executable file, the
// launcher's transport settings reach the processes unless the user set them,
// and a job started in a CPU set stays in it.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

TEST(Launch, FindsAProgramThroughPathAndItMakesItsOwnSettings) {
    constexpr int processes = 2;
    const std::string cache = makeEmptyFolder("launch-cache");
    ASSERT_FALSE(cache.empty());
    const std::filesystem::path program(DEVPROBE_PROGRAM);
    RunOptions options;
    options.environment = {"XDG_CACHE_HOME=" + cache,
                           "PATH=" + program.parent_path().string() + ":" + std::getenv("PATH")};
    const auto run = runCommand(mpiCommand(processes, program.filename().string()), options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    int timeLines = 0;
    for (const std::string& line : splitLines(run.out)) timeLines += isProbeTimeLine(line);
    EXPECT_EQ(timeLines, processes) << run.out;
    for (int rank = 0; rank < processes; ++rank) {
        const auto folder =
            std::filesystem::path(cache) / "pocl" / "kcache" / ("rank-" + std::to_string(rank));
        EXPECT_TRUE(std::filesystem::is_directory(folder) && !std::filesystem::is_empty(folder))
            << "rank " << rank << " compiled into no folder of its own";
    }
    std::filesystem::remove_all(cache);
}

// For a program that ends at once (echo, env): with the job's input at its
// end from the start, MPICH's launcher sometimes loses the program's output
// and ends with 141 (its stdin forwarding meets the closed pipe of a process
// that has already gone: 9 to 13 of 300 such jobs on two busy cores). An
// input that stays open never reaches that; our programs outlive the race.
RunOptions openInputOptions() {
    RunOptions options;
    options.stdinMode = StdinMode::SilentPipe;
    return options;
}

TEST(Launch, PassesTheProgramsArgumentsUnchanged) {
    constexpr int processes = 2;
    const std::vector<std::string> arguments = {"--kernels", "/bin/true", "--dimension", "5"};
    std::vector<std::string> command = mpiCommand(processes, "/bin/echo");
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto run = runCommand(command, openInputOptions());
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(withoutEmptyLines(splitLines(run.out)),
              Lines(processes, "--kernels /bin/true --dimension 5"));
}

// NAME -> value of the "NAME=value" entries in text, separated by white space
// or lines.
std::map<std::string, std::string> environmentEntries(const std::string& text) {
    std::map<std::string, std::string> entries;
    std::istringstream words(text);
    for (std::string entry; words >> entry;) {
        const auto equals = entry.find('=');
        if (equals != std::string::npos)
            entries[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return entries;
}

// What a process of the job sees of the launch script's transport settings.
std::map<std::string, std::string> settingsSeenByTheJob(
    const std::vector<std::string>& environment,
    const std::map<std::string, std::string>& settings) {
    RunOptions options = openInputOptions();
    options.environment = environment;
    const auto run = runCommand(mpiCommand(1, "/usr/bin/env"), options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, std::string> seen;
    for (const auto& [name, value] : environmentEntries(run.out)) {
        if (settings.count(name) != 0) seen[name] = value;
    }
    return seen;
}

TEST(Launch, GivesTheJobItsTransportSettingsUnlessTheUserSetThem) {
    const auto settings = environmentEntries(MPI_TRANSPORT_ENVIRONMENT);
    ASSERT_FALSE(settings.empty());
    // A value of the user's for each setting, other than the script's.
    const std::map<std::string, std::string> userValues = {
        {"OMPI_MCA_pml", "ucx"},   {"OMPI_MCA_btl", "self,tcp"},  {"OMPI_MCA_osc", "pt2pt"},
        {"OMPI_MCA_mtl", "^psm2"}, {"HWLOC_COMPONENTS", "-cuda"},
    };
    for (const auto& [name, value] : settings) {
        ASSERT_EQ(userValues.count(name), 1u) << "no user value for " << name;
    }

    // Set to nothing counts as not set.
    std::vector<std::string> unset;
    for (const auto& [name, value] : settings) unset.push_back(name + "=");
    EXPECT_EQ(settingsSeenByTheJob(unset, settings), settings);

    for (const auto& [name, value] : settings) {
        SCOPED_TRACE(name + " set by the user");
        std::vector<std::string> environment = unset;
        environment.push_back(name + "=" + userValues.at(name));
        auto expected = settings;
        expected[name] = userValues.at(name);
        EXPECT_EQ(settingsSeenByTheJob(environment, settings), expected);
    }
}

// The CPUs of a list such as "0-2,7" (the kernel's Cpus_allowed_list).
std::set<int> cpusOfList(const std::string& list) {
    std::set<int> cpus;
    std::istringstream ranges(list);
    for (std::string range; std::getline(ranges, range, ',');) {
        const auto dash = range.find('-');
        const int first = std::stoi(range.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
        for (int cpu = first; cpu <= last; ++cpu) cpus.insert(cpu);
    }
    return cpus;
}

// Up to two of the CPUs this test may use, leaving at least one out: a set
// narrower than the machine's, as taskset or a batch system gives a job.
std::set<int> narrowerCpuSet() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
        }
    }
    const std::size_t taken = std::min<std::size_t>(2, cpus.empty() ? 0 : cpus.size() - 1);
    return {cpus.begin(), cpus.begin() + static_cast<std::ptrdiff_t>(taken)};
}

TEST(Launch, KeepsTheJobInTheCpuSetItWasStartedIn) {
    const std::set<int> given = narrowerCpuSet();
    if (given.empty()) GTEST_SKIP() << "this test may use one CPU only";
    std::string list;
    for (const int cpu : given) list += (list.empty() ? "" : ",") + std::to_string(cpu);
    constexpr int processes = 2;
    std::vector<std::string> command = {"taskset", "-c", list};
    for (const std::string& word : mpiCommand(processes, "/bin/sh")) command.push_back(word);
    command.insert(command.end(), {"-c", "grep Cpus_allowed_list /proc/self/status"});
    const auto run = runCommand(command, openInputOptions());
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int seen = 0;
    for (const std::string& line : splitLines(run.out)) {
        const auto tab = line.find('\t');
        if (line.rfind("Cpus_allowed_list:", 0) != 0 || tab == std::string::npos) continue;
        ++seen;
        const std::set<int> cpus = cpusOfList(line.substr(tab + 1));
        EXPECT_FALSE(cpus.empty()) << line;
        for (const int cpu : cpus) {
            EXPECT_EQ(given.count(cpu), 1u)
                << "a process runs on CPU " << cpu << ", outside " << list << ": " << line;
        }
    }
    EXPECT_EQ(seen, processes) << run.out;
}

}  // namespace
