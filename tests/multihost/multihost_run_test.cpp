// archipel and devprobe as jobs over several hosts, on one machine: three
// test hosts made of network namespaces (tests/multihost/netns-hosts), the
// MPI launcher inside host 1 reaching hosts 2 and 3 through a launch agent in
// place of ssh (tests/multihost/netns-agent), exactly as docs/multi-host.md
// runs the programs on real hosts: a host file, the transport limited to the
// hosts' network, and one device per island.
//
// The server runs alone on host 1, islands 1 and 2 on host 2, islands 3 and 4
// on host 3. Each rank writes down the namespace it runs in
// (tests/multihost/record-host) before it becomes the program, and the
// launcher keeps every rank's output in a file of its own.
//
// The job's standard input is a pipe that the test holds: the server (and in
// devprobe rank 0) waits there for its key after its last line, so a job can
// end by itself only when the test presses the key. A fault injected before
// that is the only thing that can end the job early.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/multihost/test_hosts.h"
#include "tests/support/job_launch.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* subnet = "198.18.0.0/24";
constexpr int processes = 5;
// Slots per host, in host order: the launcher fills them in rank order.
const std::vector<int> slotsPerHost = {1, 2, 2};
constexpr std::size_t killedHost = 2;  // host 3, islands 3 and 4

// Open MPI's launcher notices a daemon that stops answering only by TCP
// keepalive on its control connections: by default after 300 s idle and 9
// probes 20 s apart. These settings, which docs/multi-host.md recommends,
// make that 5 s and 3 probes 2 s apart.
const Lines openMpiKeepalive = {"--mca", "oob_tcp_keepalive_time",   "5",
                                "--mca", "oob_tcp_keepalive_intvl",  "2",
                                "--mca", "oob_tcp_keepalive_probes", "3"};
// What the job may take to end after a host went away.
constexpr double hostLossBound = 30.0;

std::string identification(int rank) {
    return identificationLine(processes, rank);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class MultiHostJob : public testing::Test {
protected:
    void SetUp() override {
        static bool reaped = false;
        if (!reaped) reapAbandonedTestHosts();
        reaped = true;
        char pattern[] = "/tmp/multihost-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        std::string reason;
        const HostsOutcome outcome =
            makeTestHosts(static_cast<int>(slotsPerHost.size()), folder_, hosts_, reason);
        if (outcome == HostsOutcome::Unavailable) {
            // The line CTest looks for to count the test as skipped.
            std::printf("multihost: test hosts unavailable: %s\n", reason.c_str());
            GTEST_SKIP() << reason;
        }
        ASSERT_EQ(outcome, HostsOutcome::Made) << reason;
        writeHostFile();
        std::filesystem::create_directories(whereFolder());
    }

    void TearDown() override {
        killInBackground(job_);
        std::string diagnostics;
        EXPECT_TRUE(removeTestHosts(hosts_, diagnostics)) << diagnostics;
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    std::string hostFile() const { return folder_ + "/hostfile"; }
    std::string whereFolder() const { return folder_ + "/where"; }
    std::string outputFolder() const { return folder_ + "/output"; }

    void writeHostFile() const {
        std::ofstream file(hostFile());
        for (std::size_t host = 0; host < slotsPerHost.size(); ++host) {
            file << hostFileLine(hosts_.addresses[host], slotsPerHost[host]) << "\n";
        }
    }

    // The job's command: the project's launch script inside host 1, with the
    // settings docs/multi-host.md gives for real hosts and the agent in place
    // of ssh.
    std::vector<std::string> launchCommand(const std::string& program) const {
        Lines command = {"/usr/bin/env",
                         "MPIEXEC=" MPIEXEC_EXECUTABLE,
                         "NETNS_AGENT_HOSTS=" + hosts_.hostTable,
                         "ip",
                         "netns",
                         "exec",
                         hosts_.namespaces[0],
                         LAUNCH_SCRIPT};
        Lines flags;
        if (MPIEXEC_IS_HYDRA) {
            // Hydra hands every process its whole environment by itself.
            flags = {"-f",        hostFile(), MPIEXEC_NUMPROC_FLAG, std::to_string(processes),
                     "-launcher", "ssh",      "-launcher-exec",     NETNS_AGENT_SCRIPT,
                     "-iface",    "net0"};
        } else {
            flags = {"--hostfile",
                     hostFile(),
                     MPIEXEC_NUMPROC_FLAG,
                     std::to_string(processes),
                     "--mca",
                     "plm_rsh_agent",
                     NETNS_AGENT_SCRIPT,
                     "--mca",
                     "pml",
                     "ob1",
                     "--mca",
                     "btl",
                     "self,vader,tcp",
                     "--mca",
                     "btl_tcp_if_include",
                     subnet,
                     "--mca",
                     "oob_tcp_if_include",
                     subnet};
            flags.insert(flags.end(), openMpiKeepalive.begin(), openMpiKeepalive.end());
            // A remote daemon puts its hardware topology into shared memory
            // for its ranks, and now and then crashes doing it
            // (hwloc_shmem_topology_write: SIGSEGV, 3 starts in 60 here);
            // without it each rank reads the topology itself.
            flags.insert(flags.end(), {"--mca", "rtc_hwloc_vmhole", "none"});
            // A remote process starts with the agent's bare environment (as
            // with ssh), so the settings the ranks need are handed on.
            flags.insert(flags.end(), {"-x", "POCL_DEVICES"});
            for (const char* name : {"POCL_CACHE_DIR", "XDG_CACHE_HOME", "ASAN_OPTIONS",
                                     "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
                if (std::getenv(name) != nullptr) flags.insert(flags.end(), {"-x", name});
            }
        }
        command.insert(command.end(), flags.begin(), flags.end());
        const auto perRank = perRankOutputFlags(outputFolder());
        command.insert(command.end(), perRank.begin(), perRank.end());
        command.insert(command.end(), {RECORD_HOST_SCRIPT, whereFolder(), program});
        return command;
    }

    void start(const std::string& program) {
        std::filesystem::remove_all(outputFolder());
        std::filesystem::remove_all(whereFolder());
        std::filesystem::create_directories(whereFolder());
        std::filesystem::create_directories(outputFolder());
        job_ = startInBackground(launchCommand(program), folder_);
    }

    Lines rankLines(int rank) const { return rankOutputLines(outputFolder(), rank); }

    // The namespace rank r ran in, or "" when it has not started.
    std::string hostOfRank(int rank) const {
        std::string text = readFile(whereFolder() + "/rank-" + std::to_string(rank));
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    std::string expectedHostOfRank(int rank) const {
        int first = 0;
        for (std::size_t host = 0; host < slotsPerHost.size(); ++host) {
            if (rank < first + slotsPerHost[host]) return hosts_.namespaces[host];
            first += slotsPerHost[host];
        }
        return "";
    }

    bool everyRankShows(const std::function<bool(int, const Lines&)>& shows) const {
        for (int rank = 0; rank < processes; ++rank) {
            if (!shows(rank, rankLines(rank))) return false;
        }
        return true;
    }

    // Waits (at most seconds) until every rank shows what is asked; false as
    // soon as the job has ended without.
    bool waitForEveryRank(const std::function<bool(int, const Lines&)>& shows, double seconds) {
        return waitUntil([&] { return everyRankShows(shows) || hasEnded(job_); }, seconds) &&
               everyRankShows(shows);
    }

    std::string launcherOutput() const {
        return "launcher stdout:\n" + readFile(job_.outFile) + "launcher stderr:\n" +
               readFile(job_.errFile);
    }

    std::string everyRanksOutput() const {
        std::string text;
        for (int rank = 0; rank < processes; ++rank) {
            text += "rank " + std::to_string(rank) + " on " + hostOfRank(rank) + ":\n";
            for (const auto& line : rankLines(rank)) text += "  " + line + "\n";
        }
        return text + launcherOutput();
    }

    // Every process of every host, for the check that nothing is left over.
    std::vector<pid_t> processesOnTheHosts() const {
        std::vector<pid_t> all;
        for (const auto& ns : hosts_.namespaces) {
            const auto pids = processesIn(ns);
            all.insert(all.end(), pids.begin(), pids.end());
        }
        return all;
    }

    // The processes on the hosts, one per line with its host and command.
    std::string processListing() const {
        std::string text;
        for (const auto& ns : hosts_.namespaces) {
            for (const pid_t pid : processesIn(ns)) {
                std::string command = readFile("/proc/" + std::to_string(pid) + "/cmdline");
                for (char& c : command) {
                    if (c == '\0') c = ' ';
                }
                text += ns + ": " + std::to_string(pid) + " " + command + "\n";
            }
        }
        return text;
    }

    void killEveryProcessOn(std::size_t host) const {
        const bool gone = waitUntil(
            [&] {
                const auto pids = processesIn(hosts_.namespaces[host]);
                for (const pid_t pid : pids) kill(pid, SIGKILL);
                return pids.empty();
            },
            10.0);
        ASSERT_TRUE(gone) << "processes stay on " << hosts_.namespaces[host];
    }

    std::string folder_;
    TestHosts hosts_;
    BackgroundCommand job_;
};

// ---------------------------------------------------------------------------
// What each program prints on each rank, and when a rank has said all it will
// say before its key wait.

// The server's final line: one value per island, each "%f ".
bool isFinalLine(const std::string& line) {
    const auto values = finalLineValues(line);
    return values && values->size() == static_cast<std::size_t>(processes - 1);
}

void checkArchipelRank(int rank, const Lines& lines) {
    SCOPED_TRACE("archipel rank " + std::to_string(rank));
    if (rank == 0) {
        expectServerOutput(lines, processes);
        return;
    }
    // Launchers differ in whether an empty line stands as a line of its own;
    // the lines with text are the same everywhere.
    const Lines text = withoutEmptyLines(lines);
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text[0], identification(rank));
    EXPECT_EQ(text[1], islandLine);
    EXPECT_FALSE(text[2].empty());  // the platform's name
    EXPECT_EQ(text[3], startLine);
    EXPECT_TRUE(isRunTimeLine(text[4])) << text[4];
}

void checkDevprobeRank(int rank, const Lines& lines) {
    SCOPED_TRACE("devprobe rank " + std::to_string(rank));
    // Identification, platform name, 256 values (the first after the kernel
    // message), an empty line and the time line.
    constexpr std::size_t values = probeValueCount;
    ASSERT_EQ(lines.size(), 2u + values + 2u);
    EXPECT_EQ(lines[0], identification(rank));
    EXPECT_FALSE(lines[1].empty());
    const Lines expected = probeValueLines(true);
    EXPECT_EQ(lines[2], std::string(kernelCreatedLine) + expected[0]);
    for (std::size_t i = 1; i < values; ++i) {
        EXPECT_EQ(lines[2 + i], expected[i]) << "value " << i;
    }
    EXPECT_EQ(lines[2 + values], "");
    EXPECT_TRUE(isProbeTimeLine(lines[3 + values])) << lines[3 + values];
}

struct Program {
    std::string name;
    std::string path;
    // Whether rank r has printed everything it prints before the key.
    std::function<bool(int, const Lines&)> finished;
    // Whether rank r has got as far as the moment a fault is injected.
    std::function<bool(int, const Lines&)> running;
    std::function<void(int, const Lines&)> check;
};

const std::vector<Program>& programs() {
    static const std::vector<Program> all = {
        {"archipel", ARCHIPEL_PROGRAM,
         [](int rank, const Lines& lines) {
             if (rank == 0) return lines.size() >= 3 && isFinalLine(lines[2]);
             const Lines text = withoutEmptyLines(lines);
             return text.size() >= 5 && isRunTimeLine(text[4]);
         },
         // Islands are evolving (or done): every one has printed "Start".
         [](int rank, const Lines& lines) {
             if (rank == 0) return lines.size() >= 2;
             const Lines text = withoutEmptyLines(lines);
             return text.size() >= 4 && text[3] == startLine;
         },
         checkArchipelRank},
        {"devprobe", DEVPROBE_PROGRAM,
         [](int, const Lines& lines) { return !lines.empty() && isProbeTimeLine(lines.back()); },
         [](int, const Lines& lines) { return !lines.empty() && isProbeTimeLine(lines.back()); },
         checkDevprobeRank},
    };
    return all;
}

// One of programs() as a whole job over the hosts.
class MultiHostProgramJob : public MultiHostJob, public testing::WithParamInterface<std::size_t> {};

std::string programName(const testing::TestParamInfo<std::size_t>& info) {
    return programs()[info.param].name;
}

INSTANTIATE_TEST_SUITE_P(Programs, MultiHostProgramJob,
                         testing::Values(std::size_t{0}, std::size_t{1}), programName);

// ---------------------------------------------------------------------------

TEST_F(MultiHostJob, TheHostsReachOnlyEachOther) {
    for (std::size_t host = 0; host < hosts_.namespaces.size(); ++host) {
        const std::string& ns = hosts_.namespaces[host];
        SCOPED_TRACE(ns);
        // One route, to the hosts' own subnet: every other address is
        // unreachable from the hosts.
        const auto routes = splitLines(runCommand({"ip", "-n", ns, "-4", "route", "show"}).out);
        ASSERT_EQ(routes.size(), 1u) << runCommand({"ip", "-n", ns, "route"}).out;
        EXPECT_EQ(routes[0].rfind(std::string(subnet) + " dev net0 ", 0), 0u) << routes[0];
        EXPECT_EQ(runCommand({"ip", "-n", ns, "-6", "route", "show"}).out, "");
        const auto addresses = runCommand({"ip", "-n", ns, "-o", "addr", "show"}).out;
        EXPECT_NE(addresses.find("inet " + hosts_.addresses[host] + "/24"), std::string::npos)
            << addresses;
        EXPECT_EQ(addresses.find("inet6"), std::string::npos) << addresses;
    }
    // Nothing of the hosts lives in the machine's own namespace.
    const auto links = runCommand({"ip", "-o", "link", "show"}).out;
    EXPECT_EQ(links.find(hosts_.name), std::string::npos) << links;
}

TEST_P(MultiHostProgramJob, EveryRankRunsOnItsHostAndTheJobCompletes) {
    const Program& program = programs()[GetParam()];
    SCOPED_TRACE(program.name + " under " + launcherName());
    start(program.path);
    const bool finished = waitForEveryRank(program.finished, 120.0);
    ASSERT_TRUE(finished) << everyRanksOutput();
    for (int rank = 0; rank < processes; ++rank) {
        EXPECT_EQ(hostOfRank(rank), expectedHostOfRank(rank)) << "rank " << rank;
    }
    pressKey(job_);
    const auto status = waitForEnd(job_, 60.0);
    ASSERT_TRUE(status.has_value()) << "the job did not end after its key\n" << everyRanksOutput();
    EXPECT_EQ(*status, 0) << everyRanksOutput();
    for (int rank = 0; rank < processes; ++rank) program.check(rank, rankLines(rank));
    EXPECT_TRUE(waitUntil([&] { return processesOnTheHosts().empty(); }, 10.0))
        << "processes left on the hosts after the job:\n"
        << processListing();
}

TEST_P(MultiHostProgramJob, AnIslandHostThatGoesAwayEndsTheJobWithAFailure) {
    const Program& program = programs()[GetParam()];
    SCOPED_TRACE(program.name + " under " + launcherName());
    start(program.path);
    const bool running = waitForEveryRank(program.running, 120.0);
    ASSERT_TRUE(running) << everyRanksOutput();
    ASSERT_EQ(hostOfRank(processes - 1), hosts_.namespaces[killedHost]);

    const auto lost = Clock::now();
    killEveryProcessOn(killedHost);
    const auto status = waitForEnd(job_, 2 * hostLossBound);
    const double seconds = secondsSince(lost);
    ASSERT_TRUE(status.has_value()) << "the job still runs " << seconds << " s after host "
                                    << hosts_.namespaces[killedHost] << " went away\n"
                                    << everyRanksOutput();
    std::printf(
        "multihost: %s, %s: island host killed: the launcher ended with status %d "
        "after %.2f s\n",
        launcherName().c_str(), program.name.c_str(), *status, seconds);
    EXPECT_NE(*status, 0) << launcherOutput();
    EXPECT_LT(seconds, hostLossBound);
    // The launcher takes the rest of the job down with it.
    EXPECT_TRUE(waitUntil([&] { return processesOnTheHosts().empty(); }, 10.0))
        << "processes left on the hosts:\n"
        << processListing();
}

TEST_F(MultiHostJob, AnIslandHostWhoseLinkGoesDownEndsTheJobWithAFailure) {
    if (MPIEXEC_IS_HYDRA) {
        GTEST_SKIP() << "MPICH's launcher (hydra) has no keepalive on its connections to the "
                        "hosts: a host that drops off the network silently leaves the job "
                        "waiting until something else ends it (see docs/multi-host.md)";
    }
    const Program& archipel = programs()[0];
    start(archipel.path);
    ASSERT_TRUE(waitForEveryRank(archipel.running, 120.0)) << everyRanksOutput();

    const auto cut = Clock::now();
    std::string err;
    ASSERT_EQ(
        runQuietly({"ip", "-n", hosts_.namespaces[killedHost], "link", "set", "net0", "down"}, err),
        0)
        << err;
    const auto status = waitForEnd(job_, 2 * hostLossBound);
    const double seconds = secondsSince(cut);
    ASSERT_TRUE(status.has_value()) << "the job still runs " << seconds << " s after the link of "
                                    << hosts_.namespaces[killedHost] << " went down\n"
                                    << everyRanksOutput();
    std::printf(
        "multihost: %s: island host's link down: the launcher ended with status %d "
        "after %.2f s\n",
        launcherName().c_str(), *status, seconds);
    EXPECT_NE(*status, 0) << launcherOutput();
    EXPECT_LT(seconds, hostLossBound);
    // The launcher clears the hosts it can still reach. The cut-off host's
    // daemon learns of the end only when its own connection fails: by
    // keepalive when it has nothing to send, otherwise only when TCP gives
    // up retransmitting (about 15 minutes), so its islands are not waited for.
    EXPECT_TRUE(waitUntil(
        [&] {
            return processesIn(hosts_.namespaces[0]).empty() &&
                   processesIn(hosts_.namespaces[1]).empty();
        },
        10.0))
        << "processes left on the hosts:\n"
        << processListing();
}

TEST_F(MultiHostJob, AJobOutlastsAShortLinkOutage) {
    const Program& archipel = programs()[0];
    start(archipel.path);
    ASSERT_TRUE(waitForEveryRank(archipel.running, 120.0)) << everyRanksOutput();
    const std::string& ns = hosts_.namespaces[killedHost];
    std::string err;
    ASSERT_EQ(runQuietly({"ip", "-n", ns, "link", "set", "net0", "down"}, err), 0) << err;
    sleep(3);
    ASSERT_EQ(runQuietly({"ip", "-n", ns, "link", "set", "net0", "up"}, err), 0) << err;

    ASSERT_TRUE(waitForEveryRank(archipel.finished, 120.0)) << everyRanksOutput();
    pressKey(job_);
    const auto status = waitForEnd(job_, 60.0);
    ASSERT_TRUE(status.has_value()) << everyRanksOutput();
    EXPECT_EQ(*status, 0) << everyRanksOutput();
    for (int rank = 0; rank < processes; ++rank) archipel.check(rank, rankLines(rank));
}

}  // namespace
