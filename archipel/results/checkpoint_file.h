// The checkpoint file (--checkpoint, --resume): the whole state of a job at
// one moment, written by the server and read back by it when a job resumes.
// One binary file, every number little-endian whatever the host:
//
//   offset  bytes  field
//   0       8      magic "ARCHIPCK"
//   8       4      format version (checkpointFormatVersion)
//   12      4      island count N
//   16      8      the file's length in bytes, checksum included
//   24             the job:
//                    text  effective configuration (canonical, checkpointConfiguration)
//                    text  when the islands were first started, ISO 8601 in UTC
//                    i64   wall time of the run so far, milliseconds, over every resume
//                    u64   fitness evaluations so far, every island's added up
//                    u32   the checkpoint's number in the run, from 1
//                  the server:
//                    u64   the random topology's draw counter
//                    u32   rounds of the synchronous schedule answered so far
//                    u64   bytes of the history file that the checkpoint covers
//                    u32   genes per row D
//                    N x   island r = 1..N of the migration table: f32 recorded
//                          fitness, u8 round chromosome in, u8 round request in,
//                          D x u32 genes of its row
//                  N x the islands, rank 1 first:
//                    u32 count, then the words of the island's report so far
//                          (island_report.h; 0 words when the run keeps no records)
//                    u64 length, then the island's state bytes (island_snapshot.h)
//   end - 8  8     FNV-1a (64 bits) of every byte before it
//
// A text is a u32 length and its bytes. A reader checks the magic, then the
// version, then the length (a file shorter than it says is truncated), then
// the checksum, and only then the fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archipel/ga/gene.h"

inline constexpr char checkpointMagic[8] = {'A', 'R', 'C', 'H', 'I', 'P', 'C', 'K'};
inline constexpr std::uint32_t checkpointFormatVersion = 1;

// What the server keeps of its own between two messages: the migration
// table's islands 1..N (entry 0, the server's, is not kept), the random
// topology's counter, the synchronous rounds and the history's length.
struct ServerCheckpoint {
    std::uint64_t drawCounter = 0;
    std::uint32_t roundsAnswered = 0;
    std::uint64_t historyBytes = 0;
    std::uint32_t dimension = 0;
    std::vector<float> fitness;              // entry i: island i + 1
    std::vector<std::uint8_t> chromosomeIn;  // entry i: island i + 1, 0 or 1
    std::vector<std::uint8_t> requestIn;     // entry i: island i + 1, 0 or 1
    std::vector<Gene> genes;                 // row i: island i + 1
};

struct IslandCheckpoint {
    std::vector<std::uint32_t> reportWords;  // encodeIslandRecord's words; empty: no records
    std::vector<std::uint8_t> state;         // the island's own state, opaque here
};

struct JobCheckpoint {
    std::string configuration;
    std::string startedUtc;
    std::int64_t wallMilliseconds = 0;
    std::uint64_t evaluations = 0;
    std::uint32_t number = 0;
    ServerCheckpoint server;
    std::vector<IslandCheckpoint> islands;  // entry i: island i + 1
};

// The file's bytes.
std::string encodeCheckpoint(const JobCheckpoint& checkpoint);

// The checkpoint that bytes hold; error is "" or why they hold none, for a
// message that names the file ("was written by format version 2, ...").
struct CheckpointDecoding {
    JobCheckpoint checkpoint;
    std::string error;
};
CheckpointDecoding decodeCheckpoint(std::string_view bytes);

// Reads and decodes the file of --resume. Returns "" or one line for the
// user naming --resume, the file, what is wrong and what is allowed.
std::string readCheckpointFile(const std::string& path, JobCheckpoint& checkpoint);

// Whether a checkpoint fits the job that would resume from it: its
// configuration (canonical text) and island count. Returns "" or one line
// for the user naming --resume, the file and the first difference.
std::string checkCheckpointFits(const std::string& path, const JobCheckpoint& checkpoint,
                                const std::string& configuration, std::uint32_t islands);
