/*
 * Takes over the objective's bounds when the user gave none; otherwise it leaves params alone and
 * returns a line naming the user's source.
 */
#include "archipel/objective/objective_bounds.h"

namespace {

// The bounds the user gave, as the message names them, with its verb.
std::string userBoundsWin(const GaParameters& params) {
    if (!params.boundsFile.empty()) return "--bounds '" + params.boundsFile + "' wins";
    if (params.boundsListed) return "the config file's min = [..] and max = [..] win";
    return "--min " + floatText(params.min) + " and --max " + floatText(params.max) + " win";
}

}  // namespace

std::string settleObjectiveBounds(GaParameters& params,
                                  const std::optional<VariableBounds>& objectiveBounds) {
    if (!objectiveBounds) return {};
    // Adopting fills params.bounds, so a second call would report them as the user's: settle once
    // per run.
    if (!params.bounds && !params.domainGiven) {
        params.bounds = objectiveBounds;
        return {};
    }
    return userBoundsWin(params) + " over the bounds of --fitness '" + params.fitnessFile +
           "', which the run does not search";
}
