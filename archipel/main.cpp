// archipel: an island-model genetic algorithm. Rank 0 is the migration
// server, every other rank an island that breeds on its own OpenCL device.
// The kernel source path is fixed when the program is built
// (ARCHIPEL_KERNEL_FILE; relative to the executable's folder when installed)
// unless --kernels names another.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "archipel/config/effective_configuration.h"
#include "archipel/config/options.h"
#include "archipel/island/island.h"
#include "archipel/messaging/configuration_check.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/messaging/migration_server.h"
#include "archipel/objective/user_objective.h"
#include "archipel/results/results_file.h"
#include "archipel/results/temporary_files.h"
#include "common/device_placement.h"
#include "common/kernel_path.h"
#include "common/launch_check.h"
#include "common/mpi_frame.h"
#include "common/stop_signal.h"

namespace {

constexpr float pathsWritable = 1.0f;
constexpr float pathsRejected = 0.0f;

// The record files are written by the server, so only the server can tell
// whether their folders take a file: islands may run on hosts that do not
// see them. It tells every island before any of them opens its device, and
// opens the history file into history. Returns the server's message when the
// files cannot be written, on every rank (the islands' copy is never
// printed).
std::string agreeOnRecordPaths(const MpiFrame& frame, const GaParameters& params,
                               HistoryFile& history) {
    const RunRecords& records = params.records;
    if (records.resultsFile.empty() && records.historyFile.empty()) return {};
    if (frame.rank == params.serverRank) {
        removeTemporaryFilesOnInterrupt();
        const std::string error = prepareRecordFiles(records, history);
        for (int island = 0; island < frame.size; ++island) {
            if (island == params.serverRank) continue;
            sendValue(island, TAG_PATHS, error.empty() ? pathsWritable : pathsRejected);
        }
        flushSends();
        return error;
    }
    while (!hasMessage(params.serverRank, TAG_PATHS)) {
    }
    const bool writable = recvValue(params.serverRank, TAG_PATHS) == pathsWritable;
    return writable ? std::string() : std::string("the server cannot write the record files");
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
// the server's before anything else; a job without either sends nothing.
// Returns the error this rank ends with ("" to run).
std::string agreeOnOptions(const MpiFrame& frame, int argc, const OptionsOutcome& options) {
    if (argc <= 1) return options.error;
    const int serverRank = GaParameters{}.serverRank;
    const std::string ours = configurationText(options);
    const ConfigurationAgreement agreement =
        agreeOnConfiguration(frame.rank, frame.size, serverRank, ours);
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
// run's unless a bounds file or the config file's lists gave others.
ObjectiveLoad loadRunObjective(GaParameters& params) {
    if (!isInProcessObjective(params.fitnessFile)) return {};
    params.pythonModule = defaultKernelFile(ARCHIPEL_PYTHON_MODULE);
    ObjectiveLoad load = loadUserObjective(params.fitnessFile, params.dimension,
                                           params.fitnessArgument, params.pythonModule);
    if (load.objective && load.objective->bounds() && !params.bounds) {
        params.bounds = load.objective->bounds();
    }
    return load;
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
    if (options.action == OptionsAction::Run || !options.error.empty()) {
        const std::string error = agreeOnOptions(frame, argc, options);
        if (!error.empty()) return endWithoutRole(frame, "archipel", "", error);
    }
    if (options.action != OptionsAction::Run) {
        return endWithoutRole(frame, "archipel", options.text, options.error);
    }
    GaParameters params = options.parameters;
    params.passStopWord = argc > 1;
    ObjectiveLoad objective = loadRunObjective(params);
    if (!objective.fault.empty()) return endWithoutRole(frame, "archipel", "", objective.fault);
    HistoryFile history;
    const std::string pathError = agreeOnRecordPaths(frame, params, history);
    if (!pathError.empty()) return endWithoutRole(frame, "archipel", "", pathError);
    // Before the handshake: a device choice that fails on one island stops
    // every process here, so none waits for an island that never comes.
    const DevicePlacement placement = placeDevices(
        params.devices, frame.rank, frame.rank != params.serverRank, "archipel", "islands");
    if (!placement.error.empty()) return endWithoutRole(frame, "archipel", "", placement.error);
    announceProcess(frame);
    checkTagSpace(frame.rank, frame.size, mpiTagUpperBound());
    std::vector<float> scratchRow(params.dimension);

    bool recordsWritten = true;
    int roleStatus = 0;
    if (frame.rank == params.serverRank) {
        const JobRecord job = runServer(frame.size, params, scratchRow.data(), history);
        if (islandsReport(params.records)) {
            recordsWritten = writeRunRecords(job, params, effectiveConfiguration(params));
        }
        if (job.stoppedBySignal) roleStatus = stoppedBySignalStatus;
    } else {
        roleStatus = runIsland(params, frame.rank, scratchRow.data(), params.kernelFile.c_str(),
                               placement.standard ? nullptr : &placement.pick,
                               std::move(objective.objective));
    }
    flushSends();
    // A job stopped by a signal was asked to end: nobody waits for its key.
    const int status = leaveMpiFrame(frame.rank == params.serverRank && roleStatus == 0);
    if (!recordsWritten) return 1;
    return status != 0 ? status : roleStatus;
}
