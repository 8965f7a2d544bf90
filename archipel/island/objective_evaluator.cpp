/*
 * Runs a user's objective over a batch of rows inside the island's process and puts its faults on
 * standard error. An empty fault string means success, both when loading and when evaluating. A
 * loading fault goes back to the caller as nullptr, while a fault during evaluation ends the job.
 */
#include "archipel/island/objective_evaluator.h"

#include <cstdio>
#include <sstream>

#include "common/mpi_frame.h"
#include "common/user_code_scope.h"

void ObjectiveEvaluator::evaluateBatch(const float* values, std::uint32_t rows,
                                       std::uint32_t dimension, float* fitness) {
    std::string fault;
    {
        // The scope closes before the fault is examined, so the report and the abort run outside
        // it.
        const UserCodeScope userCode(rank_, "an objective call");
        fault = objective_->evaluate({values, std::size_t{rows} * dimension}, {fitness, rows});
    }
    if (fault.empty()) return;
    reportObjectiveFault(rank_, fault);
    abortJob(1);
}

std::unique_ptr<FitnessEvaluator> makeObjectiveEvaluator(const GaParameters& params,
                                                         std::unique_ptr<UserObjective> objective,
                                                         int rank) {
    if (!objective) {
        const UserCodeScope userCode(rank, "the objective's loading");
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
    // With rank 2, the fault "a\nb" becomes "rank 2: a\nrank 2: b\n".
    for (std::string line; std::getline(lines, line);) {
        text += "rank " + std::to_string(rank) + ": " + line + "\n";
    }
    // One write, so that no other process's output splits the message.
    std::fwrite(text.data(), 1, text.size(), stderr);
}
