// The job's standard output as one stream, as a user sees it: the launcher
// forwards every process's output through its own, and under MPICH it joins
// the pieces it reads from different processes as they come. Each process
// must hand over whole lines, so that every line of the merged stream is one
// of the lines the programs print, and they add up to every process's
// output. Jobs of more processes than the per-rank tests start, several
// times over, since a split line shows only now and then.
#include <CL/cl.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

constexpr int runs = 5;

// The names of the installed OpenCL platforms: a process prints the one it
// runs on.
std::set<std::string> platformNames() {
    cl_uint count = 0;
    clGetPlatformIDs(0, nullptr, &count);
    std::vector<cl_platform_id> platforms(count);
    clGetPlatformIDs(count, platforms.data(), nullptr);
    std::set<std::string> names;
    for (cl_platform_id platform : platforms) {
        char name[256] = {};
        clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof name, name, nullptr);
        names.insert(name);
    }
    return names;
}

// What a merged output holds: how many times each kind of line came, the
// ranks that identified themselves, and the lines that are none of the
// programs'.
struct Tally {
    std::map<std::string, int> kinds;
    std::multiset<int> ranks;
    std::vector<std::string> foreign;
};

// The kind of a line other than an identification line, "" for a line the
// program does not print.
using KindOfLine = std::function<std::string(const std::string&)>;

// One job's standard output, through the launch script with an empty input,
// tallied line by line.
Tally mergedOutput(int processes, const std::string& program, const KindOfLine& kindOf) {
    RunOptions options;
    options.stdinMode = StdinMode::Empty;
    options.timeoutSeconds = 300.0;
    const auto run = runCommand(mpiCommand(processes, program), options);
    EXPECT_FALSE(run.timedOut) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Tally tally;
    for (const auto& line : splitLines(run.out)) {
        const auto identification = parseIdentificationLine(line);
        const std::string kind =
            identification && identification->size == processes ? "identification" : kindOf(line);
        if (kind.empty()) {
            tally.foreign.push_back(line);
            continue;
        }
        if (identification) tally.ranks.insert(identification->rank);
        ++tally.kinds[kind];
    }
    return tally;
}

// The ranks 0 to processes - 1, each once.
std::multiset<int> everyRank(int processes) {
    std::multiset<int> ranks;
    for (int rank = 0; rank < processes; ++rank) ranks.insert(rank);
    return ranks;
}

std::string listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "[" + line + "]\n";
    return text;
}

class MergedOutput : public testing::TestWithParam<int> {};

TEST_P(MergedOutput, DevprobeLinesArriveWhole) {
    constexpr int processes = 17;
    const auto platforms = platformNames();
    const Lines values = probeValueLines(true);
    const std::set<std::string> laterValues(values.begin() + 1, values.end());
    const std::string firstValue = std::string(kernelCreatedLine) + values[0];
    const Tally tally =
        mergedOutput(processes, DEVPROBE_PROGRAM, [&](const std::string& line) -> std::string {
            if (platforms.count(line)) return "platform";
            if (line == firstValue) return "first value";
            if (laterValues.count(line)) return "value " + line;
            if (line.empty()) return "empty";
            if (isProbeTimeLine(line)) return "time";
            return "";
        });
    EXPECT_TRUE(tally.foreign.empty()) << "lines no process prints:\n" << listed(tally.foreign);
    EXPECT_EQ(tally.ranks, everyRank(processes));
    std::map<std::string, int> expected = {{"identification", processes},
                                           {"platform", processes},
                                           {"first value", processes},
                                           {"empty", processes},
                                           {"time", processes}};
    for (const auto& value : laterValues) expected["value " + value] = processes;
    EXPECT_EQ(tally.kinds, expected);
}

TEST_P(MergedOutput, ArchipelLinesArriveWhole) {
    constexpr int processes = 9;
    constexpr int islands = processes - 1;
    const auto platforms = platformNames();
    const Tally tally =
        mergedOutput(processes, ARCHIPEL_PROGRAM, [&](const std::string& line) -> std::string {
            if (line == serverLine) return "server";
            if (line == islandLine) return "island";
            if (platforms.count(line)) return "platform";
            if (line == startLine) return "start";
            if (isRunTimeLine(line)) return "run time";
            if (line.empty()) return "empty";
            const auto values = finalLineValues(line);
            if (values) return "final line of " + std::to_string(values->size()) + " values";
            return "";
        });
    EXPECT_TRUE(tally.foreign.empty()) << "lines no process prints:\n" << listed(tally.foreign);
    EXPECT_EQ(tally.ranks, everyRank(processes));
    // Each island ends with an empty line, its run time and an empty line.
    const std::map<std::string, int> expected = {
        {"identification", processes},
        {"server", 1},
        {"island", islands},
        {"platform", islands},
        {"start", islands},
        {"run time", islands},
        {"empty", 2 * islands},
        {"final line of " + std::to_string(islands) + " values", 1}};
    EXPECT_EQ(tally.kinds, expected);
}

std::string runName(const testing::TestParamInfo<int>& info) {
    return "run" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Runs, MergedOutput, testing::Range(1, runs + 1), runName);

}  // namespace
