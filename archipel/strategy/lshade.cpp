#include "archipel/strategy/lshade.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "archipel/ga/vector_clones.h"
#include "common/byte_fields.h"

namespace {

constexpr std::uint32_t stateMagic = 0x4448534cu;  // "LSHD"
constexpr std::uint32_t stateVersion = 1;
constexpr double terminalCr = -1.0;

// The order of values: a NaN is worse than every number, +inf included, and
// ties with it.
double rankKey(double value) {
    return std::isnan(value) ? std::numeric_limits<double>::infinity() : value;
}

bool better(double candidate, double incumbent) {
    return rankKey(candidate) < rankKey(incumbent);
}

std::uint64_t splitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::uint64_t rotateLeft(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

bool inside(std::span<const double> rows, const RealDomain& domain) {
    const std::size_t dimension = domain.dimension();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::size_t j = k % dimension;
        if (!(domain.lower[j] <= rows[k] && rows[k] <= domain.upper[j])) return false;
    }
    return true;
}

// One trial row: current-to-pbest/1 with midpoint repair, then binomial
// crossover. Branch-free so that the compiler vectorises it over the
// components; draws holds one 32-bit word per component, taken from the
// mutant below threshold (or always, takeAll).
ARCHIPEL_VECTOR_CLONES
void buildTrialRow(const double* parent, const double* pbest, const double* r1, const double* r2,
                   const double* lower, const double* upper, const std::uint32_t* draws,
                   std::uint32_t threshold, bool takeAll, std::uint32_t jrand, double f,
                   std::uint32_t dimension, double* trial) {
    for (std::uint32_t j = 0; j < dimension; ++j) {
        const double x = parent[j];
        double v = x + f * (pbest[j] - x) + f * (r1[j] - r2[j]);
        // Halves added, not a sum halved, and a NaN (inf - inf in a domain
        // near the largest doubles) repaired like a low value: the midpoint
        // of a bound and the parent's component is always inside the domain.
        v = !(v >= lower[j]) ? 0.5 * lower[j] + 0.5 * x : v;
        v = v > upper[j] ? 0.5 * upper[j] + 0.5 * x : v;
        const bool take = takeAll | (draws[j] < threshold) | (j == jrand);
        trial[j] = take ? v : x;
    }
}

double weightedLehmerMean(std::span<const double> samples, std::span<const double> weights) {
    double squares = 0;
    double plain = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        squares += weights[k] * samples[k] * samples[k];
        plain += weights[k] * samples[k];
    }
    return squares / plain;
}

}  // namespace

void buildLshadeTrialRows(std::span<const double> rows, std::span<const double> archive,
                          const RealDomain& domain, std::span<const double> f,
                          std::span<const double> cr, const LshadeTrialPicks& picks,
                          std::span<double> trials) {
    const std::uint32_t dimension = domain.dimension();
    const std::size_t size = f.size();
    for (std::size_t i = 0; i < size; ++i) {
        const auto row = [&](std::size_t member) {
            return member < size ? rows.data() + member * dimension
                                 : archive.data() + (member - size) * dimension;
        };
        const bool takeAll = cr[i] >= 1.0;
        const auto threshold = static_cast<std::uint32_t>(takeAll ? 0.0 : cr[i] * 0x1.0p32);
        buildTrialRow(row(i), row(picks.pbest[i]), row(picks.r1[i]), row(picks.r2[i]),
                      domain.lower.data(), domain.upper.data(),
                      picks.crossoverWords.data() + i * dimension, threshold, takeAll,
                      picks.jrand[i], f[i], dimension, trials.data() + i * dimension);
    }
}

namespace {

// A setting's value as a user wrote it: 0.11, not 0.110000.
std::string shown(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

}  // namespace

std::string lshadeSettingsError(const LshadeSettings& s, std::uint32_t population) {
    auto unitOpen = [](double x) { return x > 0 && x <= 1; };
    if (s.memorySize < 1)
        return "memorySize " + std::to_string(s.memorySize) + ": allowed: 1 or more";
    if (!unitOpen(s.pbestRate))
        return "pbestRate " + shown(s.pbestRate) + ": allowed: above 0, at most 1";
    if (!(s.archiveRate >= 0 && s.archiveRate <= 1000))
        return "archiveRate " + shown(s.archiveRate) + ": allowed: 0 to 1000";
    if (s.populationPerDimension < 1)
        return "populationPerDimension " + std::to_string(s.populationPerDimension) +
               ": allowed: 1 or more";
    // A trial needs its parent and two other members.
    if (s.finalPopulation < 3)
        return "finalPopulation " + std::to_string(s.finalPopulation) + ": allowed: 3 or more";
    if (population != 0 && population < s.finalPopulation)
        return "population " + std::to_string(population) +
               ": allowed: at least finalPopulation (" + std::to_string(s.finalPopulation) + ")";
    if (!unitOpen(s.initialMemory))
        return "initialMemory " + shown(s.initialMemory) + ": allowed: above 0, at most 1";
    if (!(s.fSpread > 0 && std::isfinite(s.fSpread)))
        return "fSpread " + shown(s.fSpread) + ": allowed: a finite number above 0";
    if (!(s.crSpread >= 0 && std::isfinite(s.crSpread)))
        return "crSpread " + shown(s.crSpread) + ": allowed: a finite number from 0";
    return "";
}

std::uint32_t lshadeInitialPopulation(const RealSearchSetup& setup,
                                      const LshadeSettings& settings) {
    if (setup.population != 0) return std::max(setup.population, settings.finalPopulation);
    const std::uint64_t perDimension =
        std::uint64_t{settings.populationPerDimension} * setup.domain.dimension();
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(perDimension, settings.finalPopulation, UINT32_MAX));
}

LshadeRandom::LshadeRandom(std::uint64_t seed) {
    for (std::uint64_t& word : s) word = splitMix(seed);
}

std::uint64_t LshadeRandom::next() {
    const std::uint64_t result = rotateLeft(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotateLeft(s[3], 45);
    return result;
}

// Both start from a point uniform in the unit disc (by rejection from its
// square) and need no sine, cosine or tangent, which cost more than the rest
// of a trial's draws: Marsaglia's polar method for the normal (one of its two
// values kept, so that the state stays four words), and for the Cauchy the
// ratio of the point's coordinates, the tangent of a uniform angle.
namespace {

struct DiscPoint {
    double x, y, squaredRadius;
};

DiscPoint pointInUnitDisc(LshadeRandom& random) {
    for (;;) {
        const double x = 2.0 * random.uniform() - 1.0;
        const double y = 2.0 * random.uniform() - 1.0;
        const double squaredRadius = x * x + y * y;
        if (squaredRadius < 1.0 && x != 0.0) return {x, y, squaredRadius};
    }
}

}  // namespace

double LshadeRandom::normal() {
    const DiscPoint p = pointInUnitDisc(*this);
    return p.x * std::sqrt(-2.0 * std::log(p.squaredRadius) / p.squaredRadius);
}

double LshadeRandom::cauchy() {
    const DiscPoint p = pointInUnitDisc(*this);
    return p.y / p.x;
}

Lshade::Lshade(const RealSearchSetup& setup, const LshadeSettings& settings)
    : setup_(setup),
      settings_(settings),
      dimension_(setup.domain.dimension()),
      initialPopulation_(lshadeInitialPopulation(setup, settings)) {
    if (setup_.evaluationBudget == 0) setup_.evaluationBudget = 1;
    state_.random = LshadeRandom(setup.seed);
    state_.memoryF.assign(settings.memorySize, settings.initialMemory);
    state_.memoryCr.assign(settings.memorySize, settings.initialMemory);
    state_.bestValue = std::numeric_limits<double>::quiet_NaN();
    state_.meanValue = std::numeric_limits<double>::quiet_NaN();
    drawInitialRows();
}

std::uint32_t Lshade::archiveSize() const {
    return static_cast<std::uint32_t>(state_.archive.size() / dimension_);
}

void Lshade::drawInitialRows() {
    const RealDomain& domain = setup_.domain;
    state_.trials.resize(std::size_t{initialPopulation_} * dimension_);
    for (std::size_t k = 0; k < state_.trials.size(); ++k) {
        const std::size_t j = k % dimension_;
        // Weighted bounds rather than lower + u x width, which overflows
        // for a domain wider than the largest double.
        const double u = state_.random.uniform();
        state_.trials[k] = std::clamp((1.0 - u) * domain.lower[j] + u * domain.upper[j],
                                      domain.lower[j], domain.upper[j]);
    }
    state_.trialF.clear();
    state_.trialCr.clear();
    state_.trialsPending = true;
}

std::span<const double> Lshade::ask() {
    if (!state_.trialsPending) {
        buildTrials();
        state_.trialsPending = true;
    }
    return state_.trials;
}

// The draws of one member's trial come in a fixed order (slot, CR, F, pbest,
// r1, r2, the component always crossed, then one word per two components),
// so that another engine can read the same values from the same generator.
void Lshade::buildTrials() {
    LshadeState& st = state_;
    LshadeRandom& random = st.random;
    const std::uint32_t size = st.size;
    const std::uint32_t archived = archiveSize();
    // At least two candidates, as SHADE's least p of 2/N: with one, every
    // trial of a small population is pulled towards the same member.
    const auto pbestCount = static_cast<std::uint32_t>(
        std::clamp<double>(std::round(settings_.pbestRate * size), 2.0, static_cast<double>(size)));
    const std::vector<std::uint32_t> leaders = bestMembers(pbestCount);
    st.trialF.resize(size);
    st.trialCr.resize(size);
    LshadeTrialPicks& picks = picks_;
    picks.pbest.resize(size);
    picks.r1.resize(size);
    picks.r2.resize(size);
    picks.jrand.resize(size);
    // One word more for an odd dimension: words are drawn two components
    // at a time.
    picks.crossoverWords.resize(std::size_t{size} * dimension_ + 1);
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint32_t slot = random.below(settings_.memorySize);
        double cr = 0;
        if (st.memoryCr[slot] != terminalCr) {
            cr = std::clamp(st.memoryCr[slot] + settings_.crSpread * random.normal(), 0.0, 1.0);
        }
        double f = 0;
        do {
            f = st.memoryF[slot] + settings_.fSpread * random.cauchy();
        } while (!(f > 0));
        st.trialF[i] = std::min(f, 1.0);
        st.trialCr[i] = cr;
        picks.pbest[i] = leaders[random.below(pbestCount)];
        std::uint32_t r1 = 0;
        do {
            r1 = random.below(size);
        } while (r1 == i);
        std::uint32_t r2 = 0;
        do {
            r2 = random.below(size + archived);
        } while (r2 == i || r2 == r1);
        picks.r1[i] = r1;
        picks.r2[i] = r2;
        picks.jrand[i] = random.below(dimension_);
        std::uint32_t* words = picks.crossoverWords.data() + std::size_t{i} * dimension_;
        for (std::uint32_t j = 0; j < dimension_; j += 2) {
            const std::uint64_t word = random.next();
            words[j] = static_cast<std::uint32_t>(word);
            words[j + 1] = static_cast<std::uint32_t>(word >> 32);
        }
    }
    st.trials.resize(std::size_t{size} * dimension_);
    if (trialBuilder_) {
        trialBuilder_(st.rows, st.archive, st.trialF, st.trialCr, picks, st.trials);
    } else {
        buildLshadeTrialRows(st.rows, st.archive, setup_.domain, st.trialF, st.trialCr, picks,
                             st.trials);
    }
}

bool Lshade::tell(std::span<const double> values) {
    LshadeState& st = state_;
    if (!st.trialsPending || values.size() * dimension_ != st.trials.size()) return false;
    bool improved = false;
    double sum = 0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        improved |= noteBest(std::span(st.trials).subspan(i * dimension_, dimension_), values[i]);
        if (!std::isnan(values[i])) {
            sum += values[i];
            ++counted;
        }
    }
    st.meanValue =
        counted ? sum / static_cast<double>(counted) : std::numeric_limits<double>::quiet_NaN();
    if (st.populationEvaluated) {
        selectSurvivors(values);
    } else {
        adoptInitialPopulation(values);
    }
    st.evaluations += values.size();
    st.trialsPending = false;
    shrinkPopulation();
    trimArchive();
    return improved;
}

void Lshade::adoptInitialPopulation(std::span<const double> values) {
    state_.size = static_cast<std::uint32_t>(values.size());
    state_.rows = state_.trials;
    state_.values.assign(values.begin(), values.end());
    state_.populationEvaluated = true;
}

void Lshade::selectSurvivors(std::span<const double> values) {
    LshadeState& st = state_;
    std::vector<double>& successF = successF_;
    std::vector<double>& successCr = successCr_;
    std::vector<double>& gains = gains_;
    successF.clear();
    successCr.clear();
    gains.clear();
    const bool archiving = settings_.archiveRate > 0;
    for (std::uint32_t i = 0; i < st.size; ++i) {
        const double trialValue = values[i];
        const double parentValue = st.values[i];
        if (better(parentValue, trialValue)) continue;
        double* row = st.rows.data() + std::size_t{i} * dimension_;
        if (better(trialValue, parentValue)) {
            if (archiving) st.archive.insert(st.archive.end(), row, row + dimension_);
            // A parent of NaN or infinite value gives no finite gain to
            // weigh the success by.
            const double gain = rankKey(parentValue) - trialValue;
            if (std::isfinite(gain)) {
                successF.push_back(st.trialF[i]);
                successCr.push_back(st.trialCr[i]);
                gains.push_back(gain);
            }
        }
        std::memcpy(row, st.trials.data() + std::size_t{i} * dimension_,
                    dimension_ * sizeof(double));
        st.values[i] = trialValue;
    }
    if (!gains.empty()) updateMemories(successF, successCr, gains);
}

void Lshade::updateMemories(std::span<const double> successF, std::span<const double> successCr,
                            std::span<const double> gains) {
    LshadeState& st = state_;
    // Gains scaled by the largest before they are summed: the sum of finite
    // gains near the largest double would overflow, and the slot become NaN.
    const double largestGain = *std::max_element(gains.begin(), gains.end());
    std::vector<double> weights(gains.size());
    for (std::size_t k = 0; k < gains.size(); ++k) weights[k] = gains[k] / largestGain;
    const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
    for (double& weight : weights) weight /= total;
    const std::uint32_t k = st.memoryIndex;
    st.memoryF[k] = weightedLehmerMean(successF, weights);
    // Once only CR = 0 succeeds in a slot, the slot stays at 0: the search
    // has settled into changing one component at a time.
    const double largestCr = *std::max_element(successCr.begin(), successCr.end());
    if (st.memoryCr[k] == terminalCr || largestCr == 0) {
        st.memoryCr[k] = terminalCr;
    } else {
        st.memoryCr[k] = weightedLehmerMean(successCr, weights);
    }
    st.memoryIndex = (k + 1) % settings_.memorySize;
}

void Lshade::shrinkPopulation() {
    LshadeState& st = state_;
    const double spent = static_cast<double>(std::min(st.evaluations, setup_.evaluationBudget)) /
                         static_cast<double>(setup_.evaluationBudget);
    const double planned =
        static_cast<double>(initialPopulation_) -
        static_cast<double>(initialPopulation_ - settings_.finalPopulation) * spent;
    const auto target = static_cast<std::uint32_t>(std::clamp<double>(
        std::round(planned), settings_.finalPopulation, static_cast<double>(st.size)));
    if (target >= st.size) return;
    std::vector<bool> keep(st.size, false);
    for (const std::uint32_t member : bestMembers(target)) keep[member] = true;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < st.size; ++i) {
        if (!keep[i]) continue;
        if (kept != i) {
            std::memcpy(st.rows.data() + std::size_t{kept} * dimension_,
                        st.rows.data() + std::size_t{i} * dimension_, dimension_ * sizeof(double));
            st.values[kept] = st.values[i];
        }
        ++kept;
    }
    st.size = target;
    st.rows.resize(std::size_t{target} * dimension_);
    st.values.resize(target);
}

// Archived parents beyond the capacity leave at random, the newest as likely
// as the oldest.
void Lshade::trimArchive() {
    LshadeState& st = state_;
    const auto capacity = static_cast<std::uint32_t>(std::round(settings_.archiveRate * st.size));
    std::uint32_t count = archiveSize();
    while (count > capacity) {
        const std::uint32_t gone = st.random.below(count);
        --count;
        std::memmove(st.archive.data() + std::size_t{gone} * dimension_,
                     st.archive.data() + std::size_t{count} * dimension_,
                     dimension_ * sizeof(double));
    }
    st.archive.resize(std::size_t{count} * dimension_);
}

bool Lshade::noteBest(std::span<const double> row, double value) {
    LshadeState& st = state_;
    if (st.best.empty()) {
        st.best.assign(row.begin(), row.end());
        st.bestValue = value;
        return !std::isnan(value);
    }
    if (!better(value, st.bestValue)) return false;
    std::copy(row.begin(), row.end(), st.best.begin());
    st.bestValue = value;
    return true;
}

// The count best members, best first; equal values in member order, so that
// the order is one and the same whatever sort produced it.
std::vector<std::uint32_t> Lshade::bestMembers(std::uint32_t count) const {
    std::vector<std::uint32_t> order(state_.size);
    std::iota(order.begin(), order.end(), 0u);
    const std::vector<double>& values = state_.values;
    std::partial_sort(order.begin(), order.begin() + count, order.end(),
                      [&](std::uint32_t a, std::uint32_t b) {
                          const double ka = rankKey(values[a]);
                          const double kb = rankKey(values[b]);
                          return ka < kb || (ka == kb && a < b);
                      });
    order.resize(count);
    return order;
}

// A migrant takes the place of the worst member, and only when it is
// better: the best members, which current-to-pbest steers by, stay, the
// population keeps the size its reduction plans, and a migrant no better
// than everything here adds nothing the population lacks.
bool Lshade::offerImmigrant(std::span<const double> row, double value) {
    LshadeState& st = state_;
    if (st.trialsPending || !st.populationEvaluated || row.size() != dimension_ ||
        !inside(row, setup_.domain)) {
        return false;
    }
    std::uint32_t worst = 0;
    for (std::uint32_t i = 1; i < st.size; ++i) {
        if (!better(st.values[i], st.values[worst])) worst = i;
    }
    if (!better(value, st.values[worst])) return false;
    std::copy(row.begin(), row.end(), st.rows.begin() + std::size_t{worst} * dimension_);
    st.values[worst] = value;
    noteBest(row, value);
    return true;
}

std::vector<std::uint8_t> Lshade::saveState() const {
    const LshadeState& st = state_;
    std::vector<std::uint8_t> bytes;
    ByteWriter out(bytes);
    out.u32(stateMagic);
    out.u32(stateVersion);
    out.u32(dimension_);
    out.u32(settings_.memorySize);
    for (const std::uint64_t word : st.random.s) out.u64(word);
    out.u64(st.evaluations);
    out.u32(st.memoryIndex);
    out.f64s(st.memoryF);
    out.f64s(st.memoryCr);
    out.u32(st.size);
    out.f64s(st.rows);
    out.f64s(st.values);
    out.u32(archiveSize());
    out.f64s(st.archive);
    out.u32((st.populationEvaluated ? 1u : 0u) | (st.trialsPending ? 2u : 0u));
    if (st.trialsPending) {
        out.u32(static_cast<std::uint32_t>(st.trials.size() / dimension_));
        out.f64s(st.trials);
        out.u32(static_cast<std::uint32_t>(st.trialF.size()));
        out.f64s(st.trialF);
        out.f64s(st.trialCr);
    }
    out.u32(st.best.empty() ? 0u : 1u);
    out.f64s(st.best);
    out.f64(st.bestValue);
    out.f64(st.meanValue);
    return bytes;
}

namespace {

// Reads count rows of width values, refusing a count the bytes cannot hold
// before making room for it.
bool readRows(ByteReader& in, std::uint32_t count, std::uint32_t width, std::vector<double>& rows) {
    const std::uint64_t values = std::uint64_t{count} * width;
    if (!in.ok() || values > in.remaining() / sizeof(double)) return false;
    rows.resize(values);
    in.f64s(rows);
    return in.ok();
}

}  // namespace

bool Lshade::restoreState(std::span<const std::uint8_t> bytes) {
    ByteReader in(bytes);
    if (in.u32() != stateMagic || in.u32() != stateVersion || in.u32() != dimension_ ||
        in.u32() != settings_.memorySize) {
        return false;
    }
    LshadeState st;
    for (std::uint64_t& word : st.random.s) word = in.u64();
    st.evaluations = in.u64();
    st.memoryIndex = in.u32();
    if (!readRows(in, settings_.memorySize, 1, st.memoryF) ||
        !readRows(in, settings_.memorySize, 1, st.memoryCr)) {
        return false;
    }
    st.size = in.u32();
    if (!readRows(in, st.size, dimension_, st.rows) || !readRows(in, st.size, 1, st.values))
        return false;
    if (!readRows(in, in.u32(), dimension_, st.archive)) return false;
    const std::uint32_t flags = in.u32();
    if (flags > 3) return false;
    st.populationEvaluated = (flags & 1) != 0;
    st.trialsPending = (flags & 2) != 0;
    if (st.trialsPending) {
        if (!readRows(in, in.u32(), dimension_, st.trials)) return false;
        const std::uint32_t tuned = in.u32();
        if (!readRows(in, tuned, 1, st.trialF) || !readRows(in, tuned, 1, st.trialCr)) return false;
    }
    const std::uint32_t hasBest = in.u32();
    if (hasBest > 1 || !readRows(in, hasBest, dimension_, st.best)) return false;
    st.bestValue = in.f64();
    st.meanValue = in.f64();
    if (!in.ok() || in.remaining() != 0 || !stateFits(st)) return false;
    state_ = std::move(st);
    return true;
}

// Whether a state read back is one this core could have reached: sizes that
// agree with each other and the settings, parameters in their ranges, rows
// inside the domain.
bool Lshade::stateFits(const LshadeState& st) const {
    const auto& s = st.random.s;
    if ((s[0] | s[1] | s[2] | s[3]) == 0) return false;
    if (st.memoryIndex >= settings_.memorySize) return false;
    for (const double f : st.memoryF) {
        if (!(f > 0 && f <= 1)) return false;
    }
    for (const double cr : st.memoryCr) {
        if (!(cr == terminalCr || (cr >= 0 && cr <= 1))) return false;
    }
    if (st.populationEvaluated) {
        if (st.size < settings_.finalPopulation || st.size > initialPopulation_) return false;
    } else if (st.size != 0 || !st.archive.empty() || !st.trialsPending) {
        return false;
    }
    const auto capacity = static_cast<std::size_t>(std::round(settings_.archiveRate * st.size));
    if (st.archive.size() > capacity * dimension_) return false;
    if (st.trialsPending) {
        const std::size_t trialRows = st.populationEvaluated ? st.size : initialPopulation_;
        const std::size_t tuned = st.populationEvaluated ? st.size : 0;
        if (st.trials.size() != trialRows * dimension_ || st.trialF.size() != tuned) return false;
        for (std::size_t i = 0; i < tuned; ++i) {
            if (!(st.trialF[i] > 0 && st.trialF[i] <= 1)) return false;
            if (!(st.trialCr[i] >= 0 && st.trialCr[i] <= 1)) return false;
        }
    }
    if (st.best.empty() == st.populationEvaluated) return false;
    const RealDomain& domain = setup_.domain;
    return inside(st.rows, domain) && inside(st.archive, domain) && inside(st.trials, domain) &&
           inside(st.best, domain);
}
