// The seam where an island's fitness is evaluated: the built-in problem on
// the host, or the user's OpenCL C fitness on the island's device
// (user_fitness.h). Selection, migrant intake and emigration ask the
// evaluator, never which one it is. A new evaluator (a user objective
// loaded from a library or a script, say) derives from RowBatchEvaluator:
// it takes a batch of decoded rows and writes one value per row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/gene.h"
#include "archipel/ga/problem.h"

class FitnessEvaluator {
public:
    FitnessEvaluator() = default;
    FitnessEvaluator(const FitnessEvaluator&) = delete;
    FitnessEvaluator& operator=(const FitnessEvaluator&) = delete;
    virtual ~FitnessEvaluator() = default;

    // fitness[r] for each of rows consecutive rows of dimension decoded
    // values (values), decoded from genes.
    virtual void evaluateRows(const Gene* genes, const float* values, std::uint32_t rows,
                              std::uint32_t dimension, float* fitness) = 0;

    // The initial population's fitness, once the breeder is open:
    // evaluateRows, but a device evaluator reads the population the set-up
    // uploaded.
    virtual void evaluateInitialPopulation(const Gene* genes, const float* values,
                                           std::uint32_t rows, std::uint32_t dimension,
                                           float* fitness) {
        evaluateRows(genes, values, rows, dimension, fitness);
    }

    // The built-in problem's tables when that is what this evaluates, for a
    // breeder that evaluates as it breeds; nullptr otherwise.
    virtual const ProblemEvaluator* builtInProblem() const { return nullptr; }
};

// The run's built-in problem (--problem) on the host, tabled over the grid
// of gene values (evaluateRows of problem.h).
class HostProblemEvaluator final : public FitnessEvaluator {
public:
    explicit HostProblemEvaluator(const GaParameters& params);
    void evaluateRows(const Gene* genes, const float* values, std::uint32_t rows,
                      std::uint32_t dimension, float* fitness) override;
    const ProblemEvaluator* builtInProblem() const override { return &tables_; }

private:
    ProblemEvaluator tables_;
};

// An objective that sees only the decoded rows. A value it cannot give (NaN)
// counts as the worst (countNaNAsWorst); the server cannot evaluate it, so
// emigrants carry their values (serverEvaluatesEmigrants, ga_parameters.h).
class RowBatchEvaluator : public FitnessEvaluator {
public:
    void evaluateRows(const Gene* genes, const float* values, std::uint32_t rows,
                      std::uint32_t dimension, float* fitness) final;

protected:
    virtual void evaluateBatch(const float* values, std::uint32_t rows, std::uint32_t dimension,
                               float* fitness) = 0;
};

// Selection only replaces a value by a strictly smaller one, so a NaN never
// wins; but a NaN parent would never be replaced either. Values that an
// objective outside the built-in problems gives therefore count a NaN as
// +infinity: worse than every number, and replaced by the first finite one.
void countNaNAsWorst(float* values, std::size_t count);
