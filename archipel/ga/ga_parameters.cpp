/*
 * Answers questions about a run's parameters: the derived gene maximum, the strategy a rank runs,
 * the form of its message rows and the spelling of options. The functions keep no state and leave
 * the parameters they are given unchanged, so ranks holding equal parameters get equal answers.
 * Lookups by name compare against the function that spells the name, so each spelling is written
 * once. jobHasRealRows rests on jobRuns and in turn settles the row size and who evaluates
 * emigrants.
 */
#include "archipel/ga/ga_parameters.h"

#include <array>
#include <cmath>

#include "archipel/ga/problem.h"

float deriveMaxIntValue(std::uint32_t geneBits) {
    const float power = static_cast<float>(
        std::pow(static_cast<double>(2.0f), static_cast<double>(static_cast<float>(geneBits))));
    // 10 bits give 1024 - 1 = 1023. A float holds 24 significant bits, so from 25 bits on the
    // result rounds back up to the power itself: 33554431 becomes 33554432.
    return static_cast<float>(static_cast<double>(power) - 1.0);
}

GaParameters makeGaParameters() {
    GaParameters params;
    // Derived from the default geneBits; code that changes geneBits afterwards must derive this
    // again, or genes decode on the wrong scale.
    params.max_int_value = deriveMaxIntValue(params.geneBits);
    return params;
}

const Problem& problemOf(const GaParameters& params) {
    return *findProblem(params.problem);
}

void decodeRunGenes(const GaParameters& params, const Gene* genes, float* out,
                    std::uint32_t count) {
    // One min and max serve all count genes; params.bounds is not consulted here.
    decodeGenes(genes, out, count, params.min, params.max, params.max_int_value,
                params.operators.geneCode);
}

float chromosomeFitness(const GaParameters& params, const float* values) {
    return problemFitness(problemOf(params), values, params.dimension);
}

namespace {

// Lookup and name listing both walk this array, so a new topology must be added here as well as in
// the switch; the order here is the order of the listed names.
constexpr std::array topologies = {MigrationTopology::all, MigrationTopology::ring,
                                   MigrationTopology::random};

}  // namespace

const char* migrationTopologyName(MigrationTopology topology) {
    switch (topology) {
        case MigrationTopology::all:
            return "all";
        case MigrationTopology::ring:
            return "ring";
        case MigrationTopology::random:
            return "random";
    }
    return "all";
}

std::optional<MigrationTopology> findMigrationTopology(const std::string& name) {
    for (const MigrationTopology topology : topologies) {
        if (name == migrationTopologyName(topology)) return topology;
    }
    return std::nullopt;
}

const char* migrationScheduleName(MigrationSchedule schedule) {
    return schedule == MigrationSchedule::synchronous ? "synchronous" : "asynchronous";
}

std::optional<MigrationSchedule> findMigrationSchedule(const std::string& name) {
    for (const MigrationSchedule schedule :
         {MigrationSchedule::asynchronous, MigrationSchedule::synchronous}) {
        if (name == migrationScheduleName(schedule)) return schedule;
    }
    return std::nullopt;
}

std::string migrationTopologyNames(const char* separator) {
    std::string names;
    for (const MigrationTopology topology : topologies) {
        if (!names.empty()) names += separator;
        names += migrationTopologyName(topology);
    }
    return names;
}

bool islandsReport(const RunRecords& records) {
    return !records.resultsFile.empty() || !records.historyFile.empty() ||
           records.progress != ProgressMode::off;
}

bool serverEvaluatesEmigrants(const GaParameters& params) {
    // One real-valued strategy named anywhere in the job is enough to make this false, also for
    // emigrants of GA islands.
    return params.fitnessFile.empty() && !jobHasRealRows(params);
}

bool checkpointsExchanged(const CheckpointPlan& plan) {
    return !plan.file.empty() || !plan.resumeFile.empty();
}

namespace {

// findEngine and engineNames see only what is listed here; with a separator of ", " the names read
// "device, host, auto".
constexpr std::array engines = {Engine::device, Engine::host, Engine::automatic};
constexpr std::array deviceSequences = {DeviceSequence::standard, DeviceSequence::fused};

}  // namespace

const char* engineName(Engine engine) {
    switch (engine) {
        case Engine::host:
            return "host";
        case Engine::automatic:
            return "auto";
        case Engine::device:
            break;
    }
    return "device";
}

std::optional<Engine> findEngine(const std::string& name) {
    for (const Engine engine : engines) {
        if (name == engineName(engine)) return engine;
    }
    return std::nullopt;
}

std::string engineNames(const char* separator) {
    std::string names;
    for (const Engine engine : engines) {
        if (!names.empty()) names += separator;
        names += engineName(engine);
    }
    return names;
}

namespace {

constexpr Algorithm algorithms[] = {Algorithm::ga, Algorithm::de, Algorithm::cmaes};

}  // namespace

const char* algorithmName(Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::de:
            return "de";
        case Algorithm::cmaes:
            return "cmaes";
        case Algorithm::ga:
            break;
    }
    return "ga";
}

std::optional<Algorithm> findAlgorithm(const std::string& name) {
    for (const Algorithm algorithm : algorithms) {
        if (name == algorithmName(algorithm)) return algorithm;
    }
    return std::nullopt;
}

std::string algorithmNames(const char* separator) {
    std::string names;
    for (const Algorithm algorithm : algorithms) {
        if (!names.empty()) names += separator;
        names += algorithmName(algorithm);
    }
    return names;
}

Algorithm islandAlgorithm(const GaParameters& params, int rank) {
    const IslandAlgorithms& islands = params.islandAlgorithms;
    // A choice made for this very rank wins over both lists.
    if (const auto named = islands.byRank.find(rank); named != islands.byRank.end()) {
        return named->second;
    }
    const std::vector<Algorithm>& inTurn =
        islands.fileInTurn.empty() ? islands.inTurn : islands.fileInTurn;
    // Ranks below 1 must leave here, since rank - 1 would wrap to a huge index when made unsigned;
    // an empty list would make the modulo divide by zero.
    if (inTurn.empty() || rank < 1) return params.algorithm;
    // With the list ga, de the ranks 1, 2, 3 run ga, de, ga.
    return inTurn[static_cast<std::size_t>(rank - 1) % inTurn.size()];
}

GaParameters islandParameters(const GaParameters& params, int rank) {
    GaParameters island = params;
    island.algorithm = islandAlgorithm(params, rank);
    return island;
}

bool jobRuns(const GaParameters& params, Algorithm algorithm) {
    const IslandAlgorithms& islands = params.islandAlgorithms;
    if (params.algorithm == algorithm) return true;
    for (const auto* list : {&islands.inTurn, &islands.fileInTurn}) {
        for (const Algorithm a : *list) {
            if (a == algorithm) return true;
        }
    }
    for (const auto& [rank, a] : islands.byRank) {
        if (a == algorithm) return true;
    }
    return false;
}

bool jobHasRealRows(const GaParameters& params) {
    return jobRuns(params, Algorithm::de) || jobRuns(params, Algorithm::cmaes);
}

std::uint32_t messageRowWords(const GaParameters& params) {
    // With the default dimension of 20 a row takes 40 words in a job with real rows, 20 otherwise.
    return jobHasRealRows(params) ? 2 * params.dimension : params.dimension;
}

const char* deviceSequenceName(DeviceSequence sequence) {
    return sequence == DeviceSequence::fused ? "fused" : "standard";
}

std::optional<DeviceSequence> findDeviceSequence(const std::string& name) {
    for (const DeviceSequence sequence : deviceSequences) {
        if (name == deviceSequenceName(sequence)) return sequence;
    }
    return std::nullopt;
}

std::string deviceSequenceNames(const char* separator) {
    std::string names;
    for (const DeviceSequence sequence : deviceSequences) {
        if (!names.empty()) names += separator;
        names += deviceSequenceName(sequence);
    }
    return names;
}
