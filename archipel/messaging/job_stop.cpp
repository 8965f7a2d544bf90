/*
 * Carries a stop signal between server and islands by polling, so no call here waits for a
 * message. The caller's IslandStop or ServerStop keeps the state between calls: asked is never
 * cleared, and the told flags limit each word to one sending.
 */
#include "archipel/messaging/job_stop.h"

#include "archipel/messaging/message_layer.h"
#include "common/stop_signal.h"

namespace {

constexpr float stopMessageValue = 0.0f;  // nobody reads it

bool takeStopWord(int source) {
    // The probe comes first because recvValue would block until a word arrived.
    if (!hasMessage(source, TAG_STOP)) return false;
    (void)recvValue(source, TAG_STOP);
    return true;
}

}  // namespace

void passOnOwnStop(IslandStop& stop, int server) {
    if (!stop.passesWord) return;
    if (stopSignalled() && !stop.toldServer) {
        sendValue(server, TAG_STOP, stopMessageValue);
        stop.toldServer = true;
    }
}

bool islandStopAsked(IslandStop& stop, int server) {
    if (!stop.passesWord) {
        if (stopSignalled()) stop.asked = true;
        return stop.asked;
    }
    if (stopSignalled() && !stop.toldServer) {
        passOnOwnStop(stop, server);
        stop.asked = true;
    }
    // An island that is already stopping leaves the server's word unreceived.
    if (!stop.asked && takeStopWord(server)) stop.asked = true;
    return stop.asked;
}

void takeStopWords(ServerStop& stop, int size) {
    // Ahead of the passesWord check, so the server's own signal counts even in a job without
    // messages.
    if (stopSignalled()) stop.asked = true;
    if (!stop.passesWord) return;
    for (int island = 1; island < size; ++island) {
        if (takeStopWord(island)) stop.asked = true;
    }
}

void relayStop(ServerStop& stop, const MigrationTable& table, int size) {
    takeStopWords(stop, size);
    if (!stop.passesWord || !stop.asked || stop.toldIslands) return;
    for (int island = 1; island < size; ++island) {
        // A signalled island gets the word back too, unless its result is in.
        if (!table.resultTaken[island]) sendValue(island, TAG_STOP, stopMessageValue);
    }
    stop.toldIslands = true;
}

void takeLateStopWords(ServerStop& stop, int size) {
    takeStopWords(stop, size);
}
