// archipel: an island-model genetic algorithm. Rank 0 is the migration
// server, every other rank an island that breeds on its own OpenCL device.
// The kernel source path is fixed when the program is built
// (ARCHIPEL_KERNEL_FILE; relative to the executable's folder when installed)
// unless --kernels names another.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archipel/config/config_file.h"
#include "archipel/config/effective_configuration.h"
#include "archipel/config/options.h"
#include "archipel/island/island.h"
#include "archipel/messaging/checkpoint_exchange.h"
#include "archipel/messaging/configuration_check.h"
#include "archipel/messaging/island_report.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/messaging/migration_server.h"
#include "archipel/objective/objective_bounds.h"
#include "archipel/objective/user_objective.h"
#include "archipel/results/checkpoint_file.h"
#include "archipel/results/record_file.h"
#include "archipel/results/results_file.h"
#include "archipel/results/temporary_files.h"
#include "common/device_placement.h"
#include "common/kernel_path.h"
#include "common/launch_check.h"
#include "common/mpi_frame.h"
#include "common/stop_signal.h"
#include "common/user_code_scope.h"

namespace {

constexpr float pathsWritable = 1.0f;
constexpr float pathsRejected = 0.0f;

// What a job with --checkpoint or --resume carries from its start into its
// roles: the server's checkpoint to resume from, an island's own state in it.
struct JobResume {
    JobCheckpoint checkpoint;          // the server's, read from --resume
    std::vector<std::uint8_t> island;  // an island's, sent by the server
};

// What the history of a resumed job keeps: the bytes the checkpoint covers,
// and of each island the rows its report in the checkpoint counts.
HistoryContinuation historyContinuation(const JobCheckpoint& checkpoint) {
    HistoryContinuation continuation;
    continuation.keptBytes = checkpoint.server.historyBytes;
    continuation.rowsPerIsland.assign(checkpoint.islands.size() + 1, 0);
    for (std::size_t i = 0; i < checkpoint.islands.size(); ++i) {
        const std::vector<std::uint32_t>& words = checkpoint.islands[i].reportWords;
        if (!words.empty())
            continuation.rowsPerIsland[i + 1] = decodeIslandRecord(words).historyRows;
    }
    return continuation;
}

// What a server killed mid-write left beside the files this job writes.
void removeLeftRecordTemporaries(const GaParameters& params) {
    for (const std::string* path :
         {&params.records.resultsFile, &params.records.historyFile, &params.checkpoints.file}) {
        if (!path->empty()) removeLeftTemporaryFiles(*path);
    }
}

// The server's checks of the files it writes and reads: the checkpoint to
// resume from (read whole and checked against this job), the record files
// (the history continuing the checkpoint's), the checkpoint file.
std::string prepareServerFiles(const MpiFrame& frame, const GaParameters& params,
                               const std::string& configuration, HistoryFile& history,
                               JobResume& resume) {
    const CheckpointPlan& plan = params.checkpoints;
    HistoryContinuation continuation;
    bool continuing = false;
    if (!plan.resumeFile.empty()) {
        std::string error = readCheckpointFile(plan.resumeFile, resume.checkpoint);
        if (error.empty()) {
            error = checkCheckpointFits(plan.resumeFile, resume.checkpoint, configuration,
                                        static_cast<std::uint32_t>(frame.size - 1));
        }
        if (!error.empty()) return error;
        continuation = historyContinuation(resume.checkpoint);
        continuing = true;
    }
    // Before the history file's own temporary file is made.
    removeLeftRecordTemporaries(params);
    std::string error =
        prepareRecordFiles(params.records, history, continuing ? &continuation : nullptr);
    return error.empty() ? checkCheckpointPath(plan, params.records) : error;
}

// The server sends each island its state from the checkpoint, once every
// island knows the job goes on.
void sendResumeStates(const MpiFrame& frame, const GaParameters& params, const JobResume& resume) {
    for (int island = 0; island < frame.size; ++island) {
        if (island == params.serverRank) continue;
        const std::vector<std::uint8_t>& state =
            resume.checkpoint.islands[static_cast<std::size_t>(island - 1)].state;
        sendResumeState(state, island, frame.size);
    }
}

// The record and checkpoint files are written by the server (and a
// checkpoint to resume from read by it), so only the server can tell whether
// their folders take a file: islands may run on hosts that do not see them.
// It tells every island before any of them opens its device, and opens the
// history file into history; resuming, it then sends each island its state.
// Returns the server's message when the files cannot be written or the
// checkpoint is refused, on every rank (the islands' copy is never printed).
std::string agreeOnJobFiles(const MpiFrame& frame, const GaParameters& params,
                            const std::string& configuration, HistoryFile& history,
                            JobResume& resume) {
    const RunRecords& records = params.records;
    const bool checkpoints = checkpointsExchanged(params.checkpoints);
    if (records.resultsFile.empty() && records.historyFile.empty() && !checkpoints) return {};
    if (checkpoints) {
        checkTagSpace(frame.rank, frame.size, mpiTagUpperBound(), checkpointTags);
    }
    const bool resuming = !params.checkpoints.resumeFile.empty();
    if (frame.rank == params.serverRank) {
        removeTemporaryFilesOnInterrupt();
        const std::string error = prepareServerFiles(frame, params, configuration, history, resume);
        for (int island = 0; island < frame.size; ++island) {
            if (island == params.serverRank) continue;
            sendValue(island, TAG_PATHS, error.empty() ? pathsWritable : pathsRejected);
        }
        if (error.empty() && resuming) sendResumeStates(frame, params, resume);
        flushSends();
        return error;
    }
    awaitMessage(params.serverRank, TAG_PATHS);
    const bool writable = recvValue(params.serverRank, TAG_PATHS) == pathsWritable;
    if (!writable) return "the server cannot write the record files";
    if (resuming && !awaitResumeState(resume.island, params.serverRank, frame.size)) {
        return "the server refused the checkpoint";
    }
    return {};
}

// What the ranks of a job compare: the effective configuration with the
// --fitness file's content and the bounds, or the refusal of the options.
std::string configurationText(const OptionsOutcome& options) {
    if (options.action != OptionsAction::Run) return refusedConfiguration(options.error);
    return canonicalConfiguration(options.parameters, options.fitnessFileContent);
}

// The server's line about the first rank that runs another configuration.
std::string configurationMismatch(const ConfigurationAgreement& agreement,
                                  const std::string& ours) {
    const std::string rank = std::to_string(agreement.differingRank);
    const std::string difference =
        agreement.islandText.empty()
            ? "rank " + rank + " was started without options or a config file"
            : describeConfigurationDifference(ours, agreement.islandText, agreement.differingRank);
    return "rank " + rank + " does not run the configuration of rank 0: " + difference +
           "; give every rank the same options and the same files";
}

// With options or a config file, every rank compares its configuration with
// the server's before anything else, and a run without --seed takes the
// job seed the server draws (jobSeed); a job without either sends nothing.
// Returns the error this rank ends with ("" to run).
std::string agreeOnOptions(const MpiFrame& frame, int argc, const OptionsOutcome& options,
                           std::optional<std::uint64_t>& jobSeed) {
    if (argc <= 1) return options.error;
    const int serverRank = GaParameters{}.serverRank;
    const std::string ours = configurationText(options);
    // A resumed job continues its islands' restored streams: a seed drawn
    // now would be recorded as the job's without being the one it ran.
    const bool drawsJobSeed = options.action == OptionsAction::Run && !options.parameters.seed &&
                              options.parameters.checkpoints.resumeFile.empty();
    const ConfigurationAgreement agreement =
        agreeOnConfiguration(frame.rank, frame.size, serverRank, ours, drawsJobSeed);
    jobSeed = agreement.jobSeed;
    if (agreement.differingRank == 0) return options.error;
    if (frame.rank != serverRank) return "the server stopped the job";  // rank 0 prints
    if (!options.error.empty()) return options.error;
    const std::string mismatch = configurationMismatch(agreement, ours);
    if (agreement.islandsDeaf) {
        std::fprintf(stderr, "archipel: %s\n", mismatch.c_str());
        abortJob(2);
    }
    return mismatch;
}

// An objective evaluated in the process (--fitness FILE.so or FILE.py) is
// loaded by every rank before any role starts, so that a bad one stops each
// of them here with the same message and status, the server's printed
// once; the islands keep theirs for the run. Its own bounds become the
// run's unless the user gave bounds (objective_bounds.h), which the server
// then says once (announces).
ObjectiveLoad loadRunObjective(GaParameters& params, int rank, const std::string& content,
                               bool announces) {
    if (!isInProcessObjective(params.fitnessFile)) return {};
    params.pythonModule = defaultKernelFile(ARCHIPEL_PYTHON_MODULE);
    const UserCodeScope userCode(rank, "the objective's loading");
    ObjectiveLoad load = loadUserObjective(params.fitnessFile, params.dimension,
                                           params.fitnessArgument, params.pythonModule, content);
    if (!load.objective) return load;
    const std::string note = settleObjectiveBounds(params, load.objective->bounds());
    if (announces && !note.empty()) std::fprintf(stderr, "archipel: %s\n", note.c_str());
    return load;
}

// What rank 0 prints for a run that ends without roles: --print-config
// writes the bounds the run would search, an objective's own among them.
std::string printedText(const MpiFrame& frame, const OptionsOutcome& options) {
    if (!options.printsConfiguration || frame.rank != GaParameters{}.serverRank ||
        !isInProcessObjective(options.parameters.fitnessFile)) {
        return options.text;
    }
    GaParameters params = options.parameters;
    const ObjectiveLoad load =
        loadRunObjective(params, frame.rank, options.fitnessFileContent, true);
    return load.objective ? formatConfigFile(params) : options.text;
}

// The drawn seed becomes the run's, as if given with --seed: the islands'
// streams, the server's draws and the records follow from it.
void announceJobSeed(GaParameters& params, std::uint64_t jobSeed, bool announces) {
    params.seed = jobSeed;
    if (announces && params.verbose) {
        std::fprintf(
            stderr,
            "archipel: job seed %llu, drawn from the system's entropy (--seed %llu repeats it)\n",
            static_cast<unsigned long long>(jobSeed), static_cast<unsigned long long>(jobSeed));
    }
}

// A stopped job whose last checkpoint could not be written, once its other
// records are: the islands, already done, would otherwise end with the
// stop's own status first, and the launcher would report theirs.
void endUnsavedStop() {
    std::fprintf(stderr,
                 "archipel: the job stopped on a signal but its checkpoint could not be written: "
                 "it cannot be resumed from this stop (exit status %d)\n",
                 stoppedUnsavedStatus);
    abortJob(stoppedUnsavedStatus);
}

// Run from a shell without an MPI launcher, the program is a job of one
// process: the server alone, which ends at once on no island and then waits
// for a key. Someone at the terminal hears why, on standard error only.
void hintWhenAlone(const MpiFrame& frame) {
    if (frame.size != 1 || isatty(STDIN_FILENO) == 0) return;
    std::fprintf(
        stderr,
        "archipel: a job of one process is the migration server with no island; start "
        "it under an MPI launcher with 2 or more processes (archipel-launch -n 5 archipel, "
        "scripts/launch in the source tree, mpiexec or srun); press Enter to end this "
        "one\n");
}

}  // namespace

int main(int argc, char** argv) {
    const LaunchClaim claim = readLaunchClaim();
    const MpiFrame frame = enterMpiFrame(&argc, &argv);
    installStopSignals();
    const std::string mismatch = describeLaunchMismatch(claim, frame.size, mpiLibraryVersion());
    if (!mismatch.empty()) return endWithoutRole(frame, "archipel", "", mismatch);
    const OptionsOutcome options =
        parseArchipelOptions(argc, argv, defaultKernelFile(ARCHIPEL_KERNEL_FILE));
    std::optional<std::uint64_t> jobSeed;
    if (options.action == OptionsAction::Run || !options.error.empty()) {
        const std::string error = agreeOnOptions(frame, argc, options, jobSeed);
        if (!error.empty()) return endWithoutRole(frame, "archipel", "", error);
    }
    if (options.action != OptionsAction::Run) {
        return endWithoutRole(frame, "archipel", printedText(frame, options), options.error);
    }
    GaParameters params = options.parameters;
    params.passStopWord = argc > 1;
    ObjectiveLoad objective = loadRunObjective(params, frame.rank, options.fitnessFileContent,
                                               frame.rank == params.serverRank);
    if (!objective.fault.empty()) return endWithoutRole(frame, "archipel", "", objective.fault);
    HistoryFile history;
    JobResume resume;
    const std::string checkpointed =
        checkpointsExchanged(params.checkpoints)
            ? checkpointedConfiguration(params, options.fitnessFileContent)
            : std::string();
    // After the checkpointed configuration, which a resumed job, drawing a
    // seed of its own, must match.
    if (jobSeed) announceJobSeed(params, *jobSeed, frame.rank == params.serverRank);
    const std::string pathError = agreeOnJobFiles(frame, params, checkpointed, history, resume);
    if (!pathError.empty()) return endWithoutRole(frame, "archipel", "", pathError);
    // Before the handshake: a device choice that fails on one island stops
    // every process here, so none waits for an island that never comes.
    const DevicePlacement placement = placeDevices(
        params.devices, frame.rank, frame.rank != params.serverRank, "archipel", "islands");
    if (!placement.error.empty()) return endWithoutRole(frame, "archipel", "", placement.error);
    hintWhenAlone(frame);
    announceProcess(frame);
    checkTagSpace(frame.rank, frame.size, mpiTagUpperBound());
    std::vector<float> scratchRow(params.dimension);

    bool recordsWritten = true;
    int roleStatus = 0;
    if (frame.rank == params.serverRank) {
        ServerCheckpointing checkpointing;
        checkpointing.configuration = checkpointed;
        checkpointing.effective = effectiveConfiguration(params);
        if (!params.checkpoints.resumeFile.empty()) checkpointing.resumeFrom = &resume.checkpoint;
        const JobRecord job =
            runServer(frame.size, params, scratchRow.data(), history, checkpointing);
        if (islandsReport(params.records)) {
            recordsWritten = writeRunRecords(job, params, checkpointing.effective);
        }
        if (job.stopUnsaved) endUnsavedStop();
        if (job.stoppedBySignal) roleStatus = stoppedBySignalStatus;
    } else {
        roleStatus = runIsland(params, frame.rank, scratchRow.data(), params.kernelFile.c_str(),
                               placement.standard ? nullptr : &placement.pick,
                               std::move(objective.objective),
                               params.checkpoints.resumeFile.empty() ? nullptr : &resume.island);
    }
    flushSends();
    // A job stopped by a signal was asked to end: nobody waits for its key.
    const int status = leaveMpiFrame(frame.rank == params.serverRank && roleStatus == 0);
    if (!recordsWritten) return 1;
    return status != 0 ? status : roleStatus;
}
