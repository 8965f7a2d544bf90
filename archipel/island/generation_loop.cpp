#include "archipel/island/generation_loop.h"

#include <cstdio>
#include <memory>

#include "archipel/ga/selection.h"
#include "archipel/island/island_log.h"
#include "archipel/island/kernel_guard.h"
#include "archipel/messaging/job_stop.h"
#include "archipel/messaging/message_layer.h"
#include "archipel/messaging/migration_rounds.h"
#include "common/wall_clock.h"

namespace {

void emigrate(const IslandState& state, const GaParameters& params) {
    sendGenes(state.firstParent.data(), params.dimension, params.serverRank, TAG_GENES);
    if (!serverEvaluatesEmigrants(params)) {
        sendValue(params.serverRank, TAG_FITNESS, state.firstValue);
    }
}

// Emigration, request and migrant intake of one generation.
void exchangeWithServer(IslandState& state, const GaParameters& params, ServerLink& link,
                        MigrationDue due) {
    if (due.emigrate) emigrate(state, params);
    if (due.request) sendValue(params.serverRank, TAG_REQUEST, state.firstValue);
    link.lastExchange = takePendingMigrants(state, params, link.rank, link.scratchRow);
    link.lastExchange.emigrated = due.emigrate;
    link.lastExchange.requested = due.request;
}

// A round of the synchronous schedule, when the migration period falls due:
// the island's best and a request go to the server, and the island waits for
// the round's answer (migration_rounds.h), whose migrants it takes in the
// order they come. Between rounds nothing is exchanged.
void exchangeInRound(IslandState& state, const GaParameters& params, ServerLink& link,
                     MigrationDue due) {
    link.lastExchange = ExchangeOutcome{};
    if (!due.emigrate) return;
    emigrate(state, params);
    sendValue(params.serverRank, TAG_REQUEST, state.firstValue);
    const std::uint32_t migrants = awaitRoundAnswer(params.serverRank);
    const int migrantTag = TAG_GENES + link.rank;
    for (std::uint32_t i = 0; i < migrants; ++i) {
        awaitMessage(params.serverRank, migrantTag);
        recvGenes(state.migrant.data(), params.dimension, params.serverRank, migrantTag);
        ++link.lastExchange.migrantsReceived;
        if (takeMigrant(state, state.migrant.data(), link.scratchRow, params)) {
            ++link.lastExchange.migrantsTaken;
        }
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
    if (params.stagnationLimit > 0) {
        --countdowns.stagnation;
        if (improved) countdowns.stagnation = params.stagnationLimit;
        if (countdowns.stagnation <= 0) {
            countdowns.stagnation = params.stagnationLimit;
            due.request = true;
        }
    }
    if (params.migrationPeriod > 0 && --countdowns.migration <= 0) {
        countdowns.migration = params.migrationPeriod;
        due.emigrate = true;
        if (params.migration.requests == MigrantRequests::withEmigration) due.request = true;
    }
    return due;
}

bool takeMigrant(IslandState& state, const Gene* migrant, float* scratchRow,
                 const GaParameters& params) {
    decodeRows(params, migrant, scratchRow, 1);
    float value = 0.0f;
    state.evaluator->evaluateRows(migrant, scratchRow, 1, params.dimension, &value);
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

ExchangeOutcome receivePendingMigrant(IslandState& state, const GaParameters& params, int rank,
                                      float* scratchRow) {
    ExchangeOutcome outcome;
    const int migrantTag = TAG_GENES + rank;
    if (!hasMessage(params.serverRank, migrantTag)) return outcome;
    recvGenes(state.migrant.data(), params.dimension, params.serverRank, migrantTag);
    outcome.migrantsReceived = 1;
    outcome.migrantsTaken = takeMigrant(state, state.migrant.data(), scratchRow, params) ? 1 : 0;
    return outcome;
}

ExchangeOutcome takePendingMigrants(IslandState& state, const GaParameters& params, int rank,
                                    float* scratchRow) {
    ExchangeOutcome total;
    while (total.migrantsReceived < params.migration.intake) {
        const ExchangeOutcome one = receivePendingMigrant(state, params, rank, scratchRow);
        if (one.migrantsReceived == 0) break;
        total.migrantsReceived += one.migrantsReceived;
        total.migrantsTaken += one.migrantsTaken;
    }
    return total;
}

bool selectFromPopulation(IslandState& state, const GaParameters& params) {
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
    state.breeder->drawGeneration(params);
    state.breeder->breed(state, params);
}

bool evolveOneGeneration(IslandState& state, const GaParameters& params, ServerLink& link) {
    const bool improved = selectFromPopulation(state, params);
    const MigrationDue due = advanceCountdowns(link.countdowns, improved, params);
    if (params.migration.schedule == MigrationSchedule::synchronous) {
        exchangeInRound(state, params, link, due);
    } else {
        exchangeWithServer(state, params, link, due);
    }
    breedNextPopulation(state, params);
    return improved;
}

std::optional<StopReason> stoppingRule(const IslandState& state, const GaParameters& params,
                                       std::int64_t startedMicroseconds) {
    if (params.target && state.firstValue <= *params.target) return StopReason::target;
    if (params.timeLimitSeconds) {
        const auto elapsedSeconds =
            static_cast<double>(monotonicMicroseconds() - startedMicroseconds) / 1e6;
        if (elapsedSeconds >= *params.timeLimitSeconds) return StopReason::timeLimit;
    }
    return std::nullopt;
}

bool runGenerations(IslandState& state, const GaParameters& params, int rank, float* scratchRow,
                    std::int64_t startedMicroseconds, IslandLog* log, IslandStop* stop,
                    const GenerationBoundaries* boundaries) {
    IslandPosition position = boundaries ? boundaries->start : firstPosition(params);
    ServerLink link{rank, scratchRow, position.countdowns, {}};
    const auto* atBoundary =
        boundaries && boundaries->atBoundary ? &boundaries->atBoundary : nullptr;
    GenerationWatchdog* const watchdog = state.watchdog.get();
    if (watchdog) watchdog->runStarts();
    for (;;) {
        if (atBoundary) {
            position.countdowns = link.countdowns;
            (*atBoundary)(position);
        }
        if (position.generation >= params.generations) break;
        std::optional<StopReason> rule = stoppingRule(state, params, startedMicroseconds);
        if (!rule && params.evaluations &&
            evaluationsMade(params.populationSize, position.generation,
                            position.migrantsReceived) >= *params.evaluations) {
            rule = StopReason::evaluations;
        }
        if (!rule && stop && islandStopAsked(*stop, params.serverRank)) rule = StopReason::signal;
        if (rule) {
            if (log) noteStop(*log, *rule);
            break;
        }
        if (watchdog) watchdog->generationStarts();
        evolveOneGeneration(state, params, link);
        position.migrantsReceived += link.lastExchange.migrantsReceived;
        ++position.generation;
        if (state.breeder->failed()) {
            reportBreederFailure(rank);
            return false;
        }
        if (log) noteGeneration(*log, state, params, link.lastExchange, position.generation);
    }
    return true;
}

void tearDownIsland(IslandState& state) {
    state.watchdog.reset();
    state.evaluator.reset();
    state.breeder.reset();
    for (auto* array : {&state.floats, &state.fitness}) std::vector<float>().swap(*array);
    for (auto* array :
         {&state.chromosomes, &state.firstParent, &state.secondParent, &state.migrant}) {
        std::vector<Gene>().swap(*array);
    }
}

void printRunTime(std::int64_t elapsedMilliseconds) {
    const auto ticks = static_cast<std::int32_t>(elapsedMilliseconds);
    std::printf("\nVrijeme:%f\n\n", static_cast<double>(ticks));
}
