// An island's whole state at a generation boundary as bytes, and its
// restore: what a checkpoint keeps of each island, so that an island restored
// from any boundary breeds on bit for bit as the island it was taken from
// would have, on every breeder.
//
// At a boundary (where runGenerations asks its stopping rules) an island's
// run is fully given by: the population bred last (genes, decoded values)
// and its fitness where it is already known (state.fitness after a device
// evaluated it with the breeding; the host engine keeps its own aside until
// selection, Breeder::keptAtBoundary), both parents and their values, the
// process generator, and the loop's position. The random values of a
// generation are not state: every breeder draws all of them again before it
// breeds, and a device's buffers are written again before they are read, so
// nothing is uploaded on restore. A user objective's own state (a Python
// module's globals, say) is the user's and is not kept.
//
// Layout, version 1. Every field is little-endian; u32/i32/u64 integers,
// f32 IEEE-754 binary32 as its bits. P = population size, D = dimension.
//
//   offset       size   field
//   0            4      magic: the bytes 'A' 'I' 'S' 'L'
//   4            4      u32 layout version (islandSnapshotVersion)
//   8            4      u32 dimension D
//   12           4      u32 population size P
//   16           4      u32 gene bits
//   20           4      u32 generations done (IslandPosition::generation)
//   24           4      i32 migration countdown
//   28           4      i32 stagnation countdown
//   32           8      u64 migrants received since the run began
//   40           8      u64 generator counter (Rand15State)
//   48           8      u64 generator output
//   56           4      u32 generator draws remaining
//   60           4      f32 first parent's value
//   64           4      f32 second parent's value
//   68           4D     u32 first parent's genes
//   68+4D        4D     u32 second parent's genes
//   68+8D        4PD    u32 population's genes, row-major
//   68+8D+4PD    4PD    f32 population's decoded values, row-major
//   68+8D+8PD    4P     f32 population's fitness (state.fitness)
//   68+8D+8PD+4P ...    u32 byte count B, then B bytes the breeder keeps
//                       (host engine: u32 1 when a bred fitness waits for
//                       selection, else 0, then P f32; device breeders: B = 0)
//   then                u32 1 when an island log follows, else 0; the log:
//                       u64 seed, u32 generations run, u32 generation of the
//                       best, f32 best so far, u32 chromosomes sent, requests
//                       sent, migrants received, migrants taken, history rows
//                       sent, progress messages sent, u32 generation of the
//                       last history row, f32 last mean, the counts since the
//                       last row as a row, u32 R rows recorded and not sent
//                       yet, then R rows; a row is u32 generation, f32 best,
//                       f32 mean, u32 emigrated, u32 migrants taken (20 bytes)
//   end                 nothing follows
//
// So a snapshot without a log is islandSnapshotFixedSize + 8 bytes plus
// the breeder's part, and a log adds 76 + 20R: an island of 256 x 100 is
// 206,700 bytes on a device and 207,728 with the host engine, one of
// 1024 x 1000 8,204,172 and 8,208,272 (bench/island_snapshot_bench, which
// also times capture and restore beside a generation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/island_position.h"
#include "archipel/island/island_state.h"

struct IslandLog;
class ByteWriter;
class ByteReader;

inline constexpr std::uint32_t islandSnapshotVersion = 1;

// The island's state at a generation boundary, with the process generator
// (processRandom) and, when log is given, the log's counts, best so far,
// seed and history rows not sent yet.
std::vector<std::uint8_t> captureIsland(IslandState& state, const GaParameters& params,
                                        const IslandPosition& position, const IslandLog* log);

// Into a prepared island (breeder opened, initial population drawn: where
// runGenerations would start), the process generator and, when given, a
// log that startIslandLog has started. False, with a one-line reason in
// error and nothing changed, when the bytes are not a snapshot of this
// layout and run (wrong size, magic or version, another dimension,
// population or gene width, another breeder's kept state, no log where one
// is asked for).
bool restoreIsland(IslandState& state, const GaParameters& params, IslandPosition& position,
                   IslandLog* log, const std::uint8_t* bytes, std::size_t size, std::string& error);

// An island log's part of a snapshot (the layout above; a real-valued
// strategy's log, IslandLog::exactValues, keeps its mean and rows' values
// as f64), and its restore into a log that startIslandLog has started.
// False, with a one-line reason in error, when it cannot be a log.
void putIslandLog(ByteWriter& out, const IslandLog& log);
bool takeIslandLog(ByteReader& in, IslandLog& log, std::string& error);

// The size of a snapshot before its breeder's and log's parts: 68 + 8D +
// 8PD + 4P bytes.
std::size_t islandSnapshotFixedSize(const GaParameters& params);
