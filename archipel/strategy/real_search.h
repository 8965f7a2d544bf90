// The core of a real-valued search strategy (differential evolution, CMA-ES):
// an object with the ask/tell cycle of the field's libraries. It proposes a
// batch of rows, is told their values, keeps its best, takes rows evaluated
// elsewhere (migrants) and turns its whole state into bytes. It knows
// nothing of MPI, OpenCL or the objective: the island evaluates what it asks
// for and tells the values back, so one core runs with any objective and any
// evaluator.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Each variable's closed interval: lower[j] <= x[j] <= upper[j], lower[j] < upper[j].
struct RealDomain {
    std::vector<double> lower;
    std::vector<double> upper;

    std::uint32_t dimension() const { return static_cast<std::uint32_t>(lower.size()); }
};

// What every real-valued core is made from, beside its own settings.
struct RealSearchSetup {
    RealDomain domain;
    std::uint64_t seed = 0;  // the core's own generator starts from this alone
    // The evaluations the island may make in all (its budget): what a
    // strategy that plans over its run (population reduction, restarts)
    // plans by. Never 0.
    std::uint64_t evaluationBudget = 0;
    // The population the user asked for (--population); 0: the strategy's
    // own default.
    std::uint32_t population = 0;
};

class RealSearch {
public:
    RealSearch() = default;
    RealSearch(const RealSearch&) = delete;
    RealSearch& operator=(const RealSearch&) = delete;
    virtual ~RealSearch() = default;

    // The rows to evaluate next, row-major (rows x dimension), each inside
    // the domain. ask and tell alternate, ask first; the span stays valid
    // until the next call of any member.
    virtual std::span<const double> ask() = 0;

    // The values of the rows the last ask gave, in their order (a NaN counts
    // as worse than every number). Returns whether the best value improved.
    virtual bool tell(std::span<const double> values) = 0;

    // The best row told so far (or taken as an immigrant) and its value.
    virtual std::span<const double> bestRow() const = 0;
    virtual double bestValue() const = 0;

    // The mean of the values of the last batch told (the history's mean).
    virtual double meanValue() const = 0;

    // A row evaluated elsewhere (inside the domain) and its value, offered
    // between a tell and the next ask. Returns whether the core took it.
    virtual bool offerImmigrant(std::span<const double> row, double value) = 0;

    // The core's whole state, generator included, as fixed-width
    // little-endian fields; restoreState on a core made from the same setup
    // and settings continues exactly where this one stands. restoreState
    // returns false, changing nothing, when the bytes cannot be its own.
    virtual std::vector<std::uint8_t> saveState() const = 0;
    virtual bool restoreState(std::span<const std::uint8_t> bytes) = 0;
};
