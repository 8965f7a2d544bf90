// The check that every rank of a job runs the configuration the server runs,
// made when the job was given options or a config file, before any process
// opens a device. Ranks parse their own command line and read their own
// files, so working folders or files that differ from host to host would
// otherwise give a job of mixed settings or a message of a size the other
// side does not expect.
//
// Messages, on a tag of their own (a job without options sends none):
//   configuration  island r -> server  TAG_CONFIGURATION  words: the island's
//                                      configuration text
//   verdict        server -> island r  TAG_CONFIGURATION  one float: 1 the
//                                      island runs, 0 the job stops
//   job seed       server -> island r  TAG_CONFIGURATION  two words, low then
//                                      high: the seed the server drew
//                                      (job_seed.h), after a verdict 1 when
//                                      the job has no --seed
// An island started without options sends its ready message instead, which
// the server takes for a difference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archipel/messaging/message_layer.h"

// The tags below TAG_GENES are all taken, so the check shares the graceful
// stop's (message_layer.h): the check ends on every rank before any role
// starts, and a stop is sent only while the roles run, after the verdict
// on the same tag from the same sender, which MPI delivers first.
constexpr int TAG_CONFIGURATION = TAG_STOP;

// Seconds an island waits for the server's verdict: a server started without
// options never gives one.
constexpr double configurationVerdictSeconds = 10.0;

struct ConfigurationAgreement {
    // On the server: the lowest rank whose text differs from its own (0:
    // none), that text, and whether some island runs without options (it
    // never listens for a verdict and must be aborted). On an island:
    // differingRank is non-zero when the server stopped the job.
    int differingRank = 0;
    std::string islandText;  // empty for an island started without options
    bool islandsDeaf = false;
    // The job's seed, the same on every rank, when it was to be drawn and
    // the job runs.
    std::optional<std::uint64_t> jobSeed;
};

// configuration: this rank's effective configuration, one "key=value" line
// per setting (or its parse error), the same text on every rank that runs
// the same job.
// drawsJobSeed: the job has no --seed, so the server draws one and sends it
// with its verdict (the same on every rank, as configuration is).
ConfigurationAgreement agreeOnConfiguration(int rank, int size, int serverRank,
                                            const std::string& configuration,
                                            bool drawsJobSeed = false);
