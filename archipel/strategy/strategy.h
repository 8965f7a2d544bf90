// The island's strategy seam: what an island's generation loop runs. The
// loop asks the strategy to take the values of the rows it proposed last
// (tellPending), exchanges with the migration server, then has it propose
// the next rows (askNext); stopping rules, migration, history, results and
// checkpoints see only this interface. The GA (bit genes bred by one of its
// breeders) and the real-valued strategies (a RealSearch core over doubles)
// are its two kinds.
//
// A row crosses the message layer as 32-bit words: a GA row is its genes,
// one word each; a real row is its doubles, two little-endian words each
// (messageRowWords of ga_parameters.h), so that a migrant arrives bit for bit.
#pragma once

#include <cstdint>
#include <span>

class Strategy {
public:
    Strategy() = default;
    Strategy(const Strategy&) = delete;
    Strategy& operator=(const Strategy&) = delete;
    virtual ~Strategy() = default;

    // Evaluates the rows proposed last, unless they came evaluated, and takes
    // their values. Returns whether the best value improved.
    virtual bool tellPending() = 0;

    // Proposes the next rows to evaluate.
    virtual void askNext() = 0;

    // The best value so far, as the messages and records carry it, and in
    // full precision.
    virtual float sentValue() const = 0;
    virtual double bestValue() const = 0;

    // The mean value of the rows told last (a history row's mean).
    virtual double meanValue() const = 0;

    // Words of one row on the message layer.
    virtual std::uint32_t rowWords() const = 0;

    // The emigrant, the island's best row, as words.
    virtual std::span<const std::uint32_t> emigrantWords() const = 0;

    // Where a migrant is received: rowWords words the strategy owns.
    virtual std::span<std::uint32_t> migrantSlot() = 0;

    // Evaluates a received migrant and lets the strategy take it. Returns
    // whether it was taken.
    virtual bool offerMigrant(std::span<const std::uint32_t> words) = 0;

    // The evaluations made after generations generations that received
    // migrantsReceived migrants (the evaluation budget's count).
    virtual std::uint64_t evaluationsMade(std::uint32_t generations,
                                          std::uint64_t migrantsReceived) const = 0;

    // Whether what evaluates or breeds has failed (a device), after saying so.
    virtual bool failed() const = 0;
};
