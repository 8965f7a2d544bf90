#include "archipel/strategy/cmaes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "common/byte_fields.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

constexpr std::uint32_t stateMagic = 0x53414d43;  // "CMAS"
constexpr std::uint32_t stateVersion = 1;
// No population beyond this: a damaged or absurd record is refused before it
// allocates, and IPOP's doublings stop long before it.
constexpr std::uint32_t largestPopulation = 1u << 22;
// The stagnation criterion looks back at most this many generations; the
// histories are trimmed in chunks so that a generation costs no shift of them.
constexpr std::size_t stagnationHistory = 20000;
constexpr std::size_t historyTrimChunk = 1000;

struct NamedRestarts {
    const char* name;
    CmaesRestarts restarts;
};
constexpr NamedRestarts restartNames[] = {
    {"ipop", CmaesRestarts::ipop},
    {"bipop", CmaesRestarts::bipop},
    {"none", CmaesRestarts::none},
};

// NaN is worse than every number.
bool isBetter(double value, double than) {
    return !std::isnan(value) && (std::isnan(than) || value < than);
}

double medianOf(std::vector<double> values) {
    if (values.empty()) return infinity;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::vector<double> finiteValues(std::span<const double> values) {
    std::vector<double> finite;
    finite.reserve(values.size());
    for (const double value : values)
        if (std::isfinite(value)) finite.push_back(value);
    return finite;
}

// FNV-1a over the record, so that a damaged one is refused whole.
std::uint64_t checksumOf(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

void writeVector(ByteWriter& out, const Eigen::VectorXd& vector) {
    out.f64s({vector.data(), static_cast<std::size_t>(vector.size())});
}
void writeMatrix(ByteWriter& out, const Eigen::MatrixXd& matrix) {
    out.f64s({matrix.data(), static_cast<std::size_t>(matrix.size())});
}
void writeValues(ByteWriter& out, const std::vector<double>& values) {
    out.u32(static_cast<std::uint32_t>(values.size()));
    out.f64s(values);
}

// Reading refuses a count whose doubles could not be in what is left, so
// that a damaged count never allocates.
bool fits(const ByteReader& in, std::size_t doubles) {
    return in.ok() && doubles <= in.remaining() / 8;
}
bool readVector(ByteReader& in, Eigen::VectorXd& vector, std::size_t size) {
    if (!fits(in, size)) return false;
    vector.resize(static_cast<Eigen::Index>(size));
    in.f64s({vector.data(), size});
    return in.ok();
}
bool readMatrix(ByteReader& in, Eigen::MatrixXd& matrix, std::size_t rows, std::size_t cols) {
    if (!fits(in, rows * cols)) return false;
    matrix.resize(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
    in.f64s({matrix.data(), rows * cols});
    return in.ok();
}
bool readValues(ByteReader& in, std::vector<double>& values, std::size_t most) {
    const std::uint32_t count = in.u32();
    if (count > most || !fits(in, count)) return false;
    values.resize(count);
    in.f64s(values);
    return in.ok();
}
bool readFlag(ByteReader& in, bool& flag) {
    const std::uint32_t word = in.u32();
    flag = word == 1;
    return word <= 1;
}

}  // namespace

std::optional<CmaesRestarts> cmaesRestartsNamed(std::string_view name) {
    for (const NamedRestarts& entry : restartNames)
        if (name == entry.name) return entry.restarts;
    return std::nullopt;
}

const char* cmaesRestartsName(CmaesRestarts restarts) {
    for (const NamedRestarts& entry : restartNames)
        if (restarts == entry.restarts) return entry.name;
    return "?";
}

std::string cmaesSettingsError(const CmaesSettings& settings) {
    const auto number = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return std::string(text);
    };
    if (!(settings.initialStep > 0 && settings.initialStep <= 1))
        return "initialStep " + number(settings.initialStep) +
               ": allowed: above 0 and at most 1 (a fraction of each variable's width)";
    if (std::string_view(cmaesRestartsName(settings.restarts)) == "?")
        return "restarts: allowed: ipop, bipop, none";
    if (!(settings.populationFactor > 1 && settings.populationFactor <= 10))
        return "populationFactor " + number(settings.populationFactor) +
               ": allowed: above 1 and at most 10";
    if (!(settings.tolFun >= 0 && std::isfinite(settings.tolFun)))
        return "tolFun " + number(settings.tolFun) + ": allowed: a finite number from 0";
    if (!(settings.tolX >= 0 && std::isfinite(settings.tolX)))
        return "tolX " + number(settings.tolX) + ": allowed: a finite number from 0";
    if (!(settings.maxCondition > 1 && std::isfinite(settings.maxCondition)))
        return "maxCondition " + number(settings.maxCondition) +
               ": allowed: a finite number above 1";
    return "";
}

std::uint32_t cmaesDefaultPopulation(const RealSearchSetup& setup) {
    if (setup.population != 0) return std::clamp(setup.population, 2u, largestPopulation);
    const double dimension = std::max(1u, setup.domain.dimension());
    return 4 + static_cast<std::uint32_t>(std::floor(3 * std::log(dimension)));
}

Cmaes::Cmaes(const RealSearchSetup& setup, const CmaesSettings& settings)
    : domain_(setup.domain),
      settings_(settings),
      dimension_(setup.domain.dimension()),
      budget_(setup.evaluationBudget),
      defaultLambda_(cmaesDefaultPopulation(setup)),
      generator_(setup.seed) {
    lower_.resize(dimension_);
    width_.resize(dimension_);
    for (std::uint32_t j = 0; j < dimension_; ++j) {
        lower_[j] = domain_.lower[j];
        width_[j] = domain_.upper[j] - domain_.lower[j];
    }
    bestValue_ = notANumber;
    meanValue_ = notANumber;
    lastLargeLambda_ = defaultLambda_;
    startRun(defaultLambda_, settings_.initialStep);
}

// The default parameters of the tutorial, with the positive weights only.
Cmaes::Parameters Cmaes::parametersFor(std::uint32_t lambda) const {
    Parameters p;
    const double n = dimension_;
    p.mu = lambda / 2;
    p.weights.resize(p.mu);
    for (std::uint32_t i = 0; i < p.mu; ++i)
        p.weights[i] = std::log((lambda + 1) / 2.0) - std::log(i + 1.0);
    p.weights /= p.weights.sum();
    p.muEff = 1 / p.weights.squaredNorm();
    p.cSigma = (p.muEff + 2) / (n + p.muEff + 5);
    p.dSigma = 1 + 2 * std::max(0.0, std::sqrt((p.muEff - 1) / (n + 1)) - 1) + p.cSigma;
    p.cC = (4 + p.muEff / n) / (n + 4 + 2 * p.muEff / n);
    p.c1 = 2 / ((n + 1.3) * (n + 1.3) + p.muEff);
    p.cMu = std::min(1 - p.c1, 2 * (p.muEff - 2 + 1 / p.muEff) / ((n + 2) * (n + 2) + p.muEff));
    p.chiN = std::sqrt(n) * (1 - 1 / (4 * n) + 1 / (21 * n * n));
    p.eigenInterval = lambda / (p.c1 + p.cMu) / n / 10;
    p.clipNorm = std::sqrt(n) + 2 * n / (n + 2);
    return p;
}

void Cmaes::startRun(std::uint32_t lambda, double sigma) {
    lambda_ = lambda;
    parameters_ = parametersFor(lambda);
    sigma_ = runSigma0_ = sigma;
    mean_.resize(dimension_);
    for (std::uint32_t j = 0; j < dimension_; ++j) mean_[j] = drawUniform();
    pathSigma_ = Eigen::VectorXd::Zero(dimension_);
    pathC_ = Eigen::VectorXd::Zero(dimension_);
    covariance_ = Eigen::MatrixXd::Identity(dimension_, dimension_);
    axes_ = Eigen::MatrixXd::Identity(dimension_, dimension_);
    axisLengths_ = Eigen::VectorXd::Ones(dimension_);
    scaledAxes_ = axes_;
    generation_ = decomposedAt_ = 0;
    runEvaluations_ = 0;
    broken_ = false;
    bestHistory_.clear();
    medianHistory_.clear();
}

// IPOP doubles the population of every run; BIPOP spends as many
// evaluations on short runs with small populations and small steps
// (population between the default and half the last large one, step
// between 1 and 1/100 of the initial, both drawn at random) as on IPOP's
// runs, taking whichever regime has had fewer so far (Hansen 2009).
void Cmaes::startNextRun() {
    ++restarts_;
    if (regime_ == Regime::large) {
        largeEvaluations_ += runEvaluations_;
        lastLargeRunEvaluations_ = runEvaluations_;
    } else {
        smallEvaluations_ += runEvaluations_;
    }
    const auto growLarge = [this] {
        regime_ = Regime::large;
        ++largeRuns_;
        lastLargeLambda_ =
            fittingPopulation(defaultLambda_ * std::pow(settings_.populationFactor, largeRuns_));
        startRun(lastLargeLambda_, settings_.initialStep);
    };
    switch (settings_.restarts) {
        case CmaesRestarts::none:
            startRun(fittingPopulation(defaultLambda_), settings_.initialStep);
            break;
        case CmaesRestarts::ipop:
            growLarge();
            break;
        case CmaesRestarts::bipop:
            if (smallEvaluations_ < largeEvaluations_) {
                regime_ = Regime::small;
                const double share = drawUniform();
                const double lambda =
                    defaultLambda_ *
                    std::pow(0.5 * lastLargeLambda_ / defaultLambda_, share * share);
                const double sigma = settings_.initialStep * std::pow(10.0, -2 * drawUniform());
                startRun(fittingPopulation(std::floor(lambda)), sigma);
            } else {
                growLarge();
            }
            break;
    }
}

// A restart's population, held to a tenth of the budget left (so that the
// last run still has generations to adapt in) but never below the default.
std::uint32_t Cmaes::fittingPopulation(double wanted) const {
    const std::uint64_t left = budget_ > evaluations_ ? budget_ - evaluations_ : 0;
    const double most = std::max<double>(defaultLambda_, static_cast<double>(left / 10));
    const double lambda =
        std::clamp(std::round(wanted), 2.0, std::min(most, 1.0 * largestPopulation));
    return static_cast<std::uint32_t>(lambda);
}

std::uint32_t Cmaes::batchRows() const {
    const std::uint64_t left = budget_ > evaluations_ ? budget_ - evaluations_ : 0;
    if (left > 0 && left < lambda_) return static_cast<std::uint32_t>(left);
    return lambda_;
}

double Cmaes::drawUniform() {
    // splitmix64: one 64-bit word of state, every output from an increment.
    std::uint64_t z = (generator_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1p-53;
}

// Marsaglia's polar method: two independent standard normals.
double Cmaes::drawNormalPair(double& second) {
    double u, v, s;
    do {
        u = 2 * drawUniform() - 1;
        v = 2 * drawUniform() - 1;
        s = u * u + v * v;
    } while (s >= 1 || s == 0);
    const double factor = std::sqrt(-2 * std::log(s) / s);
    second = v * factor;
    return u * factor;
}

void Cmaes::sampleBatch() {
    const std::uint32_t rows = batchRows();
    Eigen::MatrixXd normals(dimension_, rows);
    double* z = normals.data();
    const std::size_t count = normals.size();
    for (std::size_t i = 0; i < count; i += 2) {
        double second;
        z[i] = drawNormalPair(second);
        if (i + 1 < count) z[i + 1] = second;
    }
    steps_.resize(dimension_, rows);
    steps_.noalias() = scaledAxes_ * normals;
    repairBatch();
}

// Clamps each sample into [0, 1] and maps it onto the domain; a NaN (of a
// broken run, which then restarts) goes to the lower bound.
void Cmaes::repairBatch() {
    rows_.resize(dimension_, steps_.cols());
    for (Eigen::Index k = 0; k < steps_.cols(); ++k) {
        for (std::uint32_t j = 0; j < dimension_; ++j) {
            double at = mean_[j] + sigma_ * steps_(j, k);
            at = at > 0 ? (at < 1 ? at : 1) : 0;
            const double x = lower_[j] + width_[j] * at;
            rows_(j, k) = std::clamp(x, domain_.lower[j], domain_.upper[j]);
        }
    }
}

std::span<const double> Cmaes::ask() {
    if (!awaitingTell_) {
        sampleBatch();
        awaitingTell_ = true;
    }
    return {rows_.data(), static_cast<std::size_t>(rows_.size())};
}

bool Cmaes::noteBest(std::span<const double> values) {
    bool improved = false;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!bestRow_.empty() && !isBetter(values[k], bestValue_)) continue;
        improved = improved || !std::isnan(values[k]);
        const double* row = rows_.col(static_cast<Eigen::Index>(k)).data();
        bestRow_.assign(row, row + dimension_);
        bestValue_ = values[k];
    }
    return improved;
}

bool Cmaes::tell(std::span<const double> values) {
    if (!awaitingTell_ || values.size() != static_cast<std::size_t>(rows_.cols())) return false;
    awaitingTell_ = false;
    evaluations_ += values.size();
    runEvaluations_ += values.size();
    const bool improved = noteBest(values);
    const std::vector<double> counted = [&] {
        std::vector<double> numbers;
        for (const double value : values)
            if (!std::isnan(value)) numbers.push_back(value);
        return numbers;
    }();
    meanValue_ = counted.empty() ? notANumber
                                 : std::accumulate(counted.begin(), counted.end(), 0.0) /
                                       static_cast<double>(counted.size());
    if (values.size() == lambda_ && runHasStopped(adapt(values))) startNextRun();
    immigrants_.clear();
    return improved;
}

// What each sample is ranked by: its value (NaN as +inf) plus the penalty
// of its repair, gamma * sum_j (distance_j^2 / xi_j) with xi_j the
// coordinate's share of the mean variance and gamma = 2 * (interquartile
// range of the batch's values) / (sigma^2 * mean variance) -- the
// coefficient with which Hansen et al. (2009) start their adaptive penalty,
// here taken from each batch afresh. Ties (a flat batch, all samples beyond
// one corner) go to the smaller penalty, so the mean is still drawn back in.
std::vector<double> Cmaes::rankingKeys(std::span<const double> values,
                                       std::vector<double>& penalties) const {
    std::vector<double> finite = finiteValues(values);
    double spread = 0;
    if (finite.size() >= 2) {
        std::sort(finite.begin(), finite.end());
        spread = finite[3 * finite.size() / 4] - finite[finite.size() / 4];
    }
    const Eigen::VectorXd variances = covariance_.diagonal();
    const double meanVariance = variances.mean();
    const double gamma = 2 * spread / (sigma_ * sigma_ * meanVariance);
    std::vector<double> keys(values.size());
    penalties.assign(values.size(), 0.0);
    for (std::size_t k = 0; k < values.size(); ++k) {
        double penalty = 0;
        for (std::uint32_t j = 0; j < dimension_; ++j) {
            const double at = mean_[j] + sigma_ * steps_(j, static_cast<Eigen::Index>(k));
            const double outside = at < 0 ? -at : (at > 1 ? at - 1 : 0);
            if (outside != 0) penalty += outside * outside * meanVariance / variances[j];
        }
        penalties[k] = std::isnan(penalty) ? infinity : penalty;
        const double value = std::isnan(values[k]) ? infinity : values[k];
        const double key = penalty > 0 && gamma > 0 ? value + gamma * penalty : value;
        keys[k] = std::isnan(key) ? infinity : key;
    }
    return keys;
}

// The best mu of the batch's samples and the immigrants, by ranking key
// (immigrants lie inside the domain: penalty 0), as steps y from the mean;
// an immigrant's step clipped to c_y in the distribution's norm.
Eigen::MatrixXd Cmaes::selectedSteps(std::span<const double> values, bool& injected) const {
    std::vector<double> penalties;
    const std::vector<double> keys = rankingKeys(values, penalties);
    const auto immigrantCount = static_cast<Eigen::Index>(immigrants_.size());
    Eigen::MatrixXd immigrantSteps(dimension_, immigrantCount);
    for (Eigen::Index i = 0; i < immigrantCount; ++i) {
        Eigen::VectorXd step = (immigrants_[i].at - mean_) / sigma_;
        const double norm = (axes_.transpose() * step).cwiseQuotient(axisLengths_).norm();
        if (norm > parameters_.clipNorm) step *= parameters_.clipNorm / norm;
        immigrantSteps.col(i) = step;
    }
    struct Candidate {
        double key;
        double penalty;
        Eigen::Index index;  // below lambda a sample, else an immigrant
    };
    std::vector<Candidate> candidates;
    candidates.reserve(lambda_ + immigrants_.size());
    for (std::uint32_t k = 0; k < lambda_; ++k) candidates.push_back({keys[k], penalties[k], k});
    for (Eigen::Index i = 0; i < immigrantCount; ++i)
        candidates.push_back({immigrants_[i].value, 0.0, lambda_ + i});
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         return a.key < b.key || (a.key == b.key && a.penalty < b.penalty);
                     });
    Eigen::MatrixXd selected(dimension_, parameters_.mu);
    injected = false;
    for (std::uint32_t i = 0; i < parameters_.mu; ++i) {
        const Eigen::Index index = candidates[i].index;
        injected = injected || index >= lambda_;
        if (index < lambda_)
            selected.col(i) = steps_.col(index);
        else
            selected.col(i) = immigrantSteps.col(index - lambda_);
    }
    return selected;
}

// Moves the mean to the weighted mean of the selected steps, updates both
// evolution paths and the step size (CSA); returns whether the step-size
// path was too long for the covariance path to take the step (h_sigma 0).
bool Cmaes::moveMean(const Eigen::MatrixXd& selected, bool injected) {
    const Parameters& p = parameters_;
    const double n = dimension_;
    Eigen::VectorXd meanStep = selected * p.weights;
    Eigen::VectorXd whitened = axes_ * (axes_.transpose() * meanStep).cwiseQuotient(axisLengths_);
    // An injected step may still pull the mean far; its shift is held to
    // what an unselected one's typically is, for the step-size path's sake.
    if (injected) {
        const double norm = std::sqrt(p.muEff) * whitened.norm();
        if (norm > p.clipNorm) {
            meanStep *= p.clipNorm / norm;
            whitened *= p.clipNorm / norm;
        }
    }
    mean_ += sigma_ * meanStep;
    pathSigma_ =
        (1 - p.cSigma) * pathSigma_ + std::sqrt(p.cSigma * (2 - p.cSigma) * p.muEff) * whitened;
    ++generation_;
    const double pathNorm = pathSigma_.norm();
    const double unbiased =
        pathNorm / std::sqrt(1 - std::pow(1 - p.cSigma, 2.0 * static_cast<double>(generation_)));
    const bool stalled = !(unbiased < (1.4 + 2 / (n + 1)) * p.chiN);
    pathC_ = (1 - p.cC) * pathC_;
    if (!stalled) pathC_ += std::sqrt(p.cC * (2 - p.cC) * p.muEff) * meanStep;
    sigma_ *= std::exp(std::min(1.0, p.cSigma / p.dSigma * (pathNorm / p.chiN - 1)));
    return stalled;
}

// Rank-one (the covariance path) and rank-mu (the selected steps) updates,
// on the lower triangle.
void Cmaes::updateCovariance(Eigen::MatrixXd selected, bool stalled) {
    const Parameters& p = parameters_;
    const double keep = 1 - p.c1 - p.cMu + (stalled ? p.c1 * p.cC * (2 - p.cC) : 0);
    covariance_.triangularView<Eigen::Lower>() *= keep;
    covariance_.selfadjointView<Eigen::Lower>().rankUpdate(pathC_, p.c1);
    if (p.cMu > 0) {
        selected.array().rowwise() *= p.weights.array().sqrt().transpose();
        covariance_.selfadjointView<Eigen::Lower>().rankUpdate(selected, p.cMu);
    }
}

// The generation's best and median values for the stopping criteria;
// returns the range of its values (infinite with a NaN or infinity in it).
double Cmaes::recordGeneration(std::span<const double> values) {
    std::vector<double> finite = finiteValues(values);
    const double range = finite.size() == values.size()
                             ? *std::max_element(finite.begin(), finite.end()) -
                                   *std::min_element(finite.begin(), finite.end())
                             : infinity;
    bestHistory_.push_back(finite.empty() ? infinity
                                          : *std::min_element(finite.begin(), finite.end()));
    medianHistory_.push_back(medianOf(std::move(finite)));
    if (bestHistory_.size() >= stagnationHistory + historyTrimChunk) {
        bestHistory_.erase(bestHistory_.begin(), bestHistory_.begin() + historyTrimChunk);
        medianHistory_.erase(medianHistory_.begin(), medianHistory_.begin() + historyTrimChunk);
    }
    return range;
}

double Cmaes::adapt(std::span<const double> values) {
    bool injected = false;
    const Eigen::MatrixXd selected = selectedSteps(values, injected);
    const bool stalled = moveMean(selected, injected);
    updateCovariance(selected, stalled);
    const double range = recordGeneration(values);
    if (static_cast<double>(generation_ - decomposedAt_) >= parameters_.eigenInterval) decompose();
    return range;
}

// B and D of C = B D^2 B^T, from the lower triangle.
void Cmaes::decompose() {
    decomposedAt_ = generation_;
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance_);
    if (solver.info() != Eigen::Success || !(solver.eigenvalues().minCoeff() > 0) ||
        !solver.eigenvectors().allFinite()) {
        broken_ = true;
        return;
    }
    axes_ = solver.eigenvectors();
    axisLengths_ = solver.eigenvalues().cwiseSqrt();
    scaledAxes_ = axes_ * axisLengths_.asDiagonal();
}

bool Cmaes::runHasStopped(double batchRange) const {
    if (broken_ || !std::isfinite(sigma_) || !mean_.allFinite() || !covariance_.allFinite())
        return true;
    // BIPOP's small runs are short: half the evaluations of the last large one.
    if (regime_ == Regime::small && runEvaluations_ > lastLargeRunEvaluations_ / 2) return true;
    const double lengthRatio = axisLengths_.maxCoeff() / axisLengths_.minCoeff();
    if (lengthRatio * lengthRatio > settings_.maxCondition) return true;

    const Eigen::VectorXd spreads = covariance_.diagonal().cwiseSqrt() * sigma_;
    const double tolX = settings_.tolX * runSigma0_;
    if ((spreads.array() < tolX).all() && ((pathC_ * sigma_).array().abs() < tolX).all())
        return true;

    // No effect: a tenth of a standard deviation along the principal axis of
    // this generation, or a fifth along any coordinate, leaves the mean as
    // it is.
    const auto axis = static_cast<Eigen::Index>(generation_ % dimension_);
    const Eigen::VectorXd along = mean_ + 0.1 * sigma_ * axisLengths_[axis] * axes_.col(axis);
    if (along == mean_) return true;
    for (std::uint32_t j = 0; j < dimension_; ++j)
        if (mean_[j] + 0.2 * spreads[j] == mean_[j]) return true;

    return valuesHaveFlattened(batchRange) || hasStagnated();
}

// TolFun: the best values of the last 10 + 30 D / lambda generations, and
// the range of the last batch's values, within tolFun.
bool Cmaes::valuesHaveFlattened(double batchRange) const {
    const auto window = static_cast<std::size_t>(10 + std::ceil(30.0 * dimension_ / lambda_));
    if (bestHistory_.size() < window) return false;
    const auto recent = bestHistory_.end() - static_cast<std::ptrdiff_t>(window);
    const auto [low, high] = std::minmax_element(recent, bestHistory_.end());
    return *high - *low < settings_.tolFun && batchRange < settings_.tolFun;
}

// Stagnation (Hansen 2009): over the last 20% of the run's generations (at
// least 120 + 30 D / lambda, at most 20000), the median of the latest 30% of
// both the best and the median values is no better than that of the first 30%.
bool Cmaes::hasStagnated() const {
    const auto shortest = static_cast<std::size_t>(120 + 30.0 * dimension_ / lambda_);
    if (bestHistory_.size() < shortest) return false;
    const std::size_t length = std::min(
        {bestHistory_.size(), stagnationHistory,
         std::max(shortest, static_cast<std::size_t>(0.2 * static_cast<double>(generation_)))});
    const std::size_t part = std::max<std::size_t>(1, length * 3 / 10);
    const auto stalls = [&](const std::vector<double>& history) {
        const auto first = history.end() - static_cast<std::ptrdiff_t>(length);
        const double early = medianOf({first, first + static_cast<std::ptrdiff_t>(part)});
        const double late =
            medianOf({history.end() - static_cast<std::ptrdiff_t>(part), history.end()});
        return !(late < early);
    };
    return stalls(bestHistory_) && stalls(medianHistory_);
}

std::span<const double> Cmaes::bestRow() const {
    return bestRow_;
}
double Cmaes::bestValue() const {
    return bestValue_;
}
double Cmaes::meanValue() const {
    return meanValue_;
}

bool Cmaes::offerImmigrant(std::span<const double> row, double value) {
    if (row.size() != dimension_ || std::isnan(value)) return false;
    for (std::uint32_t j = 0; j < dimension_; ++j)
        if (!(row[j] >= domain_.lower[j] && row[j] <= domain_.upper[j])) return false;
    if (!medianHistory_.empty() && !(value < medianHistory_.back())) return false;
    if (immigrants_.size() >= lambda_ - parameters_.mu) return false;
    Immigrant immigrant;
    immigrant.at.resize(dimension_);
    for (std::uint32_t j = 0; j < dimension_; ++j)
        immigrant.at[j] = (row[j] - lower_[j]) / width_[j];
    immigrant.value = value;
    immigrants_.push_back(std::move(immigrant));
    if (bestRow_.empty() || isBetter(value, bestValue_)) {
        bestRow_.assign(row.begin(), row.end());
        bestValue_ = value;
    }
    return true;
}

void Cmaes::writeState(std::vector<std::uint8_t>& bytes) const {
    ByteWriter out(bytes);
    out.u32(stateMagic);
    out.u32(stateVersion);
    out.u32(dimension_);
    out.u32(defaultLambda_);
    out.u64(generator_);
    out.u32(awaitingTell_ ? 1 : 0);
    out.u64(evaluations_);
    out.u32(restarts_);
    out.u32(lambda_);
    out.u32(static_cast<std::uint32_t>(regime_));
    out.u32(largeRuns_);
    out.u32(lastLargeLambda_);
    out.u64(largeEvaluations_);
    out.u64(smallEvaluations_);
    out.u64(lastLargeRunEvaluations_);
    out.u64(runEvaluations_);
    out.u64(generation_);
    out.u64(decomposedAt_);
    out.f64(sigma_);
    out.f64(runSigma0_);
    out.u32(broken_ ? 1 : 0);
    writeVector(out, mean_);
    writeVector(out, pathSigma_);
    writeVector(out, pathC_);
    writeMatrix(out, covariance_);
    writeMatrix(out, axes_);
    writeVector(out, axisLengths_);
    out.u32(static_cast<std::uint32_t>(steps_.cols()));
    writeMatrix(out, steps_);
    writeMatrix(out, rows_);
    writeValues(out, bestRow_);
    out.f64(bestValue_);
    out.f64(meanValue_);
    writeValues(out, bestHistory_);
    writeValues(out, medianHistory_);
    out.u32(static_cast<std::uint32_t>(immigrants_.size()));
    for (const Immigrant& immigrant : immigrants_) {
        writeVector(out, immigrant.at);
        out.f64(immigrant.value);
    }
}

std::vector<std::uint8_t> Cmaes::saveState() const {
    std::vector<std::uint8_t> bytes;
    writeState(bytes);
    ByteWriter(bytes).u64(checksumOf(bytes));
    return bytes;
}

// Reads a record whose checksum is right into the members; false when it is
// not this core's (other dimension, population or version, fields out of range).
bool Cmaes::readState(std::span<const std::uint8_t> bytes) {
    ByteReader in(bytes);
    const std::size_t d = dimension_;
    if (in.u32() != stateMagic || in.u32() != stateVersion || in.u32() != dimension_ ||
        in.u32() != defaultLambda_)
        return false;
    generator_ = in.u64();
    if (!readFlag(in, awaitingTell_)) return false;
    evaluations_ = in.u64();
    restarts_ = in.u32();
    lambda_ = in.u32();
    const std::uint32_t regime = in.u32();
    if (lambda_ < 2 || lambda_ > largestPopulation || regime > 1) return false;
    regime_ = static_cast<Regime>(regime);
    largeRuns_ = in.u32();
    lastLargeLambda_ = in.u32();
    largeEvaluations_ = in.u64();
    smallEvaluations_ = in.u64();
    lastLargeRunEvaluations_ = in.u64();
    runEvaluations_ = in.u64();
    generation_ = in.u64();
    decomposedAt_ = in.u64();
    sigma_ = in.f64();
    runSigma0_ = in.f64();
    if (!readFlag(in, broken_)) return false;
    if (!readVector(in, mean_, d) || !readVector(in, pathSigma_, d) || !readVector(in, pathC_, d) ||
        !readMatrix(in, covariance_, d, d) || !readMatrix(in, axes_, d, d) ||
        !readVector(in, axisLengths_, d))
        return false;
    const std::uint32_t batch = in.u32();
    if (batch < 1 || batch > lambda_ || !readMatrix(in, steps_, d, batch) ||
        !readMatrix(in, rows_, d, batch) || !readValues(in, bestRow_, d) ||
        (!bestRow_.empty() && bestRow_.size() != d))
        return false;
    bestValue_ = in.f64();
    meanValue_ = in.f64();
    if (!readValues(in, bestHistory_, stagnationHistory + historyTrimChunk) ||
        !readValues(in, medianHistory_, stagnationHistory + historyTrimChunk))
        return false;
    parameters_ = parametersFor(lambda_);
    const std::uint32_t immigrantCount = in.u32();
    if (immigrantCount > lambda_ - parameters_.mu) return false;
    immigrants_.resize(immigrantCount);
    for (Immigrant& immigrant : immigrants_) {
        if (!readVector(in, immigrant.at, d)) return false;
        immigrant.value = in.f64();
    }
    scaledAxes_ = axes_ * axisLengths_.asDiagonal();
    return in.ok() && in.remaining() == 0;
}

bool Cmaes::restoreState(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return false;
    const auto body = bytes.first(bytes.size() - 8);
    if (ByteReader(bytes.last(8)).u64() != checksumOf(body)) return false;
    std::vector<std::uint8_t> mine = saveState();
    if (readState(body)) return true;
    readState(std::span<const std::uint8_t>(mine).first(mine.size() - 8));
    return false;
}
