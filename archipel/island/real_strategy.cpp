/*
 * Joins a search core that proposes rows to whatever evaluates them. The free functions derive the
 * domain, budget, core and evaluation from the parameters. RealStrategy then keeps the rows the
 * core asked for in pending_, and tellPending evaluates them and tells the core their values, so
 * each tell needs an ask before it. Pending rows and migrants pass through the same evaluate,
 * which counts them and ends the job on a fault.
 */
#include "archipel/island/real_strategy.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "archipel/ga/problem.h"
#include "archipel/island/device_real_rows.h"
#include "archipel/island/objective_evaluator.h"
#include "archipel/strategy/cmaes.h"
#include "common/byte_fields.h"
#include "common/mpi_frame.h"

RealEvaluation makeRealEvaluation(const GaParameters& params, UserObjective* objective,
                                  DeviceRealRows* device) {
    const std::uint32_t dimension = params.dimension;
    // An in-process objective takes precedence even when a device is open; the device may then
    // serve only to build trials.
    if (device != nullptr && device->evaluates() && objective == nullptr) {
        return [device](std::span<const double> rows, std::span<double> values) {
            return device->evaluate(rows, values);
        };
    }
    if (objective != nullptr) {
        return [objective](std::span<const double> rows, std::span<double> values) {
            return objective->evaluate(rows, values);
        };
    }
    // The callback keeps a reference to the problem, which must therefore outlive the strategy;
    // the dimension is copied.
    const Problem& problem = problemOf(params);
    return [&problem, dimension](std::span<const double> rows, std::span<double> values) {
        for (std::size_t r = 0; r < values.size(); ++r) {
            // Rows lie end to end: with dimension 3, row 2 starts at value 6.
            values[r] = problemValue(problem, rows.data() + r * dimension, dimension);
        }
        return std::string();
    };
}

RealDomain realDomainOf(const GaParameters& params) {
    RealDomain domain;
    if (params.bounds) {
        domain.lower.assign(params.bounds->lower.begin(), params.bounds->lower.end());
        domain.upper.assign(params.bounds->upper.begin(), params.bounds->upper.end());
    } else {
        domain.lower.assign(params.dimension, params.min);
        domain.upper.assign(params.dimension, params.max);
    }
    return domain;
}

RealSearchSetup realSearchSetupOf(const GaParameters& params, std::uint64_t seed) {
    RealSearchSetup setup;
    setup.domain = realDomainOf(params);
    setup.seed = seed;
    // Zero marks the size as not given, so that populationSize's value is not taken for the user's
    // choice.
    setup.population = params.real.populationGiven ? params.populationSize : 0;
    if (params.evaluations) {
        setup.evaluationBudget = *params.evaluations;
    } else {
        const std::uint64_t initial = params.algorithm == Algorithm::cmaes
                                          ? cmaesDefaultPopulation(setup)
                                          : lshadeInitialPopulation(setup, params.real.de);
        // An initial population of 100 and 50 generations give 5000 evaluations. The 64-bit
        // initial keeps the product from wrapping at 32 bits, and zero generations still leave a
        // budget of 1.
        setup.evaluationBudget = std::max<std::uint64_t>(1, initial * params.generations);
    }
    return setup;
}

std::unique_ptr<RealSearch> makeRealSearch(const GaParameters& params, const RealSearchSetup& setup,
                                           DeviceRealRows* device) {
    if (params.algorithm == Algorithm::cmaes) {
        return std::make_unique<Cmaes>(setup, params.real.cmaes);
    }
    auto core = std::make_unique<Lshade>(setup, params.real.de);
    if (device != nullptr) {
        core->buildTrialsWith([device](std::span<const double> rows,
                                       std::span<const double> archive, std::span<const double> f,
                                       std::span<const double> cr, const LshadeTrialPicks& picks,
                                       std::span<double> trials) {
            device->buildTrials(rows, archive, f, cr, picks, trials);
        });
    }
    return core;
}

void rowToWords(std::span<const double> row, std::span<std::uint32_t> words) {
    // A double fills two words, so words needs room for twice the row's length. Copying bytes
    // keeps each value exact, with no rounding on the way to another island.
    std::memcpy(words.data(), row.data(), row.size_bytes());
}

void wordsToRow(std::span<const std::uint32_t> words, std::span<double> row) {
    std::memcpy(row.data(), words.data(), row.size_bytes());
}

// dimension_ has to be set before domain is moved from and before the two buffers are sized; the
// order of the members in the class decides this, not the order here. Dimension 10 gives buffers
// of 20 words.
RealStrategy::RealStrategy(std::unique_ptr<RealSearch> core, RealEvaluation evaluation,
                           RealDomain domain, int rank)
    : core_(std::move(core)),
      evaluation_(std::move(evaluation)),
      dimension_(domain.dimension()),
      rank_(rank),
      domain_(std::move(domain)),
      emigrant_(2 * dimension_),
      migrant_(2 * dimension_) {}

void RealStrategy::evaluate(std::span<const double> rows, std::span<double> values) {
    const std::string fault = evaluation_(rows, values);
    if (!fault.empty()) {
        reportObjectiveFault(rank_, fault);
        abortJob(1);
    }
    evaluations_ += values.size();
}

// Ends with the first population told and the next rows already asked, the same footing
// restoreState leaves, so the loop can begin with tellPending in either case.
void RealStrategy::start() {
    askNext();
    (void)tellPending();
    askNext();
}

bool RealStrategy::tellPending() {
    values_.resize(pending_.size() / dimension_);
    evaluate(pending_, values_);
    return core_->tell(values_);
}

void RealStrategy::askNext() {
    pending_ = core_->ask();
}

// The span views emigrant_, which the next call overwrites; a caller that needs the words longer
// must copy them.
std::span<const std::uint32_t> RealStrategy::emigrantWords() const {
    rowToWords(core_->bestRow(), emigrant_);
    return emigrant_;
}

std::vector<std::uint8_t> RealStrategy::saveState() const {
    std::vector<std::uint8_t> bytes;
    ByteWriter out(bytes);
    out.u64(evaluations_);
    // The core's state needs no length of its own: it is everything after the 8 bytes of the
    // count, which is how restoreState cuts it.
    out.bytes(core_->saveState());
    return bytes;
}

// The core's rows asked at the boundary are asked again: it gives the same
// pending rows until it is told their values.
bool RealStrategy::restoreState(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return false;
    ByteReader in(bytes);
    const std::uint64_t evaluations = in.u64();
    // The count is replaced only once the core has accepted its state, so a refusal leaves
    // evaluations_ as it was.
    if (!core_->restoreState(bytes.subspan(8))) return false;
    evaluations_ = evaluations;
    askNext();
    return true;
}

// A migrant from another island of the job lies in the same domain; one
// that does not (another job's checkpoint, a corrupted message) is put back
// inside before the core sees it, so that the core's rows stay in bounds.
bool RealStrategy::offerMigrant(std::span<const std::uint32_t> words) {
    std::vector<double> row(dimension_);
    wordsToRow(words, row);
    for (std::uint32_t j = 0; j < dimension_; ++j) {
        // The negated comparison also catches NaN, which would pass a plain "less than" test. With
        // bounds -5 and 5, NaN becomes -5 and 7 becomes 5.
        if (!(row[j] >= domain_.lower[j])) row[j] = domain_.lower[j];
        if (row[j] > domain_.upper[j]) row[j] = domain_.upper[j];
    }
    double value = std::numeric_limits<double>::quiet_NaN();
    // The words carry genes but no value, so the migrant is evaluated here, after clamping, and
    // adds one to evaluations_ even if the core then turns it down.
    evaluate(row, std::span<double>(&value, 1));
    return core_->offerImmigrant(row, value);
}
