// Which bounds a run searches when its objective brings bounds of its own
// (an .so's archipel_bounds, a .py's bounds()): the bounds the user gave,
// --min/--max, --bounds or a config file's lists min and max, win; without
// them the objective's own become the run's bounds. The results file and
// --print-config then record what was searched.
#pragma once

#include <optional>
#include <string>

#include "archipel/ga/ga_parameters.h"
#include "archipel/ga/variable_bounds.h"

// Settles params' bounds against the objective's own (none: nothing to
// settle). Returns the line for standard error, without "archipel: " and
// its end, that says the user's bounds win over the objective's; empty when
// they do not meet.
std::string settleObjectiveBounds(GaParameters& params,
                                  const std::optional<VariableBounds>& objectiveBounds);
