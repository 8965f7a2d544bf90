/*
 * Checks the paths a run will write to and, from the job's record, builds and writes the results
 * as JSON. The two path checks return an empty string or a finished line for the user, so a caller
 * can refuse a job before it starts. Later, writeRunRecords has resultsJson build the whole text
 * and hands it to writeRecordFile. The JSON type keeps keys in the order they are first assigned,
 * so the order of the statements is the layout of the file. No state is held here: the open
 * history file lives in the caller's object, and its outcome comes back through
 * job.historyWritten.
 */
#include "archipel/results/results_file.h"

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "archipel/ga/encoding.h"
#include "archipel/results/record_file.h"

namespace {

using Json = nlohmann::ordered_json;

// The effective configuration with each value of its own JSON type.
Json configurationJson(const std::vector<ConfigEntry>& configuration) {
    // Starts as an object, so an empty configuration is written as {} and not as null.
    Json json = Json::object();
    for (const ConfigEntry& entry : configuration) {
        // The visit hands over the alternative the entry holds, so a number stays a number and a
        // string stays quoted. A repeated key keeps its first position and takes the last value.
        std::visit([&](const auto& value) { json[entry.key] = value; }, entry.value);
    }
    return json;
}

const char* stopReasonName(StopReason reason) {
    switch (reason) {
        case StopReason::target:
            return "target";
        case StopReason::timeLimit:
            return "time limit";
        case StopReason::signal:
            return "signal";
        case StopReason::evaluations:
            return "evaluations";
        case StopReason::guard:
            return "guard";
        case StopReason::generations:
            // Leaves the switch for the return below it, which also gives a value outside the
            // enumerators a name.
            break;
    }
    return "generations";
}

// JSON has no NaN or infinity (the library would write null for both, and
// lose which it was): those are written as strings.
Json floatJson(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The library stores a double, so the digits are those of the widened float: 0.1f is written
    // as 0.10000000149011612.
    return value;
}

Json decodedValues(const std::vector<Gene>& genes, const GaParameters& params) {
    std::vector<float> values(genes.size());
    // The last argument is a count of rows, not genes: 12 genes at dimension 4 are 3 rows.
    // params.dimension must not be 0.
    decodeRows(params, genes.data(), values.data(),
               static_cast<std::uint32_t>(genes.size() / params.dimension));
    Json array = Json::array();
    for (const float value : values) array.push_back(floatJson(value));
    return array;
}

Json doubleJson(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return value;
}

// A real row's doubles, two words each; JSON numbers keep every digit
// (the writer's shortest form that reads back as the same double).
Json realValues(const std::vector<Gene>& words) {
    Json array = Json::array();
    // Comparing k + 1 with the size, rather than k with size - 1, keeps an empty vector from
    // wrapping around to a huge bound. Four words give k = 0 and 2, so two doubles; an odd last
    // word is left out.
    for (std::size_t k = 0; k + 1 < words.size(); k += 2) {
        double value;
        // Copied bytewise because the words are not double objects and may not be aligned as one.
        // The two words must lie in this machine's own byte order.
        std::memcpy(&value, &words[k], sizeof value);
        array.push_back(doubleJson(value));
    }
    return array;
}

// The island's best chromosome under entry, its fitness under fitnessKey;
// a real-valued strategy's best row and value in full precision.
void putSolution(Json& entry, const char* fitnessKey, const IslandRecord& island,
                 const GaParameters& params) {
    // Here bestGenes holds the halves of doubles, which mean nothing one by one, so no "genes" key
    // is written. The float fitness stands in when there is no exact value.
    if (jobHasRealRows(params)) {
        entry[fitnessKey] = doubleJson(island.exactValue.value_or(island.finalFitness));
        entry["values"] = realValues(island.bestGenes);
        return;
    }
    entry[fitnessKey] = floatJson(island.finalFitness);
    entry["genes"] = island.bestGenes;
    entry["values"] = decodedValues(island.bestGenes, params);
}

Json islandJson(const IslandRecord& island, const GaParameters& params) {
    Json entry = Json::object();
    entry["rank"] = island.rank;
    entry["seed"] = island.seed;
    entry["platform"]["index"] = island.platformIndex;
    entry["platform"]["name"] = island.platformName;
    entry["device"]["index"] = island.deviceIndex;
    entry["device"]["name"] = island.deviceName;
    entry["engine"] = island.platformName == hostEnginePlatformName ? "host" : "device";
    putSolution(entry, "final_fitness", island, params);
    entry["generation_of_best"] = island.generationOfBest;
    entry["generations_run"] = island.generationsRun;
    entry["run_time_ms"] = island.runMilliseconds;
    entry["evaluations"] = island.evaluations;
    entry["host"] = island.hostName;
    // stoppedBy counts only once the island has ended, so running is tested first.
    entry["stopped_by"] = island.running ? "running" : stopReasonName(island.stoppedBy);
    entry["algorithm"] = algorithmName(islandAlgorithm(params, island.rank));
    entry["chromosomes_sent"] = island.chromosomesSent;
    entry["requests_sent"] = island.requestsSent;
    entry["migrants_received"] = island.migrantsReceived;
    entry["migrants_taken"] = island.migrantsTaken;
    return entry;
}

std::uint64_t totalEvaluations(const JobRecord& job) {
    std::uint64_t total = 0;
    for (const IslandRecord& island : job.islands) total += island.evaluations;
    return total;
}

// A signal to any process stops the whole job; otherwise the islands' own
// reason when they agree, "mixed" when they do not.
std::string jobStopReason(const JobRecord& job) {
    if (job.inProgress) return "running";
    if (job.stoppedBySignal) return stopReasonName(StopReason::signal);
    // Must come before the loop's result is used: front() is undefined on an empty vector.
    if (job.islands.empty()) return stopReasonName(StopReason::generations);
    for (const IslandRecord& island : job.islands) {
        // Comparing each island with the first is enough to find any disagreement: target, target,
        // time limit gives "mixed" at the third.
        if (island.stoppedBy != job.islands.front().stoppedBy) return "mixed";
    }
    return stopReasonName(job.islands.front().stoppedBy);
}

// The island of the smallest final fitness, the lowest rank among equals;
// an island whose value is not a number only when every one's is not.
// nullptr without islands.
double bestValueOf(const IslandRecord& island) {
    // A float widens to double without loss, so islands with and without an exact value compare on
    // one scale.
    return island.exactValue.value_or(island.finalFitness);
}

const IslandRecord* bestIsland(const JobRecord& job) {
    const IslandRecord* best = nullptr;
    for (const IslandRecord& island : job.islands) {
        // Every comparison with NaN is false, so without this a NaN in first place would never be
        // displaced. For NaN, 3, 2, 2 the choice moves to 3 and then to the first 2.
        const bool betterThanNaN =
            best && std::isnan(bestValueOf(*best)) && !std::isnan(bestValueOf(island));
        // The strict comparison keeps the earlier of two equals, which is the lowest rank as long
        // as job.islands is in rank order.
        if (!best || bestValueOf(island) < bestValueOf(*best) || betterThanNaN) best = &island;
    }
    // Points into job.islands, so it is valid only while that vector stays unchanged.
    return best;
}

}  // namespace

std::string prepareRecordFiles(const RunRecords& records, HistoryFile& history,
                               const HistoryContinuation* continuation) {
    const std::string& results = records.resultsFile;
    const std::string& historyPath = records.historyFile;
    if (!results.empty()) {
        std::string error = checkRecordPath("--results", results);
        if (!error.empty()) return error;
    }
    // The history is opened last, so a refused results path leaves history untouched.
    if (historyPath.empty()) return {};
    // Written in place, one device or FIFO may take both: nothing is replaced.
    if (!results.empty() && sameFile(results, historyPath) &&
        findRecordTarget(results).way == RecordWay::replace) {
        return "--results '" + results + "': the same file as --history '" + historyPath +
               "'; allowed: a file other than the --history file";
    }
    const std::string why = continuation
                                ? prepareHistoryContinuation(history, historyPath, *continuation)
                                : prepareHistoryFile(history, historyPath);
    // The prepare functions return only the reason, while checkRecordPath already returns the full
    // line; the option and path are added here.
    return why.empty() ? std::string() : recordPathError("--history", historyPath, why);
}

std::string checkCheckpointPath(const CheckpointPlan& plan, const RunRecords& records) {
    if (plan.file.empty()) return {};
    if (std::string error = checkRecordPath("--checkpoint", plan.file); !error.empty()) {
        return error;
    }
    // The first pair is spelled out so that the list's type can be deduced from it. It holds a
    // reference, so the paths are not copied.
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string&>{"--results", records.resultsFile},
          {"--history", records.historyFile}}) {
        // An empty path means that record was not asked for. Unlike the two record files, a
        // checkpoint may not share even a file written in place.
        if (!path.empty() && sameFile(plan.file, path)) {
            return "--checkpoint '" + plan.file + "': the same file as " + option + " '" + path +
                   "'; allowed: a file of its own";
        }
    }
    return {};
}

std::string resultsJson(const JobRecord& job, const GaParameters& params,
                        const std::vector<ConfigEntry>& configuration) {
    Json results;
    results["configuration"] = configurationJson(configuration);
    // The bounds the run decoded with (a bounds file's or the objective's
    // own), which the configuration names but does not hold.
    if (params.bounds) {
        results["bounds"]["lower"] = params.bounds->lower;
        results["bounds"]["upper"] = params.bounds->upper;
    }
    results["job"]["processes"] = job.processes;
    results["job"]["islands"] = job.islands.size();
    results["job"]["mpi_library"] = job.mpiLibrary;
    results["job"]["program_version"] = ARCHIPEL_VERSION;
    results["job"]["started_utc"] = job.startedUtc;
    results["job"]["wall_time_ms"] = job.wallMilliseconds;
    results["job"]["evaluations"] = totalEvaluations(job);
    results["job"]["stopped_by"] = jobStopReason(job);
    Json islands = Json::array();
    for (const IslandRecord& island : job.islands) islands.push_back(islandJson(island, params));
    results["islands"] = islands;
    const IslandRecord* best = bestIsland(job);
    if (best) {
        Json entry = Json::object();
        entry["island"] = best->rank;
        putSolution(entry, "fitness", *best, params);
        results["best"] = entry;
    } else {
        // Written as null without islands, so a reader finds the key in either case.
        results["best"] = nullptr;
    }
    // By default dump throws on a string that is not valid UTF-8, so the names in job and the
    // configuration must be.
    return results.dump(2) + "\n";
}

bool writeRunRecords(const JobRecord& job, const GaParameters& params,
                     const std::vector<ConfigEntry>& configuration) {
    const std::string& path = params.records.resultsFile;
    // Stays true when no results file is asked for, so the history file alone then decides the
    // answer.
    bool written = true;
    if (!path.empty()) {
        const std::string error = writeRecordFile(path, resultsJson(job, params, configuration));
        if (!error.empty()) reportRecordWriteFailure("--results", path, error);
        written = error.empty();
    }
    return written && job.historyWritten;
}
