// CMA-ES (the covariance matrix adaptation evolution strategy) with
// restarts, as a real-valued search core. One run samples a population from
// a multivariate normal distribution, recombines the best half with
// logarithmic weights into the next mean, and adapts the step size by
// cumulation (CSA) and the covariance by rank-one and rank-mu updates, with
// the default parameters of Hansen's tutorial ("The CMA Evolution Strategy:
// A Tutorial"). A run that stalls (the standard stopping criteria) is
// followed by another from a fresh random mean: with the population growing
// each time (IPOP, Auger & Hansen 2005), or alternating that with short runs
// of small populations and small steps (BIPOP, Hansen 2009).
//
// The search works in coordinates where every variable's interval is
// [0, 1], so that one step size fits variables of any width. Samples are
// drawn unbounded; each row asked for is the sample repaired into the
// domain (clamped), and the value the search ranks by is the told value plus
// a penalty on the squared distance the repair moved it (scaled by the
// batch's spread of values), so that the distribution learns to stay inside.
// The best row and its value are a repaired row and exactly the value told
// for it, never a penalised one.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archipel/strategy/cmaes_settings.h"
#include "archipel/strategy/real_search.h"

// The population (lambda) of a first run at dimension D: the requested one,
// or 4 + floor(3 ln D).
std::uint32_t cmaesDefaultPopulation(const RealSearchSetup& setup);

class Cmaes final : public RealSearch {
public:
    // setup's population, when given, is at least 2.
    Cmaes(const RealSearchSetup& setup, const CmaesSettings& settings);

    // Every batch holds the run's population, except that one which would
    // pass the evaluation budget holds what is left of it (its values then
    // update the best only); past the budget batches are whole again.
    std::span<const double> ask() override;
    bool tell(std::span<const double> values) override;
    std::span<const double> bestRow() const override;
    double bestValue() const override;
    // Over the batch's numbers, its NaNs left out (NaN when all are).
    double meanValue() const override;
    // Takes a finite, inside-the-domain row better than the median of the
    // last batch: at the next tell it competes with that batch's samples
    // for selection, its step from the mean clipped in the distribution's
    // own (Mahalanobis) norm (Hansen 2011) so that one far migrant cannot
    // blow up the step size or the covariance. Up to lambda - mu are held.
    bool offerImmigrant(std::span<const double> row, double value) override;
    std::vector<std::uint8_t> saveState() const override;
    bool restoreState(std::span<const std::uint8_t> bytes) override;

    // What the run stands at (for reports and tests).
    std::uint32_t population() const { return lambda_; }
    std::uint32_t restarts() const { return restarts_; }
    std::uint64_t evaluations() const { return evaluations_; }
    double stepSize() const { return sigma_; }

private:
    // The run's constants, all from lambda and the dimension.
    struct Parameters {
        std::uint32_t mu = 0;
        Eigen::VectorXd weights;
        double muEff = 0, cSigma = 0, dSigma = 0, cC = 0, c1 = 0, cMu = 0, chiN = 0;
        double eigenInterval = 0;  // generations between decompositions
        // c_y: how long an injected step may be in the distribution's norm
        // (about the length a sampled one has).
        double clipNorm = 0;
    };
    struct Immigrant {
        Eigen::VectorXd at;  // in [0, 1] coordinates
        double value = 0;
    };
    enum class Regime : std::uint32_t { large, small };

    Parameters parametersFor(std::uint32_t lambda) const;
    void startRun(std::uint32_t lambda, double sigma);
    void startNextRun();
    std::uint32_t fittingPopulation(double wanted) const;
    std::uint32_t batchRows() const;
    void sampleBatch();
    void repairBatch();
    bool noteBest(std::span<const double> values);
    std::vector<double> rankingKeys(std::span<const double> values,
                                    std::vector<double>& penalties) const;
    // Returns the range of the batch's values (infinite with a NaN in it).
    double adapt(std::span<const double> values);
    Eigen::MatrixXd selectedSteps(std::span<const double> values, bool& injected) const;
    bool moveMean(const Eigen::MatrixXd& selected, bool injected);
    void updateCovariance(Eigen::MatrixXd selected, bool stalled);
    double recordGeneration(std::span<const double> values);
    void decompose();
    bool runHasStopped(double batchRange) const;
    bool valuesHaveFlattened(double batchRange) const;
    bool hasStagnated() const;
    double drawUniform();
    double drawNormalPair(double& second);
    void writeState(std::vector<std::uint8_t>& out) const;
    bool readState(std::span<const std::uint8_t> bytes);

    RealDomain domain_;
    CmaesSettings settings_;
    std::uint32_t dimension_ = 0;
    std::uint64_t budget_ = 0;
    std::uint32_t defaultLambda_ = 0;
    Eigen::VectorXd lower_, width_;

    // Everything below is the state saveState writes.
    std::uint64_t generator_ = 0;
    bool awaitingTell_ = false;
    std::uint64_t evaluations_ = 0;
    std::uint32_t restarts_ = 0;
    std::uint32_t lambda_ = 0;
    Parameters parameters_;
    Regime regime_ = Regime::large;
    std::uint32_t largeRuns_ = 0;  // large runs after the first
    std::uint32_t lastLargeLambda_ = 0;
    std::uint64_t largeEvaluations_ = 0, smallEvaluations_ = 0;
    std::uint64_t lastLargeRunEvaluations_ = 0, runEvaluations_ = 0;
    std::uint64_t generation_ = 0, decomposedAt_ = 0;
    double sigma_ = 0, runSigma0_ = 0;
    bool broken_ = false;  // the covariance lost positive definiteness
    Eigen::VectorXd mean_, pathSigma_, pathC_;
    Eigen::MatrixXd covariance_;   // lower triangle kept
    Eigen::MatrixXd axes_;         // eigenvectors (columns)
    Eigen::VectorXd axisLengths_;  // square roots of the eigenvalues
    Eigen::MatrixXd steps_;        // the batch's unbounded steps y (columns)
    Eigen::MatrixXd rows_;         // the batch's repaired rows (columns)
    std::vector<double> bestRow_;
    double bestValue_ = 0;
    double meanValue_ = 0;
    std::vector<double> bestHistory_, medianHistory_;
    std::vector<Immigrant> immigrants_;

    Eigen::MatrixXd scaledAxes_;  // axes_ times axisLengths_, from those two
};
