// Test hosts for multi-host jobs on one machine, and the control of a job
// that runs on them.
//
// The hosts are network namespaces made by tests/multihost/netns-hosts: host
// i (from 1) is namespace <name>-h<i> at address 198.18.0.<i> on a private
// bridge. The MPI launcher runs inside host 1 and reaches the others through
// tests/multihost/netns-agent in place of ssh.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct TestHosts {
    std::string name;                     // the namespaces' common prefix
    std::string hostTable;                // "<address> <namespace>" per line, for the agent
    std::vector<std::string> addresses;   // addresses[i]: host i + 1
    std::vector<std::string> namespaces;  // namespaces[i]: host i + 1
    // A process that removes the hosts when this one ends, however it ends.
    pid_t guard = -1;
    int guardPipe = -1;
};

enum class HostsOutcome { Made, Unavailable, Failed };

// Makes count hosts; their table goes into folder. Unavailable: this machine
// cannot make network namespaces (reason says why); Failed: it can, but the
// hosts could not be made (reason holds the diagnostics).
HostsOutcome makeTestHosts(int count, const std::string& folder, TestHosts& hosts,
                           std::string& reason);

// Removes the hosts, every process in them and every link they had; returns
// false with diagnostics when something remained.
bool removeTestHosts(TestHosts& hosts, std::string& diagnostics);

// Removes the hosts of owners that no longer run (a killed earlier test).
void reapAbandonedTestHosts();

// Runs a command (without a shell) and returns its exit status; its standard
// error is appended to err.
int runQuietly(const std::vector<std::string>& argv, std::string& err);

// The processes in a host's namespace.
std::vector<pid_t> processesIn(const std::string& networkNamespace);

// A launcher started in the background with its standard input on a pipe that
// the test holds: the job's key arrives only when the test presses it.
struct Job {
    pid_t pid = -1;
    int keyPipe = -1;
    std::chrono::steady_clock::time_point started;
    std::string outFile;  // the launcher's own standard output and error
    std::string errFile;
    std::optional<int> exitStatus;  // once it has ended: 128 + signal for a signal
};

Job startJob(const std::vector<std::string>& argv, const std::string& folder);

// Sends the key (a line end), then closes the job's standard input.
void pressKey(Job& job);

// Whether the job has ended (its exit status is then in exitStatus).
bool hasEnded(Job& job);

// Waits at most seconds for the job to end; its exit status, or nothing while
// it still runs.
std::optional<int> waitForEnd(Job& job, double seconds);

// Kills the launcher's process group and reaps it (a job that ended already
// is left as it is).
void killJob(Job& job);

std::string readFile(const std::string& path);

// Polls condition every 50 ms until it holds or seconds have passed.
template <typename Condition>
bool waitUntil(Condition condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        struct timespec pause = {0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return true;
}
