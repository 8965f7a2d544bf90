// The list of the ways an island can breed and evaluate: which breeder and
// which fitness evaluator a run's parameters choose. A new breeder or
// evaluator is added here and in its own file pair.
#pragma once

#include <memory>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/breeder.h"
#include "archipel/island/fitness_evaluator.h"
#include "archipel/objective/user_objective.h"

// The engine an island runs: params.engine, with Engine::automatic settled
// by this process's OpenCL driver: the host engine when the driver lists one
// device and that a CPU, the device otherwise (a GPU, several devices, or no
// driver, whose device engine then says what is missing).
Engine islandEngine(const GaParameters& params);

// The breeders an island can have, chosen by --engine and --device-sequence.
enum class BreederKind { deviceStandard, deviceFused, host };

BreederKind breederKindOf(const GaParameters& params);

std::unique_ptr<Breeder> makeBreeder(const GaParameters& params);

// The evaluator of a run: a shared-library or Python objective in the
// process when --fitness names one (objective: the one the process loaded
// already, or nullptr to load it here), the user's OpenCL C fitness on the
// breeder's device when it names that, else the built-in problem. nullptr,
// after saying why on standard error, when the run's evaluation cannot go
// with its breeder (OpenCL C and a breeder without a device) or its
// objective cannot be loaded.
std::unique_ptr<FitnessEvaluator> makeFitnessEvaluator(
    const GaParameters& params, Breeder& breeder, int rank,
    std::unique_ptr<UserObjective> objective = nullptr);
