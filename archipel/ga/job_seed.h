// The seed of a job given options but no --seed: drawn once, by the server,
// from the operating system's entropy, so that jobs started together (a
// batch, two within one second) run streams of their own. Every island then
// seeds from it as from --seed (islandSeedFromUser), and the results file
// records it as the job's seed, so that --seed with it repeats the run.
#pragma once

#include <cstdint>
#include <limits>

// The largest seed --seed takes (a TOML integer is signed 64-bit), which a
// drawn seed never passes.
inline constexpr std::uint64_t largestJobSeed =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A seed from 0 to largestJobSeed from the operating system's entropy
// (getrandom; std::random_device where that fails).
std::uint64_t drawJobSeed();
