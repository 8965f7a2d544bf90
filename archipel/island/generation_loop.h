// The island's generations, for any strategy (strategy.h): the values of the
// rows proposed last (for the GA, selection after the evaluator, unless the
// breeder evaluated with its breeding), the exchange with the server, and
// the next rows (the GA's draws and breeding); then the run-time line and
// the teardown.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/exchange_outcome.h"
#include "archipel/island/island_position.h"
#include "archipel/island/island_state.h"
#include "archipel/results/job_record.h"
#include "archipel/strategy/strategy.h"

struct IslandLog;
struct IslandStop;
class GenerationWatchdog;

struct MigrationDue {
    bool emigrate = false;  // send the first parent to the server
    bool request = false;   // ask the server for migrants
};

// What an island of a job needs for its exchange with the server.
struct ServerLink {
    int rank = 0;  // the island's rank
    // params.dimension floats, where a GA island decodes migrants; a strategy
    // run needs none.
    float* scratchRow = nullptr;
    Countdowns countdowns;
    ExchangeOutcome lastExchange;
};

Countdowns startCountdowns(const GaParameters& params);

// Where a run that starts from its initial population stands: no generation
// done, both countdowns full.
IslandPosition firstPosition(const GaParameters& params);

// Where runGenerations starts and what it calls at each generation boundary,
// for a run that keeps checkpoints of itself; a run without them passes
// none.
struct GenerationBoundaries {
    // A restored island's position (restoreIsland), or firstPosition.
    IslandPosition start;
    // Called at every boundary, the one the run starts at and the one after
    // its last generation included, before the stopping rules are asked, with
    // where the loop stands; the island's arrays and generator then hold
    // what captureIsland saves. When the run ends (its generations done, or
    // a stopping rule) the island still stands at the last boundary it was
    // called with, so a capture after runGenerations returns, with that
    // position, is the same. May be empty.
    std::function<void(const IslandPosition&)> atBoundary;
};

// Counts one generation down and restarts what falls due. An improvement
// restarts the stagnation countdown; taking a migrant does not.
MigrationDue advanceCountdowns(Countdowns& countdowns, bool improved, const GaParameters& params);

// Evaluates a received migrant (decoded into scratchRow) with the island's
// evaluator and lets it replace the first parent, or else the second, when
// it is strictly better. Returns true when it was taken.
bool takeMigrant(IslandState& state, const Gene* migrant, float* scratchRow,
                 const GaParameters& params);

// Receives the first migrant pending for this island, if any, and offers it
// to the strategy: what was received and taken (at most one migrant). The
// GA's form offers it to takeMigrant.
ExchangeOutcome receivePendingMigrant(Strategy& strategy, const GaParameters& params, int rank);
ExchangeOutcome receivePendingMigrant(IslandState& state, const GaParameters& params, int rank,
                                      float* scratchRow);

// Up to params.migration.intake calls of receivePendingMigrant, fewer when no
// migrant is left pending; what they received and took, added up.
ExchangeOutcome takePendingMigrants(Strategy& strategy, const GaParameters& params, int rank);
ExchangeOutcome takePendingMigrants(IslandState& state, const GaParameters& params, int rank,
                                    float* scratchRow);

// Evaluation (unless the breeder evaluated with its breeding) and
// selection of the population bred last. Returns whether selection found a
// better parent.
bool selectFromPopulation(IslandState& state, const GaParameters& params);

// The breeder's draws of one generation and its breeding of the next
// population from the parents.
void breedNextPopulation(IslandState& state, const GaParameters& params);

// One generation of an island of a job, in this order: the strategy's
// tellPending (the GA's selection); the countdowns and the exchange with the
// server; its askNext (the GA's breeding). Returns whether the best
// improved. The GA's form runs its GaStrategy.
bool evolveOneGeneration(Strategy& strategy, const GaParameters& params, ServerLink& link);
bool evolveOneGeneration(IslandState& state, const GaParameters& params, ServerLink& link);

// What a strategy's run needs beside the strategy and the parameters.
struct StrategyRun {
    int rank = 0;
    std::int64_t startedMicroseconds = 0;  // monotonicMicroseconds when the run started
    IslandLog* log = nullptr;
    IslandStop* stop = nullptr;
    const GenerationBoundaries* boundaries = nullptr;
    GenerationWatchdog* watchdog = nullptr;
};

// The generations of a prepared island that has its start message, each one
// evolveOneGeneration, with the stopping rules, log, stop, boundaries and
// watchdog as runGenerations describes them.
bool runStrategy(Strategy& strategy, const GaParameters& params, const StrategyRun& run);

// The generations of a prepared GA island that has its start message, each
// one evolveOneGeneration (runStrategy of its GaStrategy). Returns false, after saying why on
// standard error, when the breeder failed.
// Before each generation the stopping rules are asked (stoppingRule); the
// run then ends as after its last generation. With a log, every generation's
// outcome is noted in it (island_log.h). With stop, a graceful stop of the
// job (job_stop.h) is one more rule, asked after the others; stop->asked
// tells afterwards whether it ended the run. With state.watchdog (a user
// fitness under a time limit or a kernel timeout), a generation that does
// not return by its deadline ends the job. With boundaries, the run starts
// at boundaries->start and calls boundaries->atBoundary at each boundary;
// without, it starts at firstPosition.
bool runGenerations(IslandState& state, const GaParameters& params, int rank, float* scratchRow,
                    std::int64_t startedMicroseconds, IslandLog* log = nullptr,
                    IslandStop* stop = nullptr, const GenerationBoundaries* boundaries = nullptr);

// The stopping rule that holds before a generation, if any: the target
// first, then the time limit, on monotonicMicroseconds's clock.
// runGenerations then asks the evaluation budget (evaluationsMade) and the
// graceful stop.
std::optional<StopReason> stoppingRule(const Strategy& strategy, const GaParameters& params,
                                       std::int64_t startedMicroseconds);

// Releases the breeder with everything it holds (for a device breeder its
// device objects in their fixed order), the evaluator and the host arrays.
void tearDownIsland(IslandState& state);

// "\nVrijeme:%f\n\n" with a whole number of milliseconds.
void printRunTime(std::int64_t elapsedMilliseconds);
