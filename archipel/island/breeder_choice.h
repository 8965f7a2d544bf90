// The list of the ways an island can breed and evaluate: which breeder and
// which fitness evaluator a run's parameters choose. A new breeder or
// evaluator is added here and in its own file pair.
#pragma once

#include <memory>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/breeder.h"
#include "archipel/island/fitness_evaluator.h"

// The breeders an island can have, chosen by --engine and --device-sequence.
enum class BreederKind { deviceStandard, deviceFused, host };

BreederKind breederKindOf(const GaParameters& params);

std::unique_ptr<Breeder> makeBreeder(const GaParameters& params);

// The evaluator of a run: the user's fitness on the breeder's device when
// --fitness names one, else the built-in problem. nullptr, after saying why
// on standard error, when the run's evaluation cannot go with its breeder
// (a user fitness and a breeder without a device).
std::unique_ptr<FitnessEvaluator> makeFitnessEvaluator(const GaParameters& params, Breeder& breeder,
                                                       int rank);
