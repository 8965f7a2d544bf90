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
// An island started without options sends its ready message instead, which
// the server takes for a difference.
#pragma once

#include <string>

// Between the results file's tags and TAG_FITNESS (message_layer.h).
constexpr int TAG_CONFIGURATION = 7;

// Seconds an island waits for the server's verdict: a server started without
// options never gives one.
constexpr double configurationVerdictSeconds = 10.0;

struct ConfigurationAgreement {
    std::string error;         // empty when every rank runs the same configuration
    bool islandsDeaf = false;  // some island runs without options and must be aborted
};

// configuration: this rank's effective configuration, one "key = value"
// line per setting (or the text of its parse error), the same text on every
// rank that runs the same job. Returns, on the server, what differs first
// (the lowest rank, then the first key); on an island, an error when the
// server stopped the job (its text is the server's to print).
ConfigurationAgreement agreeOnConfiguration(int rank, int size, int serverRank,
                                            const std::string& configuration);

// A digest of a text (64-bit FNV-1a, in hexadecimal), for files whose text is
// part of a configuration but too long to send: the user's fitness.
std::string textDigest(const std::string& text);

// The first line of two configurations that differ, as "KEY: A on rank 0 and
// B on rank R"; empty when they are equal. Values are cut to a readable
// length.
std::string firstDifference(const std::string& server, const std::string& island, int islandRank);
