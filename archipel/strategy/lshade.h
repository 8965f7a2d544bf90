// Adaptive differential evolution with success-history parameter memories and
// linear population size reduction (L-SHADE: Tanabe and Fukunaga, CEC 2014,
// after their SHADE of 2013), as a real-valued search core.
//
// Each generation every member i builds one trial: a mutant by
// current-to-pbest/1, v = x_i + F_i (x_pbest - x_i) + F_i (x_r1 - x_r2), with
// x_pbest one of the best members, x_r1 another member and x_r2 a member or an
// archived parent; a component outside the domain is put halfway between the
// parent's and the violated bound; binomial crossover with rate CR_i then
// takes each component from the mutant or the parent (one from the mutant
// always). A trial replaces its parent when it is no worse; a strictly
// better trial sends its parent to the archive and its F_i, CR_i and gain to
// the generation's successes. F_i and CR_i are drawn around one of H memory
// slots (Cauchy for F, normal for CR), and after each generation the next
// slot in turn takes the gain-weighted Lehmer means of the successes. The
// population shrinks linearly with the evaluations spent, from its initial
// size to its final size at the budget, the worst members leaving first.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "archipel/strategy/real_search.h"

// The published defaults.
struct LshadeSettings {
    std::uint32_t memorySize = 6;               // H: slots of the F and CR memories
    double pbestRate = 0.11;                    // p: x_pbest is one of the best p x N members
    double archiveRate = 2.6;                   // the archive holds up to this x N parents
    std::uint32_t populationPerDimension = 18;  // initial size 18 x D unless given
    std::uint32_t finalPopulation = 4;          // the size at the evaluation budget
    double initialMemory = 0.5;                 // every F and CR slot's first value
    double fSpread = 0.1;                       // the Cauchy scale of F around its slot
    double crSpread = 0.1;                      // the standard deviation of CR around its slot
};

// "" when settings (and the population asked for, 0 for the default) are
// usable, else one sentence naming the bad field and what is allowed.
std::string lshadeSettingsError(const LshadeSettings& settings, std::uint32_t population = 0);

// The population the core starts with: the one asked for, else
// populationPerDimension x D, and never below the final size.
std::uint32_t lshadeInitialPopulation(const RealSearchSetup& setup, const LshadeSettings& settings);

// A small fast generator (xoshiro256**) whose whole state is four words, so
// that a checkpoint holds it as plain fields.
struct LshadeRandom {
    std::uint64_t s[4] = {};

    explicit LshadeRandom(std::uint64_t seed = 0);
    std::uint64_t next();
    // Uniform in [0, 1) with 53 random bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform in 0 .. count-1 for count below 2^32.
    std::uint32_t below(std::uint32_t count) {
        return static_cast<std::uint32_t>(((next() >> 32) * count) >> 32);
    }
    double normal();
    double cauchy();
};

// What a generation draws for each member's trial besides its F and CR:
// x_pbest and x_r1 (members), x_r2 (a member, or archived row r2 - N when
// r2 >= N), the component always crossed, and one 32-bit word per component
// (taken from the mutant when below CR x 2^32).
struct LshadeTrialPicks {
    std::vector<std::uint32_t> pbest, r1, r2, jrand;
    std::vector<std::uint32_t> crossoverWords;  // members x dimension
};

// Every member's trial row from its draws: current-to-pbest/1, midpoint
// repair, binomial crossover. rows holds the N members (N = f.size()),
// archive the archived rows; trials takes N rows. The core builds its trials
// with it, and it is the reference for another engine that builds them from
// the same draws.
void buildLshadeTrialRows(std::span<const double> rows, std::span<const double> archive,
                          const RealDomain& domain, std::span<const double> f,
                          std::span<const double> cr, const LshadeTrialPicks& picks,
                          std::span<double> trials);

// What builds a generation's trial rows from its draws, in place of
// buildLshadeTrialRows (another engine's, over the core's domain): the
// members, the archive, each trial's F and CR, the picks, and the N rows to
// fill.
using LshadeTrialBuilder = std::function<void(
    std::span<const double> rows, std::span<const double> archive, std::span<const double> f,
    std::span<const double> cr, const LshadeTrialPicks& picks, std::span<double> trials)>;

// Everything that changes while the core runs: saving it and reading it back
// is all a checkpoint needs.
struct LshadeState {
    LshadeRandom random;
    std::uint64_t evaluations = 0;  // rows told (immigrants are not)
    std::uint32_t memoryIndex = 0;  // the slot the next generation's successes go to
    std::vector<double> memoryF;
    std::vector<double> memoryCr;  // a negative slot is terminal: its CR is 0 for good
    std::uint32_t size = 0;        // members in rows and values
    std::vector<double> rows;      // size x dimension
    std::vector<double> values;
    std::vector<double> archive;  // archived parents, row after row
    bool populationEvaluated = false;
    bool trialsPending = false;  // asked, not told yet
    std::vector<double> trials;  // the rows asked for
    std::vector<double> trialF;  // each trial's F and CR
    std::vector<double> trialCr;
    std::vector<double> best;  // empty before the first tell
    double bestValue = 0;
    double meanValue = 0;
};

class Lshade final : public RealSearch {
public:
    Lshade(const RealSearchSetup& setup, const LshadeSettings& settings);

    std::span<const double> ask() override;
    bool tell(std::span<const double> values) override;
    std::span<const double> bestRow() const override { return state_.best; }
    double bestValue() const override { return state_.bestValue; }
    // The mean of the last batch's numbers, its NaNs left out (NaN when
    // every value was one).
    double meanValue() const override { return state_.meanValue; }
    bool offerImmigrant(std::span<const double> row, double value) override;
    std::vector<std::uint8_t> saveState() const override;
    bool restoreState(std::span<const std::uint8_t> bytes) override;

    // Trials built by builder from now on; it must give what
    // buildLshadeTrialRows gives, as the draws and the state go on from them.
    void buildTrialsWith(LshadeTrialBuilder builder) { trialBuilder_ = std::move(builder); }

    // For tests and figures: the whole state, the members now and the
    // archive's fill.
    const LshadeState& state() const { return state_; }
    // The picks of the last generation asked for (not kept in the state:
    // the trials they made are).
    const LshadeTrialPicks& lastPicks() const { return picks_; }
    std::uint32_t populationSize() const { return state_.size; }
    std::uint32_t archiveSize() const;
    std::uint64_t evaluations() const { return state_.evaluations; }

private:
    void drawInitialRows();
    void buildTrials();
    void adoptInitialPopulation(std::span<const double> values);
    void selectSurvivors(std::span<const double> values);
    void updateMemories(std::span<const double> successF, std::span<const double> successCr,
                        std::span<const double> gains);
    void shrinkPopulation();
    void trimArchive();
    bool noteBest(std::span<const double> row, double value);
    std::vector<std::uint32_t> bestMembers(std::uint32_t count) const;
    bool stateFits(const LshadeState& state) const;

    RealSearchSetup setup_;
    LshadeSettings settings_;
    std::uint32_t dimension_;
    std::uint32_t initialPopulation_;
    LshadeState state_;
    LshadeTrialBuilder trialBuilder_;  // empty: buildLshadeTrialRows
    // Scratch of one generation, kept to spare the allocations.
    LshadeTrialPicks picks_;
    std::vector<double> successF_, successCr_, gains_;
};
