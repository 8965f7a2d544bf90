// A real-valued strategy's island at a generation boundary as bytes, and
// its restore: what a checkpoint keeps of a de island, so that the restored
// island goes on exactly as the one it was taken from would have.
//
// Layout, version 1. Every field is little-endian.
//
//   offset  size  field
//   0       4     magic: the bytes 'R' 'I' 'S' 'L'
//   4       4     u32 layout version (realSnapshotVersion)
//   8       4     u32 dimension D
//   12      4     u32 generations done
//   16      4     i32 migration countdown
//   20      4     i32 stagnation countdown
//   24      8     u64 migrants received since the run began
//   32      4     u32 byte count B, then B bytes: RealStrategy::saveState
//                 (u64 evaluations made, then the core's own state)
//   then          u32 1 when an island log follows, else 0; the log as an
//                 island snapshot keeps it (island_snapshot.h), its values
//                 in f64
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/island_position.h"
#include "archipel/island/real_strategy.h"

struct IslandLog;

inline constexpr std::uint32_t realSnapshotVersion = 1;

std::vector<std::uint8_t> captureRealIsland(const RealStrategy& strategy,
                                            const GaParameters& params,
                                            const IslandPosition& position, const IslandLog* log);

// Into a strategy made for the run (not started: its state comes from the
// bytes) and, when given, a started log. False, with a one-line reason in
// error and nothing of position or log changed, when the bytes are not such
// a snapshot of this run.
bool restoreRealIsland(RealStrategy& strategy, const GaParameters& params, IslandPosition& position,
                       IslandLog* log, std::span<const std::uint8_t> bytes, std::string& error);
