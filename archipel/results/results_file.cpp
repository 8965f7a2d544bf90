#include "archipel/results/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "archipel/ga/encoding.h"

namespace {

using Json = nlohmann::ordered_json;

const char* const allowedRecordPath = "allowed: a file in a folder that exists and can be written";

std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string temporaryNameFor(const std::string& path) {
    const std::filesystem::path name(path);
    return (std::filesystem::path(folderOf(path)) / ("." + name.filename().string() + ".XXXXXX"))
        .string();
}

// mkstemp in path's folder; -1 with errno set when the folder takes no file.
int makeTemporaryFile(const std::string& path, std::vector<char>& name) {
    const std::string pattern = temporaryNameFor(path);
    name.assign(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkstemp(name.data());
}

std::string pathError(std::string_view option, const std::string& path, const std::string& why) {
    return std::string(option) + " '" + path + "': cannot be written: " + why + "; " +
           allowedRecordPath;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// mkstemp makes the file for its owner only; a results file gets the modes
// any new file of the user gets.
void giveUsualModes(int fd) {
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask);
}

// A value of the config file's text as JSON: quoted text a string, true and
// false booleans, anything else a number.
Json configValue(const std::string& text) {
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"')) {
        return text.substr(1, text.size() - 2);
    }
    if (text == "true") return true;
    if (text == "false") return false;
    Json number = Json::parse(text, nullptr, false);
    return number.is_discarded() ? Json(text) : number;
}

Json configurationJson(const std::string& configFile) {
    Json configuration = Json::object();
    std::istringstream lines(configFile);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find(" = ");
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        configuration[line.substr(0, equals)] = configValue(line.substr(equals + 3));
    }
    return configuration;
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
        case StopReason::generations:
            break;
    }
    return "generations";
}

std::vector<float> decodedValues(const std::vector<Gene>& genes, const GaParameters& params) {
    std::vector<float> values(genes.size());
    decodeGenes(genes.data(), values.data(), static_cast<std::uint32_t>(genes.size()), params.min,
                params.max, params.max_int_value);
    return values;
}

// The island's best chromosome under entry, its fitness under fitnessKey.
void putSolution(Json& entry, const char* fitnessKey, const IslandRecord& island,
                 const GaParameters& params) {
    entry[fitnessKey] = island.finalFitness;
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
    putSolution(entry, "final_fitness", island, params);
    entry["generation_of_best"] = island.generationOfBest;
    entry["generations_run"] = island.generationsRun;
    entry["run_time_ms"] = island.runMilliseconds;
    entry["evaluations"] = island.evaluations;
    entry["host"] = island.hostName;
    entry["stopped_by"] = stopReasonName(island.stoppedBy);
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
    if (job.stoppedBySignal) return stopReasonName(StopReason::signal);
    if (job.islands.empty()) return stopReasonName(StopReason::generations);
    for (const IslandRecord& island : job.islands) {
        if (island.stoppedBy != job.islands.front().stoppedBy) return "mixed";
    }
    return stopReasonName(job.islands.front().stoppedBy);
}

// The island of the smallest final fitness, the lowest rank among equals;
// nullptr without islands.
const IslandRecord* bestIsland(const JobRecord& job) {
    const IslandRecord* best = nullptr;
    for (const IslandRecord& island : job.islands) {
        if (!best || island.finalFitness < best->finalFitness) best = &island;
    }
    return best;
}

// Nine significant digits give back the same float when read again.
std::string exactFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

bool reportWriteFailure(std::string_view option, const std::string& path,
                        const std::string& error) {
    if (error.empty()) return true;
    std::fprintf(stderr, "archipel: %.*s '%s': %s\n", static_cast<int>(option.size()),
                 option.data(), path.c_str(), error.c_str());
    return false;
}

}  // namespace

std::string checkRecordPath(std::string_view option, const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return pathError(option, path, "it is a folder");
    const std::string folder = folderOf(path);
    if (!std::filesystem::is_directory(folder, ignored)) {
        return pathError(option, path, "folder '" + folder + "' does not exist");
    }
    std::vector<char> name;
    const int fd = makeTemporaryFile(path, name);
    if (fd < 0) {
        return pathError(
            option, path,
            "no file can be made in folder '" + folder + "' (" + std::strerror(errno) + ")");
    }
    close(fd);
    unlink(name.data());
    return {};
}

std::string checkRecordPaths(const RunRecords& records) {
    if (!records.resultsFile.empty()) {
        std::string error = checkRecordPath("--results", records.resultsFile);
        if (!error.empty()) return error;
    }
    if (!records.historyFile.empty()) return checkRecordPath("--history", records.historyFile);
    return {};
}

std::string resultsJson(const JobRecord& job, const GaParameters& params,
                        const std::string& configFile) {
    Json results;
    results["configuration"] = configurationJson(configFile);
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
        results["best"] = nullptr;
    }
    return results.dump(2) + "\n";
}

std::string historyCsv(const JobRecord& job) {
    std::ostringstream out;
    out << "island,generation,best,mean,emigrated,migrant_taken\n";
    for (std::size_t i = 0; i < job.history.size(); ++i) {
        for (const HistoryRow& row : job.history[i]) {
            out << i + 1 << ',' << row.generation << ',' << exactFloat(row.best) << ','
                << exactFloat(row.mean) << ',' << row.emigrated << ',' << row.migrantsTaken << '\n';
        }
    }
    return out.str();
}

std::string writeFileAtomically(const std::string& path, const std::string& text) {
    std::vector<char> name;
    const int fd = makeTemporaryFile(path, name);
    if (fd < 0) {
        return std::string("cannot make a file in folder '") + folderOf(path) +
               "': " + std::strerror(errno);
    }
    giveUsualModes(fd);
    const bool written = writeAll(fd, text) && fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        unlink(name.data());
        return std::string("writing failed: ") + std::strerror(written ? errno : writeErrno) +
               "; the file is left as it was";
    }
    if (std::rename(name.data(), path.c_str()) != 0) {
        const int renameErrno = errno;
        unlink(name.data());
        return std::string("cannot rename the written file to it: ") + std::strerror(renameErrno);
    }
    return {};
}

bool writeRunRecords(const JobRecord& job, const GaParameters& params,
                     const std::string& configFile) {
    const RunRecords& records = params.records;
    bool written = true;
    if (!records.resultsFile.empty()) {
        written = reportWriteFailure("--results", records.resultsFile,
                                     writeFileAtomically(records.resultsFile,
                                                         resultsJson(job, params, configFile))) &&
                  written;
    }
    if (!records.historyFile.empty()) {
        written = reportWriteFailure("--history", records.historyFile,
                                     writeFileAtomically(records.historyFile, historyCsv(job))) &&
                  written;
    }
    return written;
}
