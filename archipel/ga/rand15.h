// rand15: the process's pseudo-random generator, integers uniform on 0..32767.
//
// The generator is PCG32 (O'Neill, "PCG: A Family of Simple Fast
// Space-Efficient Statistically Good Algorithms for Random Number
// Generation", 2014): a 64-bit linear congruential state with a permuted
// 32-bit output; rand15 keeps the output's top 15 bits. It is a fixed,
// documented algorithm, so a seed gives the same sequence on every platform,
// and it costs a few cycles a draw, which matters at 10,240 draws a
// generation.
#pragma once

#include <cstdint>

struct Rand15State {
    std::uint64_t state = 0;
};

// The one generator of the process.
inline Rand15State processRandom;

inline constexpr std::uint32_t rand15Max = 32767;

void seedRand15(Rand15State& generator, std::uint32_t seed);

inline std::uint32_t rand15(Rand15State& generator) {
    constexpr std::uint64_t multiplier = 6364136223846793005ull;
    constexpr std::uint64_t increment = 1442695040888963407ull;
    const std::uint64_t old = generator.state;
    generator.state = old * multiplier + increment;
    const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rotation = static_cast<std::uint32_t>(old >> 59u);
    const std::uint32_t output = (xorshifted >> rotation) | (xorshifted << ((32u - rotation) & 31u));
    return output >> 17u;
}

inline void seedRand15(std::uint32_t seed) { seedRand15(processRandom, seed); }
inline std::uint32_t rand15() { return rand15(processRandom); }
