/*
 * Runs a user's objective on the decoded rows and reports its faults. An empty fault string means
 * success throughout: a fault while loading gives the caller nullptr, a fault while evaluating
 * aborts the job.
 */
#include "archipel/island/objective_evaluator.h"

#include <cstdio>
#include <sstream>

#include "common/mpi_frame.h"

void ObjectiveEvaluator::evaluateBatch(const float* values, std::uint32_t rows,
                                       std::uint32_t dimension, float* fitness) {
    const std::string fault =
        objective_->evaluate({values, std::size_t{rows} * dimension}, {fitness, rows});
    if (fault.empty()) return;
    reportObjectiveFault(rank_, fault);
    abortJob(1);
}

std::unique_ptr<FitnessEvaluator> makeObjectiveEvaluator(const GaParameters& params,
                                                         std::unique_ptr<UserObjective> objective,
                                                         int rank) {
    // An objective passed in is used as it is; params are read only to load one.
    if (!objective) {
        ObjectiveLoad load = loadUserObjective(params.fitnessFile, params.dimension,
                                               params.fitnessArgument, params.pythonModule);
        if (!load.fault.empty()) {
            reportObjectiveFault(rank, load.fault);
            return nullptr;
        }
        objective = std::move(load.objective);
    }
    return std::make_unique<ObjectiveEvaluator>(std::move(objective), rank);
}

void reportObjectiveFault(int rank, const std::string& fault) {
    std::istringstream lines(fault);
    std::string text;
    // For rank 2 a fault of two lines, "a" and "b", becomes "rank 2: a" and "rank 2: b"; an empty
    // fault adds no text.
    for (std::string line; std::getline(lines, line);) {
        text += "rank " + std::to_string(rank) + ": " + line + "\n";
    }
    // One write, so that no other process's output splits the message.
    std::fwrite(text.data(), 1, text.size(), stderr);
}
