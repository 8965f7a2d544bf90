// A user's objective evaluated in the island's process (--fitness FILE.so
// or FILE.py, user_objective.h): the decoded rows go to it as one batch,
// whichever engine bred them. The server does not load it: emigrants carry
// their values (serverEvaluatesEmigrants), so the values it records are the
// objective's own.
#pragma once

#include <memory>
#include <string>

#include "archipel/island/fitness_evaluator.h"
#include "archipel/objective/user_objective.h"

class ObjectiveEvaluator final : public RowBatchEvaluator {
public:
    ObjectiveEvaluator(std::unique_ptr<UserObjective> objective, int rank)
        : objective_(std::move(objective)), rank_(rank) {}

protected:
    // A fault of the objective (an exception, a NaN, a wrong shape) is in
    // the user's code and would be again in the next generation: the island
    // says so and ends the job.
    void evaluateBatch(const float* values, std::uint32_t rows, std::uint32_t dimension,
                       float* fitness) override;

private:
    std::unique_ptr<UserObjective> objective_;
    int rank_;
};

// The evaluator of params' objective: the one the process loaded before its
// role (objective), or, when it has none, loaded here. nullptr, after the
// fault on standard error, when it cannot be loaded.
std::unique_ptr<FitnessEvaluator> makeObjectiveEvaluator(const GaParameters& params,
                                                         std::unique_ptr<UserObjective> objective,
                                                         int rank);

// A fault on standard error, each of its lines after "rank N: ".
void reportObjectiveFault(int rank, const std::string& fault);
