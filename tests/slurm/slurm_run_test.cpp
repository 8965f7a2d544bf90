// Both programs under a real Slurm of this one machine (tests/slurm/
// slurm-cluster): jobs started with srun and with sbatch --wait, the example
// batch script, and a launch whose MPI support does not match the library,
// which must end every task with its message instead of N lone servers that
// report success.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/job_launch.h"

namespace {

using testing::HasSubstr;

// The MPI library this build was linked with decides which Slurm plugin a test passes to srun and
// which error texts the mismatch test can expect.
bool builtWithMpich() {
    return launcherName() == "MPICH";
}

// The srun MPI plugin that starts this build's MPI library, and one that
// does not.
std::string matchingPlugin() {
    return builtWithMpich() ? "pmi2" : "pmix";
}
// The exact swap of matchingPlugin, so a change of one plugin name has to be made in both
// functions.
std::string mismatchedPlugin() {
    return builtWithMpich() ? "pmix" : "pmi2";
}

// One cluster serves the whole suite: it is started before the first test and stopped after the
// last, and the tests share it through the static members. Each test keeps its files in a folder
// of its own from jobFolder. When the cluster cannot start, the tests are skipped with the reason
// instead of failing.
class SlurmJobs : public testing::Test {
protected:
    static std::string folder;       // the cluster's files, removed by stop
    // Empty means the cluster is up; SetUp and the setting of SLURM_CONF both rest on that.
    static std::string unavailable;  // why there is no cluster, when there is none

    static void SetUpTestSuite() {
        char name[] = "/tmp/archipel-slurm-XXXXXX";  // short: munge's socket lives here
        // mkdtemp writes the chosen name over the X's in place, so the name must be a writable
        // array and not a pointer to a literal. On failure folder stays empty, which tells
        // TearDownTestSuite that there is nothing to stop.
        if (!mkdtemp(name)) {
            unavailable = "cannot make a folder in /tmp";
            return;
        }
        folder = name;
        // The script's output goes to a file beside the folder, not in it: for
        // /tmp/archipel-slurm-abc123 that is /tmp/archipel-slurm-abc123.start. The single quotes
        // keep a path with spaces in one piece for the shell that std::system starts.
        const std::string command = std::string("'") + SLURM_CLUSTER_SCRIPT + "' start '" + folder +
                                    "' " + std::to_string(getpid()) + " > '" + folder +
                                    ".start' 2>&1";
        const int status = std::system(command.c_str());
        if (status != 0) {
            // What the script printed becomes the skip message, so it has to be read before the
            // file is removed below. A script that failed without a word still needs a text here,
            // since an empty one would count as success.
            unavailable = readFile(folder + ".start");
            if (unavailable.empty()) unavailable = "slurm-cluster start failed";
        }
        std::remove((folder + ".start").c_str());
        // Slurm's commands find their configuration through this variable. It is set in the test
        // process itself, once for the suite, and TearDownTestSuite takes it back.
        if (unavailable.empty()) setenv("SLURM_CONF", (folder + "/slurm.conf").c_str(), 1);
    }

    static void TearDownTestSuite() {
        // Only a failed mkdtemp leaves folder empty. After a start that failed halfway, stop is
        // still called, so that whatever did start is ended.
        if (folder.empty()) return;
        const std::string command =
            std::string("'") + SLURM_CLUSTER_SCRIPT + "' stop '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        unsetenv("SLURM_CONF");
    }

    // A skip raised in SetUp keeps the test's body from running, so the tests need no check of
    // their own for the cluster.
    void SetUp() override {
        if (!unavailable.empty()) GTEST_SKIP() << "slurm: cluster " << unavailable;
    }

    // A folder of this test's own inside the cluster's.
    static std::string jobFolder(const std::string& name) {
        // mkdir fails on a folder that exists, so each name may be used once in the suite; a
        // second use is reported here instead of mixing the files of two tests.
        const std::string path = folder + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }

    // The 120 seconds bound the command as the test sees it. They are shorter than the 5 minutes
    // (--time=5) that the jobs get from Slurm, so a job that hangs shows up as timedOut before
    // Slurm ends it.
    static CommandResult run(const std::vector<std::string>& command,
                             const std::vector<std::string>& environment = {}) {
        RunOptions options;
        options.environment = environment;
        options.timeoutSeconds = 120.0;
        return runCommand(command, options);
    }

    // srun of processes tasks of program, each task's standard output in
    // <out>/rank.<task> and its standard error in <out>/err.<task>.
    static std::vector<std::string> srunCommand(int processes, const std::string& plugin,
                                                const std::string& out,
                                                const std::string& program) {
        // srun replaces %t with the task's number, which gives the names that taskLines and
        // taskErrors read. The program comes last so that a caller can append the program's
        // arguments, as the resume test does.
        return {"srun",
                "--mpi=" + plugin,
                "--ntasks=" + std::to_string(processes),
                "--time=5",
                "--output=" + out + "/rank.%t",
                "--error=" + out + "/err.%t",
                program};
    }
};

std::string SlurmJobs::folder;
std::string SlurmJobs::unavailable;

Lines taskLines(const std::string& out, int task) {
    return splitLines(readFile(out + "/rank." + std::to_string(task)));
}

std::string taskErrors(const std::string& out, int task) {
    return readFile(out + "/err." + std::to_string(task));
}

// Task 0 is the server and the others are islands, so 4 processes mean one server and 3 islands.
// The ASSERT guards front() against an empty output; it leaves this function only, and the calling
// test goes on.
void expectIslandsRan(const std::string& out, int processes) {
    expectServerOutput(taskLines(out, 0), processes);
    for (int task = 1; task < processes; ++task) {
        SCOPED_TRACE("island " + std::to_string(task));
        const Lines lines = taskLines(out, task);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), identificationLine(processes, task));
        EXPECT_THAT(lines, testing::Contains(std::string(islandLine)));
        EXPECT_THAT(lines, testing::Contains(testing::Truly(isRunTimeLine)));
    }
}

// Unlike expectIslandsRan this starts at task 0: no probe has a server's role, and each one must
// identify itself first and report a time.
void expectProbesRan(const std::string& out, int processes) {
    for (int task = 0; task < processes; ++task) {
        SCOPED_TRACE("probe " + std::to_string(task));
        const Lines lines = taskLines(out, task);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), identificationLine(processes, task));
        EXPECT_THAT(lines, testing::Contains(testing::Truly(isProbeTimeLine)));
    }
}

TEST_F(SlurmJobs, SrunStartsArchipelAndDevprobe) {
    const std::string archipel = jobFolder("srun-archipel");
    const CommandResult server = run(srunCommand(4, matchingPlugin(), archipel, ARCHIPEL_PROGRAM));
    ASSERT_FALSE(server.timedOut);
    EXPECT_EQ(server.exitCode, 0) << server.err << taskErrors(archipel, 0);
    expectIslandsRan(archipel, 4);

    // A second folder, because both runs write rank.0, rank.1 and so on, and the probe's files
    // would replace the server's.
    const std::string devprobe = jobFolder("srun-devprobe");
    const CommandResult probe = run(srunCommand(3, matchingPlugin(), devprobe, DEVPROBE_PROGRAM));
    ASSERT_FALSE(probe.timedOut);
    EXPECT_EQ(probe.exitCode, 0) << probe.err << taskErrors(devprobe, 0);
    expectProbesRan(devprobe, 3);
}

TEST_F(SlurmJobs, SbatchWaitRunsBothProgramsInOneBatchJob) {
    const std::string out = jobFolder("sbatch");
    const std::string script = out + "/job.sbatch";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before sbatch reads it. With set -e a failing first srun ends the job with its status
    // instead of being hidden by the second. The first srun takes its 4 tasks from the #SBATCH
    // line, the second asks for 2 of them.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "#SBATCH --ntasks=4\n"
                          << "#SBATCH --time=5\n"
                          << "set -e\n"
                          << "srun --mpi=" << matchingPlugin() << " --output=" << out
                          << "/rank.%t --error=" << out << "/err.%t '" << ARCHIPEL_PROGRAM
                          << "' </dev/null\n"
                          << "srun --mpi=" << matchingPlugin() << " --ntasks=2 --output=" << out
                          << "/probe/rank.%t --error=" << out << "/probe/err.%t '"
                          << DEVPROBE_PROGRAM << "' </dev/null\n";
    // The second step's files are named like the first step's, so they get a folder of their own,
    // made before the job can need it.
    ASSERT_EQ(mkdir((out + "/probe").c_str(), 0755), 0);
    // With --wait sbatch returns when the job has ended and takes over its exit code, so the
    // output files can be checked right after it.
    const CommandResult batch = run({"sbatch", "--wait", "--output=" + out + "/batch.out", script});
    ASSERT_FALSE(batch.timedOut);
    EXPECT_EQ(batch.exitCode, 0) << batch.err << readFile(out + "/batch.out");
    expectIslandsRan(out, 4);
    expectProbesRan(out + "/probe", 2);
}

// Its options come from ARCHIPEL_OPTIONS, split as a shell splits quoted
// words, and from its own arguments, each as given: a results path with a
// space stays one argument either way.
TEST_F(SlurmJobs, TheExampleBatchScriptPutsIslandsOnTheNodesGpus) {
    const std::string out = jobFolder("example");
    const std::string spaced = out + "/a run";
    ASSERT_EQ(mkdir(spaced.c_str(), 0755), 0);
    // The cluster's one node has 3 GPUs for Slurm, and the CPU driver shows
    // 3 devices: 4 islands go round them.
    const CommandResult batch = run(
        {"sbatch", "--wait", "--nodes=1", "--ntasks=5", "--ntasks-per-node=5", "--gpus-per-node=3",
         "--time=5", "--output=" + out + "/job.out", "--error=" + out + "/job.err",
         EXAMPLE_BATCH_SCRIPT, "--generations", "200", "--history", spaced + "/history.csv"},
        {std::string("ARCHIPEL=") + ARCHIPEL_PROGRAM, "MPI_PLUGIN=" + matchingPlugin(),
         "ARCHIPEL_OPTIONS=--verbose --results '" + spaced + "/results.json'",
         "POCL_DEVICES=basic basic basic"});
    ASSERT_FALSE(batch.timedOut);
    const std::string err = readFile(out + "/job.err");
    EXPECT_EQ(batch.exitCode, 0) << batch.err << err;
    const auto final = findFinalLine(readFile(out + "/job.out"));
    ASSERT_TRUE(final.has_value()) << readFile(out + "/job.out");
    EXPECT_EQ(final->size(), 4u);
    std::vector<int> devices(5, -1);
    for (const DeviceNote& note : findDeviceNotes(err)) devices.at(note.rank) = note.deviceIndex;
    EXPECT_EQ(devices, (std::vector<int>{-1, 0, 1, 2, 0})) << err;
    EXPECT_THAT(err,
                HasSubstr("archipel: warning: the node of rank 1 runs 4 islands on 3 devices"));
    EXPECT_THAT(readFile(spaced + "/results.json"), HasSubstr("\"generations\": 200"));
    EXPECT_THAT(readFile(spaced + "/history.csv"), testing::StartsWith("island,generation,"));
}

// What Slurm does ahead of a time limit (sbatch --signal=TERM@120) or a user
// does with scancel --signal=TERM: every task of the job's steps gets the
// signal, and the job stops gracefully with complete records and status 3.
TEST_F(SlurmJobs, ScancelSignalTermStopsABatchJobWithCompleteRecords) {
    const std::string out = jobFolder("scancel-term");
    const std::string script = out + "/job.sbatch";
    // There is no set -e here: srun is expected to fail with 3, and the shell must go on to write
    // that status. The status file is written after the step has ended, so its content also tells
    // the test that the records are ready to read. The huge number of generations keeps the run
    // from ending by itself before the signal.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "#SBATCH --ntasks=4\n"
                          << "#SBATCH --time=5\n"
                          << "srun --mpi=" << matchingPlugin() << " --output=" << out
                          << "/rank.%t --error=" << out << "/err.%t '" << ARCHIPEL_PROGRAM
                          << "' --engine host --generations 4000000000 --results " << out
                          << "/results.json --history " << out << "/history.csv </dev/null\n"
                          << "echo $? > " << out << "/status\n";
    // Without --wait sbatch returns once the job is queued, which leaves the test free to signal
    // it while it runs.
    const CommandResult submitted =
        run({"sbatch", "--parsable", "--output=" + out + "/batch.out", script});
    ASSERT_EQ(submitted.exitCode, 0) << submitted.err;
    // --parsable prints the job's number, followed by a semicolon and the cluster's name where
    // there is one: both "12\n" and "12;name\n" give "12".
    std::string job = submitted.out.substr(0, submitted.out.find_first_of(";\n"));
    // The signal must meet islands that are already at work, so the test waits until tasks 1 to 3
    // have each printed their start line.
    const auto islandsStarted = [&] {
        for (int task = 1; task < 4; ++task) {
            if (readFile(out + "/rank." + std::to_string(task)).find("Start\n") ==
                std::string::npos) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(islandsStarted, 60.0)) << readFile(out + "/batch.out");
    // By default scancel sends such a signal to the job's steps and not to the batch shell, which
    // therefore lives on to write the status file.
    EXPECT_EQ(run({"scancel", "--signal=TERM", job}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return !readFile(out + "/status").empty(); }, 60.0))
        << readFile(out + "/batch.out") << taskErrors(out, 0);
    EXPECT_EQ(readFile(out + "/status"), "3\n") << taskErrors(out, 0) << taskErrors(out, 1);
    const auto final = findFinalLine(readFile(out + "/rank.0"));
    ASSERT_TRUE(final.has_value()) << readFile(out + "/rank.0");
    EXPECT_EQ(final->size(), 3u);
    const std::string results = readFile(out + "/results.json");
    EXPECT_THAT(results, HasSubstr("\"stopped_by\": \"signal\""));
    // The last closing brace on a line of its own must be the very end of the file; a record cut
    // off while it was written has none there.
    EXPECT_EQ(results.rfind("\n}\n"), results.size() - 3) << results;
    EXPECT_THAT(readFile(out + "/history.csv"), testing::StartsWith("island,generation,"));
}

// The seeds example: one whole job per array task, its seed the task's id,
// its records under names of their own.
TEST_F(SlurmJobs, TheSeedsArrayRunsOneJobPerSeed) {
    const std::string out = jobFolder("seeds");
    // Slurm replaces %a with the array index, so the jobs write job-4.out and job-5.out. Each has
    // 3 tasks, a server and 2 islands, hence the two final values checked below.
    const CommandResult batch = run(
        {"sbatch", "--wait", "--array=4-5", "--ntasks=3", "--time=5",
         "--output=" + out + "/job-%a.out", "--error=" + out + "/job-%a.err", EXAMPLE_SEEDS_SCRIPT},
        {std::string("ARCHIPEL=") + ARCHIPEL_PROGRAM, "MPI_PLUGIN=" + matchingPlugin(),
         "ARCHIPEL_OPTIONS=--engine host --generations 50", "RECORDS_DIR=" + out});
    ASSERT_FALSE(batch.timedOut);
    EXPECT_EQ(batch.exitCode, 0) << batch.err << readFile(out + "/job-4.err");
    for (const std::string seed : {"4", "5"}) {
        SCOPED_TRACE("seed " + seed);
        const auto final = findFinalLine(readFile(out + "/job-" + seed + ".out"));
        ASSERT_TRUE(final.has_value()) << readFile(out + "/job-" + seed + ".err");
        EXPECT_EQ(final->size(), 2u);
        const std::string results = readFile(out + "/archipel-seed-" + seed + ".json");
        // The comma is part of the match, so that seed 4 is not found in a seed such as 42.
        EXPECT_THAT(results, HasSubstr("\"seed\": " + seed + ",")) << results;
        EXPECT_THAT(readFile(out + "/archipel-seed-" + seed + ".csv"),
                    testing::StartsWith("island,generation,"));
    }
}

// The resubmitting example: a job stopped with scancel --signal=TERM writes
// its checkpoint, exits with 3 and submits the next, which resumes and ends
// the run on the final line of the run that was never stopped.
TEST_F(SlurmJobs, TheResumeExampleResubmitsUntilTheRunEnds) {
    const std::string out = jobFolder("resume");
    // The same options are spelled out again as separate arguments for the reference run below.
    // The two lists must stay equal, or the final lines and histories compared at the end belong
    // to different runs.
    const std::string runOptions =
        "--engine host --dimension 100 --seed 5 --generations 60000 --history-every 100";
    // The resubmitted jobs write job-<number>.out, while the first job writes first.out, so the
    // search below can tell a resumed job by its name.
    const std::vector<std::string> environment = {
        std::string("ARCHIPEL=") + ARCHIPEL_PROGRAM,
        "MPI_PLUGIN=" + matchingPlugin(),
        "ARCHIPEL_OPTIONS=" + runOptions,
        "RUN_NAME=" + out + "/run",
        "RESUBMIT_OPTIONS=--ntasks=2 --time=5 --output=" + out + "/job-%j.out --error=" + out +
            "/job-%j.err",
        std::string("RESUBMIT_SCRIPT=") + EXAMPLE_RESUME_SCRIPT};
    std::vector<std::string> reference = srunCommand(2, matchingPlugin(), out, ARCHIPEL_PROGRAM);
    for (const std::string option :
         {"--engine", "host", "--dimension", "100", "--seed", "5", "--generations", "60000",
          "--history-every", "100", "--history"}) {
        reference.push_back(option);
    }
    reference.push_back(out + "/whole.csv");
    const CommandResult whole = run(reference);
    ASSERT_EQ(whole.exitCode, 0) << taskErrors(out, 0);
    const auto expected = findFinalLine(readFile(out + "/rank.0"));
    ASSERT_TRUE(expected.has_value()) << readFile(out + "/rank.0");

    const CommandResult submitted =
        run({"sbatch", "--parsable", "--ntasks=2", "--time=5", "--output=" + out + "/first.out",
             "--error=" + out + "/first.err", EXAMPLE_RESUME_SCRIPT},
            environment);
    ASSERT_EQ(submitted.exitCode, 0) << submitted.err;
    const std::string job = submitted.out.substr(0, submitted.out.find_first_of(";\n"));
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(out + "/first.out").find("Start\n") != std::string::npos; }, 60.0))
        << readFile(out + "/first.err");
    EXPECT_EQ(run({"scancel", "--signal=TERM", job}).exitCode, 0);
    // The job that was signalled does not end by its generations, so this text appears once a
    // later job has carried the run to its end.
    const auto runEnded = [&] {
        return readFile(out + "/run.json").find("\"stopped_by\": \"generations\"") !=
               std::string::npos;
    };
    ASSERT_TRUE(waitUntil(runEnded, 90.0)) << readFile(out + "/first.err");
    // Proves that the run really was interrupted: had the first job reached its last generation
    // before the signal, the comparisons below would hold without any resuming.
    EXPECT_THAT(readFile(out + "/first.err"), HasSubstr("the next job resumes from"));
    std::string resumedOut;
    // The results file may be complete before the job's output is, so this polls too. It stops at
    // the first file with a final line and leaves that text in resumedOut, which makes the
    // dereference below valid.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& entry : std::filesystem::directory_iterator(out)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("job-", 0) != 0 || entry.path().extension() != ".out") continue;
                resumedOut = readFile(entry.path().string());
                if (findFinalLine(resumedOut)) return true;
            }
            return false;
        },
        30.0));
    EXPECT_EQ(*findFinalLine(resumedOut), *expected);
    // Every island's every recorded generation, in the order of island and
    // generation (rows of different islands interleave as they arrive).
    const auto sortedRows = [](const std::string& path) {
        // The sort is by text, so generation 1000 comes before 200; that does no harm, as both
        // files are sorted alike. Duplicates are kept, so a row written both before the stop and
        // after the resume would show as a difference.
        Lines rows = splitLines(readFile(path));
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    EXPECT_EQ(sortedRows(out + "/run.csv"), sortedRows(out + "/whole.csv"));
    // The count covers the whole run, not just the part after the checkpoint.
    EXPECT_THAT(readFile(out + "/run.json"), HasSubstr("\"generations_run\": 60000"));
}

TEST_F(SlurmJobs, AMismatchedMpiPluginEndsEveryTaskNonZero) {
    for (const auto& [program, name] :
         {std::pair{ARCHIPEL_PROGRAM, "archipel"}, std::pair{DEVPROBE_PROGRAM, "devprobe"}}) {
        SCOPED_TRACE(name);
        const std::string out = jobFolder(std::string("mismatch-") + name);
        const CommandResult job = run(srunCommand(3, mismatchedPlugin(), out, program));
        ASSERT_FALSE(job.timedOut);
        EXPECT_NE(job.exitCode, 0);
        for (int task = 0; task < 3; ++task) {
            SCOPED_TRACE("task " + std::to_string(task));
            // No task took a role in a job of its own.
            EXPECT_EQ(readFile(out + "/rank." + std::to_string(task)), "");
            // Open MPI refuses such a start in MPI_Init with its own words;
            // MPICH starts a job of one, which the programs see through.
            if (!builtWithMpich()) continue;
            const std::string err = taskErrors(out, task);
            EXPECT_THAT(err, HasSubstr(std::string(name) + ": the launcher started 3 tasks"));
            EXPECT_THAT(err, HasSubstr("the MPI library was not started by this launcher"));
            // The advice must name the plugin that matchingPlugin gives for MPICH, the one build
            // that reaches this line.
            EXPECT_THAT(err, HasSubstr("srun --mpi=pmi2"));
        }
    }
}

}  // namespace
