// rand15: the process's pseudo-random generator, integers uniform on 0..32767.
//
// The generator is SplitMix64 (Steele, Lea and Flood, "Fast Splittable
// Pseudorandom Number Generators", OOPSLA 2014): a 64-bit counter advanced by
// a fixed odd constant and scrambled by two multiply-xorshift rounds. Each
// 64-bit output gives four draws, its bits 63..49, 48..34, 33..19 and 18..4, in
// that order; every bit of the output is of full quality. It is a fixed,
// documented algorithm, so a seed gives the same sequence on every platform.
// Speed matters at 10,240 draws a generation: the only chain from one output
// to the next is an addition, so consecutive outputs are computed in parallel.
#pragma once

#include <cstdint>

struct Rand15State {
    std::uint64_t counter = 0;
    std::uint64_t output = 0;     // the latest output, whose draws are handed out in turn
    std::uint32_t remaining = 0;  // draws of output not handed out yet
};

inline constexpr std::uint32_t rand15Max = 32767;

// The one generator of the process.
inline Rand15State processRandom;

// The seed is the generator's starting counter.
void seedRand15(Rand15State& generator, std::uint64_t seed);

inline constexpr std::uint64_t splitMix64Gamma = 0x9e3779b97f4a7c15ull;

// SplitMix64's output for a counter value: outputs depend on the counter
// alone, so the outputs of counter + k * gamma can be computed side by side.
inline std::uint64_t splitMix64Mix(std::uint64_t z) {
    z = (z ^ (z >> 30u)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27u)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31u);
}

// One step of SplitMix64: the next 64-bit output.
inline std::uint64_t splitMix64Next(std::uint64_t& counter) {
    return splitMix64Mix(counter += splitMix64Gamma);
}

// Draw k (0..3) of a 64-bit output.
inline std::uint32_t drawOf(std::uint64_t output, std::uint32_t k) {
    return static_cast<std::uint32_t>(output >> (49u - 15u * k)) & rand15Max;
}

inline std::uint32_t rand15(Rand15State& generator) {
    if (generator.remaining == 0) {
        generator.output = splitMix64Next(generator.counter);
        generator.remaining = 4;
    }
    return drawOf(generator.output, 4u - generator.remaining--);
}

struct KeepDraw {
    std::uint32_t operator()(std::uint32_t draw) const { return draw; }
};

// Two draws for each of count entries, first[k] then second[k] = transform
// of the second draw: the same values as 2 * count calls of rand15 in that
// order, one generator step for every two entries.
template <typename SecondTransform = KeepDraw>
void rand15Pairs(Rand15State& generator, std::uint32_t* first, std::uint32_t* second,
                 std::uint32_t count, SecondTransform transform = {}) {
    std::uint32_t k = 0;
    for (; k < count && generator.remaining != 0; ++k) {
        first[k] = rand15(generator);
        second[k] = transform(rand15(generator));
    }
    std::uint64_t counter = generator.counter;  // kept in a register for the loop
    for (; k + 2 <= count; k += 2) {
        const std::uint64_t output = splitMix64Next(counter);
        first[k] = drawOf(output, 0);
        second[k] = transform(drawOf(output, 1));
        first[k + 1] = drawOf(output, 2);
        second[k + 1] = transform(drawOf(output, 3));
    }
    generator.counter = counter;
    for (; k < count; ++k) {
        first[k] = rand15(generator);
        second[k] = transform(rand15(generator));
    }
}

// Remainders of draws by a fixed divisor without a division instruction,
// which costs more than the draw itself. With m = ceil(2^32 / divisor),
// floor(x * m / 2^32) is floor(x / divisor) exactly while x * (m * divisor -
// 2^32) < 2^32, which holds for every draw (x < 2^15) and divisor < 2^17.
struct DrawDivisor {
    std::uint32_t divisor = 1;
    std::uint64_t multiplier = 0;
};

inline constexpr std::uint32_t drawDivisorLimit = 1u << 17;

DrawDivisor makeDrawDivisor(std::uint32_t divisor);  // 1 <= divisor < drawDivisorLimit

inline std::uint32_t drawRemainder(std::uint32_t draw, const DrawDivisor& d) {
    const auto quotient = static_cast<std::uint32_t>((draw * d.multiplier) >> 32u);
    return draw - quotient * d.divisor;
}

// drawRemainder in 32-bit arithmetic, which vector units multiply 8 lanes at
// a time: with shift = 15 + the bit width w of divisor and multiplier =
// ceil(2^shift / divisor) (at most 2^16), draw * multiplier stays below 2^32
// for every draw, and its error draw * (multiplier * divisor - 2^shift) /
// 2^shift, below 2^-w < 1 / divisor, never carries floor(draw / divisor) up.
struct NarrowDrawDivisor {
    std::uint32_t divisor = 1;
    std::uint32_t multiplier = 0;
    std::uint32_t shift = 0;
};

inline constexpr std::uint32_t narrowDivisorLimit = 1u << 16;  // the shift stays below 32

NarrowDrawDivisor makeNarrowDrawDivisor(
    std::uint32_t divisor);  // 1 <= divisor < narrowDivisorLimit

inline std::uint32_t narrowDrawRemainder(std::uint32_t draw, const NarrowDrawDivisor& d) {
    return draw - ((draw * d.multiplier) >> d.shift) * d.divisor;
}

// Whether a draw is a multiple of a divisor below narrowDivisorLimit,
// without its remainder: with c = ceil(2^32 / divisor), c * divisor = 2^32 +
// e for some e < divisor, so for draw = q * divisor + r, draw * c = q * e +
// r * c modulo 2^32. q * e is below 2^15, and c above 2^16, so a multiple
// (r = 0) gives a product below c; any other draw gives at least r * c >= c,
// and no more than (divisor - 1) * c + q * e, which stays below 2^32 (q is 0
// for divisors above 2^15).
struct DrawMultipleTest {
    std::uint32_t factor = 0;  // c modulo 2^32
    std::uint32_t limit = 0;   // c - 1: the largest product of a multiple
};

DrawMultipleTest makeDrawMultipleTest(std::uint32_t divisor);  // 1 <= divisor < narrowDivisorLimit

inline bool drawIsMultiple(std::uint32_t draw, const DrawMultipleTest& test) {
    return draw * test.factor <= test.limit;
}

// How rand15PairsWithRemainder computes the generator's outputs: plainly
// (what the compiler makes of a loop, on any CPU) or four at a time in AVX2's
// 64-bit lanes, with the same values. The widest the CPU runs is taken at run
// time, so the portable build still uses AVX2 where there is one.
enum class DrawLanes { plain, avx2 };

bool drawLanesAvailable(DrawLanes lanes);

DrawLanes widestDrawLanes();

// rand15Pairs with each second draw reduced by divisor (drawRemainder): the
// same values, the generator's outputs computed side by side in the widest
// lanes (for divisors below narrowDivisorLimit; larger ones take
// rand15Pairs).
void rand15PairsWithRemainder(Rand15State& generator, std::uint32_t* first, std::uint32_t* second,
                              std::uint32_t count, const DrawDivisor& divisor);

// The same in the lanes given, which drawLanesAvailable must allow.
void rand15PairsWithRemainder(Rand15State& generator, std::uint32_t* first, std::uint32_t* second,
                              std::uint32_t count, const DrawDivisor& divisor, DrawLanes lanes);

// The same draws as rand15PairsWithRemainder, each pair stored as one word:
// words[k] = first[k], with flag ORed in where second[k] is 0. For callers
// that only ask whether the second draw's remainder is zero, this saves the
// second array and a pass that would combine the two.
void rand15FlaggedPairs(Rand15State& generator, std::uint32_t* words, std::uint32_t count,
                        const DrawDivisor& divisor, std::uint32_t flag);

// The same in the lanes given, which drawLanesAvailable must allow.
void rand15FlaggedPairs(Rand15State& generator, std::uint32_t* words, std::uint32_t count,
                        const DrawDivisor& divisor, std::uint32_t flag, DrawLanes lanes);

inline void seedRand15(std::uint64_t seed) {
    seedRand15(processRandom, seed);
}
inline std::uint32_t rand15() {
    return rand15(processRandom);
}
