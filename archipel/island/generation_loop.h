// The island's generations: evaluation and selection on the host, migration
// with the server, breeding and decoding on the device; then the run-time
// line, the teardown and the result message.
#pragma once

#include <cstdint>
#include <optional>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/island_state.h"
#include "archipel/results/job_record.h"

struct IslandLog;
struct IslandStop;

struct Countdowns {
    int migration = 0;   // generations until the next emigration
    int stagnation = 0;  // generations without a new parent until the next request
};

struct MigrationDue {
    bool emigrate = false;  // send the first parent to the server
    bool request = false;   // ask the server for migrants
};

// What an island's last generation exchanged with the server.
struct ExchangeOutcome {
    bool emigrated = false;
    bool requested = false;
    std::uint32_t migrantsReceived = 0;
    std::uint32_t migrantsTaken = 0;  // received migrants that replaced a parent
};

// What an island of a job needs for its exchange with the server.
struct ServerLink {
    int rank = 0;                 // the island's rank
    float* scratchRow = nullptr;  // params.dimension floats; migrants are decoded into it
    Countdowns countdowns;
    ExchangeOutcome lastExchange;
};

Countdowns startCountdowns(const GaParameters& params);

// Counts one generation down and restarts what falls due. An improvement
// restarts the stagnation countdown; taking a migrant does not.
MigrationDue advanceCountdowns(Countdowns& countdowns, bool improved, const GaParameters& params);

// The fitness of every individual from the decoded population.
void evaluatePopulation(IslandState& state, const GaParameters& params);

// Evaluates a received migrant (decoded into scratchRow; with a user fitness
// on the island's device) and lets it replace
// the first parent, or else the second, when it is strictly better. Returns
// true when it was taken.
bool takeMigrant(IslandState& state, const Gene* migrant, float* scratchRow,
                 const GaParameters& params);

// Receives the first migrant pending for this island, if any, and offers it
// to takeMigrant. At most one migrant per call. Returns whether one was received.
bool takePendingMigrant(IslandState& state, const GaParameters& params, int rank,
                        float* scratchRow);

// takePendingMigrant, telling also whether the migrant was taken.
ExchangeOutcome receivePendingMigrant(IslandState& state, const GaParameters& params, int rank,
                                      float* scratchRow);

// Up to params.migration.intake calls of receivePendingMigrant, fewer when no
// migrant is left pending; what they received and took, added up.
ExchangeOutcome takePendingMigrants(IslandState& state, const GaParameters& params, int rank,
                                    float* scratchRow);

// Fresh crossover masks and mutation values for every gene from the
// process's generator: a pass of two draws per gene (mask, mutation value),
// gene by gene; for genes wider than 15 bits then a second pass of one draw
// per gene, in the same order, for bits 15..29 of its mask
// (drawMaskHighBits).
void drawRandomValues(IslandState& state, const GaParameters& params);

// Uploads the parents and random values, runs crossover, mutation and
// calculateFloats (or, with the fused device sequence, the same in one
// kernel: fused_breeding.h), and reads back the genes and the decoded population. With
// a user fitness evaluateFitness runs too, and the fitness comes back in
// place of the decoded population: the host then evaluates nothing. The
// final blocking read is the only wait. Failures leave state.device.failed set.
void breedOnDevice(IslandState& state);

// One generation, in this order: evaluation and selection; with a link, the
// countdowns and the exchange with the server; fresh random values; breeding
// on the device, or on the host with params.engine host (breedOnHost). Without a link (an island
// alone, as the benchmark runs it) nothing is exchanged. Returns whether selection found a better
// parent.
bool evolveOneGeneration(IslandState& state, const GaParameters& params, ServerLink* link);

// The generations of a prepared island that has its start message, each one
// evolveOneGeneration with the server. Returns false, after saying why on
// standard error, when the device failed.
// Before each generation the stopping rules are asked (stoppingRuleMet); the
// run then ends as after its last generation. With a log, every generation's
// outcome is noted in it (island_log.h). With stop, a graceful stop of the
// job (job_stop.h) is one more rule, asked after the others; stop->asked
// tells afterwards whether it ended the run.
bool runGenerations(IslandState& state, const GaParameters& params, int rank, float* scratchRow,
                    std::int64_t startedMilliseconds, IslandLog* log = nullptr,
                    IslandStop* stop = nullptr);

// The stopping rule that holds before a generation, if any: the target
// first, then the time limit. runGenerations then asks the evaluation budget
// (evaluationsMade) and the graceful stop.
std::optional<StopReason> stoppingRule(const IslandState& state, const GaParameters& params,
                                       std::int64_t startedMilliseconds);

// Whether the island's best has reached params.target, or its run time since
// startedMilliseconds (monotonicMilliseconds) has reached params.timeLimitSeconds.
bool stoppingRuleMet(const IslandState& state, const GaParameters& params,
                     std::int64_t startedMilliseconds);

// Releases the device objects in their fixed order (none for the host
// engine) and the host arrays.
void tearDownIsland(IslandState& state);

// "\nVrijeme:%f\n\n" with a whole number of milliseconds.
void printRunTime(std::int64_t elapsedMilliseconds);
