// A real-valued strategy on an island: a RealSearch core (L-SHADE, ...)
// whose rows are doubles within each variable's bounds, evaluated in double
// precision by the built-in problem's formula or the user's objective. Its
// rows cross the message layer as two words per double, so that a migrant
// between real islands arrives bit for bit; the server cannot evaluate them,
// so an emigrant carries its value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/objective/user_objective.h"
#include "archipel/strategy/real_search.h"
#include "archipel/strategy/strategy.h"

// Values of rows of doubles: empty, or the fault (the objective's words).
using RealEvaluation =
    std::function<std::string(std::span<const double> rows, std::span<double> values)>;

class DeviceRealRows;

// The run's objective over doubles: the built-in problem's problemValue,
// objective's double entry when the run has an in-process objective, or
// device's objective (the OpenCL C file, or the built-in problem in double)
// when the island has a device that evaluates.
RealEvaluation makeRealEvaluation(const GaParameters& params, UserObjective* objective,
                                  DeviceRealRows* device = nullptr);

// Each variable's interval: the bounds (a bounds file, config lists or the
// objective's own), else min..max for every variable.
RealDomain realDomainOf(const GaParameters& params);

// What the island's core is made from: the domain, the seed, the
// population asked for and the evaluation budget (--evaluations, else
// --generations times the initial population).
RealSearchSetup realSearchSetupOf(const GaParameters& params, std::uint64_t seed);

// The core of params.algorithm for setup; L-SHADE's trials built on device
// when there is one (--engine device).
std::unique_ptr<RealSearch> makeRealSearch(const GaParameters& params, const RealSearchSetup& setup,
                                           DeviceRealRows* device = nullptr);

class RealStrategy final : public Strategy {
public:
    // A fault of the objective is reported for rank and ends the job.
    RealStrategy(std::unique_ptr<RealSearch> core, RealEvaluation evaluation, RealDomain domain,
                 int rank);

    // Asks, evaluates and tells the initial rows, then asks the next: where
    // a run starts, as a GA island starts from its evaluated initial
    // population.
    void start();

    bool tellPending() override;
    void askNext() override;
    float sentValue() const override { return static_cast<float>(core_->bestValue()); }
    double bestValue() const override { return core_->bestValue(); }
    double meanValue() const override { return core_->meanValue(); }
    std::uint32_t rowWords() const override { return 2 * dimension_; }
    std::span<const std::uint32_t> emigrantWords() const override;
    std::span<std::uint32_t> migrantSlot() override { return migrant_; }
    bool offerMigrant(std::span<const std::uint32_t> words) override;
    std::uint64_t evaluationsMade(std::uint32_t, std::uint64_t) const override {
        return evaluations_;
    }
    bool failed() const override { return false; }

    // The strategy's whole state at a generation boundary (its count of
    // evaluations, then the core's bytes), and its restore into a strategy
    // made from the same setup, which then stands where this one stood.
    // restoreState returns false, changing nothing, when the bytes are not
    // such a state.
    std::vector<std::uint8_t> saveState() const;
    bool restoreState(std::span<const std::uint8_t> bytes);

    std::span<const double> bestRow() const { return core_->bestRow(); }
    const RealSearch& core() const { return *core_; }

private:
    void evaluate(std::span<const double> rows, std::span<double> values);

    std::unique_ptr<RealSearch> core_;
    RealEvaluation evaluation_;
    std::uint32_t dimension_;
    int rank_;
    RealDomain domain_;
    std::span<const double> pending_;
    std::vector<double> values_;
    std::uint64_t evaluations_ = 0;
    mutable std::vector<std::uint32_t> emigrant_;
    std::vector<std::uint32_t> migrant_;
};

// A row of doubles as message words and back (two little-endian words each).
void rowToWords(std::span<const double> row, std::span<std::uint32_t> words);
void wordsToRow(std::span<const std::uint32_t> words, std::span<double> row);
