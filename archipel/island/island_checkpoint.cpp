/*
 * Answers the server's checkpoint asks from inside the generation loop. makeIslandCheckpoints
 * gathers what the answers draw on, and atCheckpointBoundary then runs at a generation boundary:
 * it remembers the position, takes waiting asks and sends the state once one is due. sendLastState
 * reuses the remembered position, so it belongs after the loop. The strategy, parameters, log and
 * stop are held by pointer and must outlive the returned object.
 */
#include "archipel/island/island_checkpoint.h"

#include "archipel/island/island_log.h"
#include "archipel/messaging/island_report.h"
#include "archipel/messaging/message_layer.h"
#include "common/wall_clock.h"

namespace {

// Generation 0 in an ask means the next boundary, whichever it is. Otherwise an ask for 40 first
// seen at 42 is answered at 42, not missed.
bool dueAt(const CheckpointAsk& ask, const IslandPosition& position) {
    return ask.atGeneration == 0 || position.generation >= ask.atGeneration;
}

void sendState(IslandCheckpoints& checkpoints, std::uint32_t kind, std::uint32_t number,
               const IslandPosition& position) {
    IslandStateMessage message;
    message.kind = kind;
    message.number = number;
    message.generation = position.generation;
    message.migrantsReceived = position.migrantsReceived;
    message.reportWords = reportSoFar(checkpoints, position);
    message.state = checkpoints.capture(position);
    sendIslandState(message, checkpoints.params->serverRank, checkpoints.size);
}

}  // namespace

IslandCheckpoints makeIslandCheckpoints(const Strategy& strategy, CaptureAtBoundary capture,
                                        const GaParameters& params, IslandLog* log,
                                        IslandStop& stop, std::int64_t startedMilliseconds) {
    IslandCheckpoints checkpoints;
    checkpoints.strategy = &strategy;
    checkpoints.capture = std::move(capture);
    checkpoints.params = &params;
    checkpoints.log = log;
    checkpoints.stop = &stop;
    checkpoints.size = jobSize();
    checkpoints.stopTimed = params.migration.schedule == MigrationSchedule::synchronous;
    checkpoints.startedMilliseconds = startedMilliseconds;
    return checkpoints;
}

std::vector<std::uint32_t> reportSoFar(const IslandCheckpoints& checkpoints,
                                       const IslandPosition& position) {
    if (!checkpoints.log) return {};
    const Strategy& strategy = *checkpoints.strategy;
    // A copy, so that the running record which noteGeneration compares and adds to stays
    // untouched.
    IslandRecord record = checkpoints.log->record;
    record.finalFitness = strategy.sentValue();
    const auto words = strategy.emigrantWords();
    record.bestGenes.assign(words.begin(), words.end());
    if (checkpoints.log->exactValues) record.exactValue = strategy.bestValue();
    record.generationsRun = position.generation;
    record.runMilliseconds = monotonicMilliseconds() - checkpoints.startedMilliseconds;
    record.evaluations = strategy.evaluationsMade(position.generation, position.migrantsReceived);
    return encodeIslandRecord(record);
}

void atCheckpointBoundary(IslandCheckpoints& checkpoints, const IslandPosition& position) {
    // Noted before the early return below, since sendLastState needs it even when no ask is due.
    checkpoints.last = position;
    const int server = checkpoints.params->serverRank;
    if (checkpoints.stopTimed) passOnOwnStop(*checkpoints.stop, server);
    // Drains the waiting asks; a newer one replaces an older one still pending, and one not yet
    // due stays for later boundaries.
    CheckpointAsk ask;
    while (takeCheckpointAsk(ask, server, checkpoints.size)) checkpoints.pending = ask;
    if (!checkpoints.pending || !dueAt(*checkpoints.pending, position)) return;
    sendState(checkpoints, stateAnswer, checkpoints.pending->number, position);
    if (checkpoints.pending->stopThere) checkpoints.stop->asked = true;
    // Cleared so that the next boundary does not answer it again.
    checkpoints.pending.reset();
}

void sendLastState(IslandCheckpoints& checkpoints) {
    sendState(checkpoints, stateFinal, 0, checkpoints.last);
}
