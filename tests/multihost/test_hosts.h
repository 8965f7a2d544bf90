// Test hosts for multi-host jobs on one machine.
//
// The hosts are network namespaces made by tests/multihost/netns-hosts: host
// i (from 1) is namespace <name>-h<i> at address 198.18.0.<i> on a private
// bridge. The MPI launcher runs inside host 1 and reaches the others through
// tests/multihost/netns-agent in place of ssh.
#pragma once

#include <sys/types.h>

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
