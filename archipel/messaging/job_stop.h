// A graceful stop of the whole job, asked for by a signal to any of its
// processes (common/stop_signal.h). The process that is signalled passes the
// word on, so that a signal to the launcher (which passes some on to every
// process) and a signal to one process (kill, a node's own agent) end the
// job the same way: every island at its next generation boundary, with its
// results sent as after its last generation.
//
//   stop       server -> island r    TAG_STOP    one float, discarded: stop at the
//                                                next generation boundary
//   signalled  island r -> server    TAG_STOP    one float, discarded: island r was
//                                                signalled; the server tells the others
//
// Neither is sent unless a signal came: a job that nobody signals sends
// nothing new. Each is sent at most once per process. In a job started
// without options (passesWord false) neither is sent nor looked for: every
// process stops on its own signal only, with no MPI call beyond the
// protocol's.
#pragma once

#include "archipel/messaging/migration_table.h"

struct IslandStop {
    bool passesWord = true;   // false: its own signal only, no messages
    bool asked = false;       // the island stops at its next boundary
    bool toldServer = false;  // its own signal has been passed on
};

// At a generation boundary: whether the island should stop, for its own
// stop signal or the server's message (taken then). Its own signal is passed
// on to server once.
bool islandStopAsked(IslandStop& stop, int server);

// At a generation boundary of an island whose stop the server times (the
// synchronous schedule with checkpoints): passes its own signal on to
// server once, and no more; the island stops where the server's checkpoint
// ask says.
void passOnOwnStop(IslandStop& stop, int server);

struct ServerStop {
    bool passesWord = true;    // false: its own signal only, no messages
    bool asked = false;        // the server was signalled or an island was
    bool toldIslands = false;  // the stop message has gone out
};

// One service pass: takes the islands' word of a signal, and once the server
// itself or any island was signalled, sends the stop message to every island
// whose result is not in yet.
void relayStop(ServerStop& stop, const MigrationTable& table, int size);

// One service pass of a server that times the stop itself: takes the
// islands' word of a signal and notes its own, and sends nothing.
void takeStopWords(ServerStop& stop, int size);

// After the last result: a word that an island sent just before it, so that
// the server knows the job was stopped by a signal.
void takeLateStopWords(ServerStop& stop, int size);
