// The message layer: every message between the migration server and the
// islands goes through these operations, as MPI point-to-point messages on
// MPI_COMM_WORLD. Every probe and receive names one source and one tag.
//
// Who sends what (r is the island's rank, the server is rank 0):
//   ready      island r -> server    TAG_START        one float, discarded
//   start      server -> island r    TAG_START        one float, only probed
//   chromosome island r -> server    TAG_GENES        one gene row
//   its value  island r -> server    TAG_FITNESS      one float, right after the
//                                                     row, only with a user fitness
//   request    island r -> server    TAG_REQUEST      one float, discarded
//   migrant    server -> island r    TAG_GENES + r    one gene row
//   result     island r -> server    TAG_RESULT       one float
//
// Only when the run keeps records of itself (islandsReport: --results,
// --history or --progress), on tags of their own below TAG_GENES:
//   paths      server -> island r    TAG_PATHS        one float: 1 the record files can be
//                                                     written, 0 the job stops; before the
//                                                     islands open their devices
//   progress   island r -> server    TAG_PROGRESS     words: generation and best, at most
//                                                     every progressInterval
//   history    island r -> server    TAG_HISTORY      words: a batch of history rows
//   report     island r -> server    TAG_REPORT       words: the island's record, after its
//                                                     last generation and before its result
// (the words' layouts are in island_report.cpp). Without those options these
// messages are never sent.
//
// Only when a signal asks the job to stop (job_stop.h), on a tag of its own:
//   stop       server -> island r    TAG_STOP         one float, discarded
//   signalled  island r -> server    TAG_STOP         one float, discarded
//
// Only with --checkpoint or --resume, on two tags above the migrant tags
// (checkpoint_exchange.h): checkpoint asks, island states, resume states.
//
// Only with --migration-schedule synchronous (migration_rounds.h):
//   round answer server -> island r  TAG_ROUND        one float: migrant rows that follow
//
// Only when options or a config file are given, before any role starts
// (configuration_check.h), on TAG_STOP's number (TAG_CONFIGURATION):
//   configuration island r -> server TAG_CONFIGURATION words: its configuration text
//   verdict    server -> island r    TAG_CONFIGURATION one float: 1 run, 0 stop
//   job seed   server -> island r    TAG_CONFIGURATION two words, after a verdict 1
//                                    when the job has no --seed
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archipel/ga/gene.h"

constexpr int TAG_START = 0;
constexpr int TAG_REQUEST = 2;
constexpr int TAG_RESULT = 3;
constexpr int TAG_PATHS = 1;
constexpr int TAG_PROGRESS = 4;
constexpr int TAG_HISTORY = 5;
constexpr int TAG_REPORT = 6;
constexpr int TAG_STOP = 7;
constexpr int TAG_ROUND = 8;
// The highest tag below TAG_GENES; the results file's messages take others
// among 1 and 4..6, the graceful stop 7, the synchronous schedule's rounds 8.
constexpr int TAG_FITNESS = 9;
constexpr int TAG_GENES = 10;  // chromosomes to the server; TAG_GENES + r: migrants to island r

// Non-blocking sends of one float or one row of count genes. The payload is
// copied first, so the caller may change or drop its own at once.
void sendValue(int dest, int tag, float value);
void sendGenes(const Gene* row, std::uint32_t count, int dest, int tag);

// A non-blocking send of count 32-bit words, copied first like the others.
void sendWords(const std::uint32_t* words, std::size_t count, int dest, int tag);

// Blocks until a message of words from source with tag is there and
// receives it whole, whatever its length; a message held by holdWords comes
// first.
std::vector<std::uint32_t> recvWords(int source, int tag);

// Receives every message of words from source with tag that MPI has now and
// keeps them, in order, for later recvWords (hasMessage sees them): the
// sender's sends complete although their reader is not ready for them.
// Returns how many it took.
std::size_t holdWords(int source, int tag);

// Blocking receives; call them only after hasMessage has seen the message.
float recvValue(int source, int tag);
void recvGenes(Gene* row, std::uint32_t count, int source, int tag);

// True while a message from source with tag is pending; takes nothing and
// never blocks.
bool hasMessage(int source, int tag);

// Polls hasMessage until the message is there, pausing between polls as
// idle_backoff.h says; takes nothing.
void awaitMessage(int source, int tag);

// Takes the layer for the calling thread for good: any other thread that
// enters it from now on waits forever. An island's watchdog calls it before
// it sends the island's last records itself, its own thread stuck in an
// objective that may yet return.
void seizeMessageLayer();

// Messages received so far by this process (every receive counts one): a
// loop of polls sees from it whether a pass took anything.
std::uint64_t messagesReceived();

// How long flushSends waits for the outstanding sends before it gives up on
// them (see flushSendsWithin): defaultFlushSendsBound, or the milliseconds
// that the environment variable flushBoundVariable gives (tests of a late
// process shorten it).
constexpr std::chrono::milliseconds defaultFlushSendsBound{10000};
constexpr const char* flushBoundVariable = "ARCHIPEL_FLUSH_MILLISECONDS";
std::chrono::milliseconds flushSendsBound();

// Completes every outstanding send before shutdown, within flushSendsBound().
void flushSends();

// Waits until every outstanding send has completed or bound has passed. Sends
// still incomplete then are reported on standard error and given up: their
// requests are cancelled and freed, their payload copies kept until the
// process ends.
// Returns how many sends were given up; the list is empty afterwards.
std::size_t flushSendsWithin(std::chrono::steady_clock::duration bound);

// Sends started and not yet seen complete by the layer.
std::size_t outstandingSendCount();

// The migrant tags run up to TAG_GENES + size - 1, and tagsAbove more follow
// them (the checkpoints' two, checkpoint_exchange.h, in a job that has them);
// true when that fits under tagUpperBound (the MPI library's MPI_TAG_UB).
bool migrantTagsFit(int size, int tagUpperBound, int tagsAbove = 0);

// MPI_TAG_UB of MPI_COMM_WORLD.
int mpiTagUpperBound();

// Stops the job, with one line on standard error, when a job of size
// processes needs larger tags than tagUpperBound (tagsAbove: as for
// migrantTagsFit). Call it before any message.
void checkTagSpace(int rank, int size, int tagUpperBound, int tagsAbove = 0);

// The number of processes in the job (MPI_COMM_WORLD); asked only by a job
// with checkpoints, whose tags depend on it.
int jobSize();
