/*
 * Runs an island's generations until a limit, a stopping rule or a failure ends them. runStrategy
 * tests the rules between generations, and evolveOneGeneration evaluates and selects, advances the
 * countdowns, exchanges with the server, then breeds. The countdowns and the last exchange travel
 * in ServerLink, while IslandPosition carries what a boundary callback sees and a run can start
 * from. The overloads that take an IslandState wrap it in a GaStrategy and follow the same path.
 */
#include "archipel/island/generation_loop.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "archipel/ga/selection.h"
#include "archipel/island/ga_strategy.h"
#include "archipel/island/island_log.h"
#include "archipel/island/kernel_guard.h"
#include "archipel/messaging/job_stop.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/messaging/migration_rounds.h"
#include "common/wall_clock.h"

namespace {

void emigrate(const Strategy& strategy, const GaParameters& params) {
    sendGenes(strategy.emigrantWords().data(), strategy.rowWords(), params.serverRank, TAG_GENES);
    // The value follows the genes only when the server cannot work it out itself, so both ends
    // must agree on this test.
    if (!serverEvaluatesEmigrants(params)) {
        sendValue(params.serverRank, TAG_FITNESS, strategy.sentValue());
    }
}

// Emigration, request and migrant intake of one generation.
void exchangeWithServer(Strategy& strategy, const GaParameters& params, ServerLink& link,
                        MigrationDue due) {
    if (due.emigrate) emigrate(strategy, params);
    if (due.request) sendValue(params.serverRank, TAG_REQUEST, strategy.sentValue());
    // This assigns the whole outcome, so the two flags must be set after it. The intake does not
    // wait: an answer to the request just sent may be taken in a later generation.
    link.lastExchange = takePendingMigrants(strategy, params, link.rank);
    link.lastExchange.emigrated = due.emigrate;
    link.lastExchange.requested = due.request;
}

// A round of the synchronous schedule, when the migration period falls due:
// the island's best and a request go to the server, and the island waits for
// the round's answer (migration_rounds.h), whose migrants it takes in the
// order they come. Between rounds nothing is exchanged.
void exchangeInRound(Strategy& strategy, const GaParameters& params, ServerLink& link,
                     MigrationDue due) {
    link.lastExchange = ExchangeOutcome{};
    // Only the migration period opens a round. A request due from stagnation alone sends nothing
    // here, though its countdown has already restarted.
    if (!due.emigrate) return;
    emigrate(strategy, params);
    sendValue(params.serverRank, TAG_REQUEST, strategy.sentValue());
    const std::uint32_t migrants = awaitRoundAnswer(params.serverRank);
    const int migrantTag = TAG_GENES + link.rank;
    const std::span<std::uint32_t> migrant = strategy.migrantSlot();
    // An answer of 0 migrants skips the loop, and the round still counts as emigrated and
    // requested.
    for (std::uint32_t i = 0; i < migrants; ++i) {
        awaitMessage(params.serverRank, migrantTag);
        recvGenes(migrant.data(), strategy.rowWords(), params.serverRank, migrantTag);
        ++link.lastExchange.migrantsReceived;
        if (strategy.offerMigrant(migrant)) ++link.lastExchange.migrantsTaken;
    }
    link.lastExchange.emigrated = true;
    link.lastExchange.requested = true;
}

void reportBreederFailure(int rank) {
    std::fprintf(stderr, "rank %d: island stops: its OpenCL device failed (see above)\n", rank);
}

}  // namespace

Countdowns startCountdowns(const GaParameters& params) {
    return Countdowns{params.migrationPeriod, params.stagnationLimit};
}

IslandPosition firstPosition(const GaParameters& params) {
    return IslandPosition{0, startCountdowns(params), 0};
}

// A period or limit of 0 turns its countdown off: it never falls due.
MigrationDue advanceCountdowns(Countdowns& countdowns, bool improved, const GaParameters& params) {
    MigrationDue due;
    // The improvement resets the count before the test, so an improving generation asks for
    // nothing on this account. With a limit of 3, three generations in a row without improvement
    // count 2, 1, 0, and the third makes the request.
    if (params.stagnationLimit > 0) {
        --countdowns.stagnation;
        if (improved) countdowns.stagnation = params.stagnationLimit;
        if (countdowns.stagnation <= 0) {
            countdowns.stagnation = params.stagnationLimit;
            due.request = true;
        }
    }
    // The period is tested first, so a countdown that is off is not decremented. A period of 5
    // falls due on the 5th call, the 10th and so on.
    if (params.migrationPeriod > 0 && --countdowns.migration <= 0) {
        countdowns.migration = params.migrationPeriod;
        due.emigrate = true;
        // Both countdowns set the same flag, so a generation in which both fall due still sends
        // one request.
        if (params.migration.requests == MigrantRequests::withEmigration) due.request = true;
    }
    return due;
}

bool takeMigrant(IslandState& state, const Gene* migrant, float* scratchRow,
                 const GaParameters& params) {
    decodeRows(params, migrant, scratchRow, 1);
    float value = 0.0f;
    state.evaluator->evaluateRows(migrant, scratchRow, 1, params.dimension, &value);
    // Comparisons are strict, and a replaced parent is dropped, not moved down. With parents
    // valued 3 and 5, a migrant of 2 leaves 2 and 5, one of 4 leaves 3 and 4, one of 3 leaves 3
    // and 3, and one of 5 is refused.
    if (value < state.firstValue) {
        state.firstValue = value;
        copyGenes(migrant, state.firstParent.data(), params.dimension);
        return true;
    }
    if (value < state.secondValue) {
        state.secondValue = value;
        copyGenes(migrant, state.secondParent.data(), params.dimension);
        return true;
    }
    return false;
}

ExchangeOutcome receivePendingMigrant(Strategy& strategy, const GaParameters& params, int rank) {
    ExchangeOutcome outcome;
    const int migrantTag = TAG_GENES + rank;
    // The probe keeps the island from blocking in recvGenes when nothing has come; the empty
    // outcome tells the caller so.
    if (!hasMessage(params.serverRank, migrantTag)) return outcome;
    const std::span<std::uint32_t> migrant = strategy.migrantSlot();
    recvGenes(migrant.data(), strategy.rowWords(), params.serverRank, migrantTag);
    outcome.migrantsReceived = 1;
    // The offer must come before the next receive, which writes over the same slot.
    outcome.migrantsTaken = strategy.offerMigrant(migrant) ? 1 : 0;
    return outcome;
}

ExchangeOutcome takePendingMigrants(Strategy& strategy, const GaParameters& params, int rank) {
    ExchangeOutcome total;
    // With an intake of 0 nothing is received. With 3 and two migrants waiting, the third probe
    // finds none and the loop ends at two.
    while (total.migrantsReceived < params.migration.intake) {
        const ExchangeOutcome one = receivePendingMigrant(strategy, params, rank);
        if (one.migrantsReceived == 0) break;
        total.migrantsReceived += one.migrantsReceived;
        total.migrantsTaken += one.migrantsTaken;
    }
    return total;
}

ExchangeOutcome receivePendingMigrant(IslandState& state, const GaParameters& params, int rank,
                                      float* scratchRow) {
    // The wrapper holds references and a pointer only, so what it changes stays in state after it
    // is gone.
    GaStrategy strategy(state, params, scratchRow);
    return receivePendingMigrant(strategy, params, rank);
}

ExchangeOutcome takePendingMigrants(IslandState& state, const GaParameters& params, int rank,
                                    float* scratchRow) {
    GaStrategy strategy(state, params, scratchRow);
    return takePendingMigrants(strategy, params, rank);
}

bool selectFromPopulation(IslandState& state, const GaParameters& params) {
    // True means the breeder has already put the fitness of the bred rows in state; otherwise they
    // are evaluated here.
    if (!state.breeder->takeBredFitness(state)) {
        state.evaluator->evaluateRows(state.chromosomes.data(), state.floats.data(),
                                      params.populationSize, params.dimension,
                                      state.fitness.data());
    }
    return selectParents(state.fitness.data(), state.chromosomes.data(), state.firstParent.data(),
                         state.secondParent.data(), state.firstValue, state.secondValue,
                         params.populationSize, params.dimension);
}

void breedNextPopulation(IslandState& state, const GaParameters& params) {
    // The draw fills the random values that breed then uses, so it comes first.
    state.breeder->drawGeneration(params);
    state.breeder->breed(state, params);
}

bool evolveOneGeneration(Strategy& strategy, const GaParameters& params, ServerLink& link) {
    // Selection comes first because the countdowns need to know whether it improved the best.
    const bool improved = strategy.tellPending();
    const MigrationDue due = advanceCountdowns(link.countdowns, improved, params);
    if (params.migration.schedule == MigrationSchedule::synchronous) {
        exchangeInRound(strategy, params, link, due);
    } else {
        exchangeWithServer(strategy, params, link, due);
    }
    // Breeding follows the exchange so that a migrant just taken can already be a parent of the
    // next population.
    strategy.askNext();
    return improved;
}

bool evolveOneGeneration(IslandState& state, const GaParameters& params, ServerLink& link) {
    GaStrategy strategy(state, params, link.scratchRow);
    return evolveOneGeneration(strategy, params, link);
}

std::optional<StopReason> stoppingRule(const Strategy& strategy, const GaParameters& params,
                                       std::int64_t startedMicroseconds) {
    // Reaching the target exactly is enough, and the target wins over the time limit when both
    // hold.
    if (params.target && strategy.bestValue() <= *params.target) return StopReason::target;
    if (params.timeLimitSeconds) {
        const auto elapsedSeconds =
            static_cast<double>(monotonicMicroseconds() - startedMicroseconds) / 1e6;
        // 2500000 microseconds make 2.5 seconds, which meets a limit of 2.5. The clock is read
        // between generations, so a run can pass its limit by the length of one.
        if (elapsedSeconds >= *params.timeLimitSeconds) return StopReason::timeLimit;
    }
    return std::nullopt;
}

bool runStrategy(Strategy& strategy, const GaParameters& params, const StrategyRun& run) {
    IslandPosition position = run.boundaries ? run.boundaries->start : firstPosition(params);
    // The scratch row stays null: the strategy brings its own, and only the IslandState form of
    // evolveOneGeneration reads the link's.
    ServerLink link{run.rank, nullptr, position.countdowns, {}};
    const GenerationBoundaries* boundaries = run.boundaries;
    const auto* atBoundary =
        boundaries && boundaries->atBoundary ? &boundaries->atBoundary : nullptr;
    if (run.watchdog) run.watchdog->runStarts();
    for (;;) {
        if (atBoundary) {
            // The countdowns advance in link, so they are copied back before the callback sees the
            // position. Standing ahead of the stop tests, the callback also gets the last
            // position: a fresh run of 3 generations calls it at 0, 1, 2 and 3.
            position.countdowns = link.countdowns;
            (*atBoundary)(position);
        }
        if (position.generation >= params.generations) break;
        std::optional<StopReason> rule = stoppingRule(strategy, params, run.startedMicroseconds);
        // The count is tested before a generation starts, so the one that crosses the budget is
        // still completed.
        if (!rule && params.evaluations &&
            strategy.evaluationsMade(position.generation, position.migrantsReceived) >=
                *params.evaluations) {
            rule = StopReason::evaluations;
        }
        // Asked last, and only while no other rule has ended the run.
        if (!rule && run.stop && islandStopAsked(*run.stop, params.serverRank)) {
            rule = StopReason::signal;
        }
        if (rule) {
            if (run.log) noteStop(*run.log, *rule);
            break;
        }
        if (run.watchdog) run.watchdog->generationStarts();
        evolveOneGeneration(strategy, params, link);
        position.migrantsReceived += link.lastExchange.migrantsReceived;
        ++position.generation;
        // Leaving here keeps a failed generation out of the log and away from the boundary
        // callback.
        if (strategy.failed()) {
            reportBreederFailure(run.rank);
            return false;
        }
        // The generation was counted above, so a fresh run's first is logged as 1.
        if (run.log) noteGeneration(*run.log, strategy, link.lastExchange, position.generation);
    }
    return true;
}

bool runGenerations(IslandState& state, const GaParameters& params, int rank, float* scratchRow,
                    std::int64_t startedMicroseconds, IslandLog* log, IslandStop* stop,
                    const GenerationBoundaries* boundaries) {
    GaStrategy strategy(state, params, scratchRow);
    return runStrategy(
        strategy, params,
        StrategyRun{rank, startedMicroseconds, log, stop, boundaries, state.watchdog.get()});
}

void tearDownIsland(IslandState& state) {
    state.watchdog.reset();
    // The evaluator goes before the breeder, since a device breeder holds the island's device, on
    // which a user's fitness runs.
    state.evaluator.reset();
    state.breeder.reset();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    for (auto* array : {&state.floats, &state.fitness}) std::vector<float>().swap(*array);
    for (auto* array :
         {&state.chromosomes, &state.firstParent, &state.secondParent, &state.migrant}) {
        std::vector<Gene>().swap(*array);
    }
}

void printRunTime(std::int64_t elapsedMilliseconds) {
    const auto ticks = static_cast<std::int32_t>(elapsedMilliseconds);
    // Whole milliseconds printed with %f: 1500 shows as 1500.000000.
    std::printf("\nVrijeme:%f\n\n", static_cast<double>(ticks));
}
