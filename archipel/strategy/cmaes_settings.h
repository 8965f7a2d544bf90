// CMA-ES's settings apart from the core, so that the run's parameters hold
// them without the core's linear algebra (cmaes.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What follows a run that has stopped.
enum class CmaesRestarts : std::uint32_t {
    ipop,   // a run with populationFactor times the last population
    bipop,  // IPOP's runs interleaved with small-population, small-step ones
    none,   // a run like the first, same population and step
};

std::optional<CmaesRestarts> cmaesRestartsNamed(std::string_view name);
const char* cmaesRestartsName(CmaesRestarts restarts);

struct CmaesSettings {
    // The first step size of each run, as a fraction of every variable's
    // width (the distribution's spread before it adapts).
    double initialStep = 0.3;
    // IPOP: at this system's budgets (10,000 x D evaluations or an eighth
    // of it per island) it beats BIPOP on Rastrigin, rotated or not, at
    // 10-D and 30-D and loses only on Schwefel, by about 10%
    // (bench/cmaes_restarts_bench, docs/algorithm.md).
    CmaesRestarts restarts = CmaesRestarts::ipop;
    // How much a restart's population grows over the last large one.
    double populationFactor = 2;
    // A run stops when the best values of its last 10 + 30 D / lambda
    // generations and all values of its last one lie within tolFun.
    double tolFun = 1e-12;
    // ... or when every coordinate's spread and evolution path is below
    // tolX times initialStep (in widths of the variable).
    double tolX = 1e-12;
    // ... or when the covariance's condition number exceeds maxCondition.
    // A step that leaves the mean unchanged along an axis or a coordinate,
    // and stagnation of the best and median values, stop a run too.
    double maxCondition = 1e14;
};

// "" when the settings can be used, else what is wrong, naming the field.
std::string cmaesSettingsError(const CmaesSettings& settings);
