#include "tests/multihost/test_hosts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "tests/support/output_lines.h"
#include "tests/support/run_command.h"

namespace {

constexpr int unavailableStatus = 77;  // netns-hosts: no namespace can be made here

std::vector<std::string> namespacesNamed(const std::string& prefix) {
    const auto listed = runCommand({"ip", "netns", "list"});
    std::vector<std::string> found;
    for (const auto& line : splitLines(listed.out)) {
        const std::string name = line.substr(0, line.find(' '));
        if (name.rfind(prefix + "-", 0) == 0) found.push_back(name);
    }
    return found;
}

// A child that waits until this process closes its end of a pipe (at the
// hosts' removal, or when this process ends in any way, a SIGKILL included)
// and then removes the hosts. It runs in a session of its own, so that
// killing the test's process group leaves it to do its work.
void startGuard(TestHosts& hosts) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        // Nothing but the watched end stays open: a copy of the other end
        // (or of a job's key pipe) here would keep it from ever ending.
        if (ends[0] != 3) dup2(ends[0], 3);
        close_range(4, ~0U, 0);
        char byte;
        while (read(3, &byte, 1) > 0 || errno == EINTR) {
        }
        execl(NETNS_HOSTS_SCRIPT, NETNS_HOSTS_SCRIPT, "down", hosts.name.c_str(), nullptr);
        _exit(127);
    }
    close(ends[0]);
    if (child < 0) {
        close(ends[1]);
        return;
    }
    hosts.guard = child;
    hosts.guardPipe = ends[1];
}

}  // namespace

int runQuietly(const std::vector<std::string>& argv, std::string& err) {
    RunOptions options;
    options.timeoutSeconds = 60.0;
    const auto run = runCommand(argv, options);
    err += run.err;
    return run.timedOut ? -1 : run.exitCode;
}

HostsOutcome makeTestHosts(int count, const std::string& folder, TestHosts& hosts,
                           std::string& reason) {
    static int made = 0;
    if (geteuid() != 0) {
        reason = "making network namespaces needs root; this test runs as uid " +
                 std::to_string(geteuid());
        return HostsOutcome::Unavailable;
    }
    // Named after this process, so that a later run can tell that they were
    // abandoned if it is gone.
    hosts.name = "mh-" + std::to_string(getpid()) + "-" + std::to_string(++made);
    hosts.hostTable = folder + "/hosts";
    std::string err;
    const int status = runQuietly(
        {NETNS_HOSTS_SCRIPT, "up", hosts.name, std::to_string(count), hosts.hostTable}, err);
    if (status != 0) {
        reason = err;
        return status == unavailableStatus ? HostsOutcome::Unavailable : HostsOutcome::Failed;
    }
    startGuard(hosts);
    std::istringstream table(readFile(hosts.hostTable));
    for (std::string address, ns; table >> address >> ns;) {
        hosts.addresses.push_back(address);
        hosts.namespaces.push_back(ns);
    }
    if (static_cast<int>(hosts.addresses.size()) != count) {
        reason = "the host table " + hosts.hostTable + " lists " +
                 std::to_string(hosts.addresses.size()) + " hosts, not " + std::to_string(count);
        return HostsOutcome::Failed;
    }
    return HostsOutcome::Made;
}

bool removeTestHosts(TestHosts& hosts, std::string& diagnostics) {
    if (hosts.name.empty()) return true;
    const int status = runQuietly({NETNS_HOSTS_SCRIPT, "down", hosts.name}, diagnostics);
    if (hosts.guardPipe >= 0) {
        close(hosts.guardPipe);
        hosts.guardPipe = -1;
        int ignored = 0;
        waitpid(hosts.guard, &ignored, 0);
        hosts.guard = -1;
    }
    const auto left = namespacesNamed(hosts.name);
    for (const auto& ns : left) diagnostics += "namespace " + ns + " is still there\n";
    return status == 0 && left.empty();
}

void reapAbandonedTestHosts() {
    std::string ignored;
    (void)runQuietly({NETNS_HOSTS_SCRIPT, "reap"}, ignored);
}

std::vector<pid_t> processesIn(const std::string& networkNamespace) {
    const auto listed = runCommand({"ip", "netns", "pids", networkNamespace});
    std::vector<pid_t> pids;
    for (const auto& line : splitLines(listed.out)) {
        if (!line.empty()) pids.push_back(static_cast<pid_t>(std::stol(line)));
    }
    return pids;
}
