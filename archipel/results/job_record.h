// What a job keeps of its run for the results and history files: plain
// records that the islands fill and send (island_report.h) and the server
// gathers; results_file.h and history_file.h write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archipel/ga/gene.h"

// Why an island's generations ended.
// guard: the island's watchdog ended it while an objective call or its
// fitness kernel had not returned (kernel_guard.h).
enum class StopReason : std::uint32_t {
    generations,
    target,
    timeLimit,
    signal,
    evaluations,
    guard
};

// The fitness evaluations an island has made after generationsRun
// generations that received migrantsReceived migrants: every generation
// selects from one evaluated population (the first from the initial one),
// and every migrant received is evaluated once.
inline std::uint64_t evaluationsMade(std::uint32_t populationSize, std::uint32_t generationsRun,
                                     std::uint64_t migrantsReceived) {
    return std::uint64_t{populationSize} * generationsRun + migrantsReceived;
}

// One recorded generation of one island. The counts cover every generation
// since the island's previous row, so that they add up to the island's totals
// whatever the recording interval.
struct HistoryRow {
    std::uint32_t generation = 0;  // generations completed, from 1
    // The island's best fitness after it and the mean of the rows it
    // evaluated: floats for the GA, in full precision for a real-valued
    // strategy (exact).
    double best = 0.0;
    double mean = 0.0;
    std::uint32_t emigrated = 0;      // chromosomes sent to the server
    std::uint32_t migrantsTaken = 0;  // migrants that replaced a parent
    bool exact = false;               // best and mean are doubles of a real-valued strategy
};

// The names an island of the host engine records for its platform and
// device, by which the results tell its engine.
inline constexpr const char* hostEnginePlatformName = "host engine";
inline constexpr const char* hostEngineDeviceName = "CPU";

struct IslandRecord {
    int rank = 0;
    std::uint64_t seed = 0;
    std::uint32_t platformIndex = 0;
    std::uint32_t deviceIndex = 0;
    std::string platformName;
    std::string deviceName;
    float finalFitness = 0.0f;    // the value the island sends as its result
    std::vector<Gene> bestGenes;  // the chromosome of that value (a real row: two words a double)
    // A real-valued strategy's best value in full precision; absent for the
    // GA, whose value is finalFitness.
    std::optional<double> exactValue;
    std::uint32_t generationOfBest =
        0;  // the generation whose end first held it; 0: the initial one
    std::uint32_t generationsRun = 0;
    std::int64_t runMilliseconds = 0;
    StopReason stoppedBy = StopReason::generations;
    std::uint32_t chromosomesSent = 0;
    std::uint32_t requestsSent = 0;
    std::uint32_t migrantsReceived = 0;
    std::uint32_t migrantsTaken = 0;
    std::uint32_t historyRows = 0;   // rows the island sent in history batches
    std::uint32_t progressSent = 0;  // progress messages the island sent
    std::uint64_t evaluations = 0;   // evaluationsMade
    std::string hostName;            // the host the island ran on (with a results file)
    bool running = false;            // a checkpoint's record of an island still running
};

// A whole job as the server saw it: islands[i] belongs to rank i + 1. The
// history rows are not kept: the server writes them as they arrive
// (history_file.h).
struct JobRecord {
    int processes = 0;
    std::string mpiLibrary;        // the MPI library's version string
    bool stoppedBySignal = false;  // a signal to one of its processes stopped the job
    bool stopUnsaved = false;      // stopped so, and the stopping checkpoint could not be written
    std::string startedUtc;        // when the islands were started, ISO 8601 in UTC
    std::int64_t wallMilliseconds = 0;  // from then until the last island's report
    std::vector<IslandRecord> islands;
    bool historyWritten = true;  // false: the history file failed (reported then)
    // Written at a checkpoint: the islands' records are their runs so far.
    bool inProgress = false;
};
