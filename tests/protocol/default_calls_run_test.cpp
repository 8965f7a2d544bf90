// Every MPI call of a job's processes, counted by a library preloaded into
// them (mpi_call_count.c), local probes included: a job started without
// options makes only the documented protocol's calls, on its tags alone
// (ready and start 0, request 2, result 3, chromosomes 10, migrants 10 + r),
// and no collective or communicator of its own, whatever a peer might match.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archipel/messaging/configuration_check.h"
#include "archipel/messaging/message_layer.h"
#include "tests/support/job_launch.h"

namespace {

constexpr int processes = 3;

struct CallCount {
    std::string function;
    int tag = 0;
    unsigned long long calls = 0;
};

// Each process's counts, one file per process in folder.
std::vector<std::vector<CallCount>> readCallCounts(const std::string& folder) {
    std::vector<std::vector<CallCount>> perProcess;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return perProcess;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("calls.", 0) != 0) continue;
        std::ifstream file(folder + "/" + name);
        std::vector<CallCount> counts;
        CallCount count;
        while (file >> count.function >> count.tag >> count.calls) counts.push_back(count);
        perProcess.push_back(counts);
    }
    closedir(dir);
    return perProcess;
}

// The job's processes with the counting library preloaded. The sanitizers'
// runtime must then be told that it is not the first library loaded.
std::vector<std::vector<CallCount>> countedJob(const std::string& folder,
                                               const std::vector<std::string>& arguments) {
    RunOptions options;
    options.environment = {std::string("LD_PRELOAD=") + MPI_CALL_COUNT_LIBRARY,
                           "MPI_CALL_COUNT_FOLDER=" + folder};
#ifdef ARCHIPEL_SANITIZED
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                  ":verify_asan_link_order=0");
#endif
    auto command = mpiCommand(processes, ARCHIPEL_PROGRAM);
    command.insert(command.end(), arguments.begin(), arguments.end());
    const CommandResult run = runCommand(command, options);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return readCallCounts(folder);
}

std::string describe(const std::vector<CallCount>& counts) {
    std::ostringstream text;
    for (const auto& count : counts) {
        text << "  " << count.function << " tag " << count.tag << ": " << count.calls << "\n";
    }
    return text.str();
}

TEST(DefaultJobCalls, AreTheProtocolsPointToPointCallsOnItsTagsAlone) {
    const auto perProcess = countedJob(makeEmptyFolder("default_calls"), {});
    ASSERT_EQ(perProcess.size(), static_cast<std::size_t>(processes))
        << "every process writes its counts when it finalises MPI";
    const std::set<std::string> protocolCalls = {"MPI_Isend", "MPI_Recv", "MPI_Iprobe"};
    std::set<int> protocolTags = {TAG_START, TAG_REQUEST, TAG_RESULT, TAG_GENES};
    for (int island = 1; island < processes; ++island) protocolTags.insert(TAG_GENES + island);
    for (const auto& counts : perProcess) {
        EXPECT_FALSE(counts.empty());
        for (const auto& count : counts) {
            EXPECT_TRUE(protocolCalls.count(count.function) == 1 &&
                        protocolTags.count(count.tag) == 1)
                << count.function << " on tag " << count.tag << ", in a process that made\n"
                << describe(counts);
        }
    }
}

// The counting sees what a job given options adds: its ranks compare their
// configuration on a tag of their own before anything else.
TEST(DefaultJobCalls, AJobWithOptionsIsSeenToCompareItsConfiguration) {
    const auto perProcess = countedJob(makeEmptyFolder("option_calls"), {"--generations", "50"});
    ASSERT_EQ(perProcess.size(), static_cast<std::size_t>(processes));
    for (const auto& counts : perProcess) {
        bool compared = false;
        for (const auto& count : counts) compared |= count.tag == TAG_CONFIGURATION;
        EXPECT_TRUE(compared) << describe(counts);
    }
}

}  // namespace
