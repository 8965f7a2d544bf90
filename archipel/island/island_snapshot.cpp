/*
 * Turns an island's state at a generation boundary into one run of bytes and back. captureIsland
 * and restoreIsland go through the fields in the same order with nothing in the bytes to name
 * them, so a field added to one side needs its twin on the other, a new size in
 * islandSnapshotFixedSize and a new version. restoreIsland reads into local copies, checks the
 * bytes to their end, lets the breeder accept or refuse its part, and then overwrites the island,
 * the process generator, the position and the log.
 */
#include "archipel/island/island_snapshot.h"

#include <algorithm>
#include <span>
#include <utility>

#include "archipel/ga/rand15.h"
#include "archipel/island/island_log.h"
#include "archipel/messaging/island_report.h"
#include "common/byte_fields.h"

namespace {

constexpr std::uint8_t snapshotMagic[4] = {'A', 'I', 'S', 'L'};
constexpr std::size_t headerBytes = 20;  // magic, version, dimension, population, gene bits
// Three u32 and two values: 12 + 2 x 4 = 20 bytes with floats, 12 + 2 x 8 = 28 with doubles. Both
// must follow putRow, as takeIslandLog checks a row count against them.
constexpr std::size_t rowBytes = 20;
constexpr std::size_t exactRowBytes = 28;

// A real-valued strategy's log keeps its rows' values as doubles (28 bytes
// a row); a GA's as floats.
void putRow(ByteWriter& out, const HistoryRow& row, bool exact) {
    out.u32(row.generation);
    if (exact) {
        out.f64(row.best);
        out.f64(row.mean);
    } else {
        out.f32(static_cast<float>(row.best));
        out.f32(static_cast<float>(row.mean));
    }
    out.u32(row.emigrated);
    out.u32(row.migrantsTaken);
}

HistoryRow takeRow(ByteReader& in, bool exact) {
    HistoryRow row;
    row.generation = in.u32();
    // The bytes don't say which width they use; the flag has to come from the log being restored.
    row.exact = exact;
    row.best = exact ? in.f64() : in.f32();
    row.mean = exact ? in.f64() : in.f32();
    row.emigrated = in.u32();
    row.migrantsTaken = in.u32();
    return row;
}

}  // namespace

void putIslandLog(ByteWriter& out, const IslandLog& log) {
    const IslandRecord& r = log.record;
    out.u64(r.seed);
    for (const std::uint32_t count : {r.generationsRun, r.generationOfBest}) out.u32(count);
    out.f32(r.finalFitness);
    for (const std::uint32_t count : {r.chromosomesSent, r.requestsSent, r.migrantsReceived,
                                      r.migrantsTaken, r.historyRows, r.progressSent}) {
        out.u32(count);
    }
    out.u32(log.lastRowGeneration);
    if (log.exactValues) {
        out.f64(log.lastMean);
    } else {
        out.f32(static_cast<float>(log.lastMean));
    }
    putRow(out, log.sinceLastRow, log.exactValues);
    out.u32(static_cast<std::uint32_t>(log.pendingRows.size()));
    for (const HistoryRow& row : log.pendingRows) putRow(out, row, log.exactValues);
}

// Fills log as it reads, so a false return leaves it partly overwritten; restoreIsland therefore
// passes a copy. log.exactValues must be set beforehand, as it decides whether values are read as
// 8 or 4 bytes. Running out of bytes in the fixed fields is left for the caller to find with
// in.ok().
bool takeIslandLog(ByteReader& in, IslandLog& log, std::string& error) {
    IslandRecord& r = log.record;
    r.seed = in.u64();
    for (std::uint32_t* count : {&r.generationsRun, &r.generationOfBest}) *count = in.u32();
    r.finalFitness = in.f32();
    for (std::uint32_t* count : {&r.chromosomesSent, &r.requestsSent, &r.migrantsReceived,
                                 &r.migrantsTaken, &r.historyRows, &r.progressSent}) {
        *count = in.u32();
    }
    log.lastRowGeneration = in.u32();
    const bool exact = log.exactValues;
    log.lastMean = exact ? in.f64() : in.f32();
    log.sinceLastRow = takeRow(in, exact);
    const std::uint32_t rows = in.u32();
    // A log sends its rows once a batch is full, so fewer are ever pending.
    if (rows >= historyBatchRows) {
        error = "island snapshot: its log holds " + std::to_string(rows) +
                " history rows not sent, a log never more than " +
                std::to_string(historyBatchRows - 1);
        return false;
    }
    // Compared before any pending row is read: 3 float rows need 60 bytes, so 59 left is refused.
    if (std::size_t{rows} * (exact ? exactRowBytes : rowBytes) > in.remaining()) {
        error = "island snapshot: truncated in its log's history rows";
        return false;
    }
    log.pendingRows.resize(rows);
    for (HistoryRow& row : log.pendingRows) row = takeRow(in, exact);
    return true;
}

namespace {

// The header's run against this run's: the first that differs.
std::string headerMismatch(ByteReader& in, const GaParameters& params) {
    const std::span<const std::uint8_t> magic = in.bytes(sizeof snapshotMagic);
    if (!std::equal(magic.begin(), magic.end(), snapshotMagic)) {
        return "island snapshot: not an island snapshot (its first bytes are not \"AISL\")";
    }
    const std::uint32_t version = in.u32();
    if (version != islandSnapshotVersion) {
        return "island snapshot: layout version " + std::to_string(version) +
               "; this program reads version " + std::to_string(islandSnapshotVersion);
    }
    // Listed in the order of the snapshot's bytes, since the loop takes one u32 for each entry. A
    // snapshot of dimension 100 in a run of dimension 50 is refused at the first entry. On a full
    // match the reader stands at the generation count, where restoreIsland goes on.
    const struct {
        const char* name;
        std::uint32_t ours;
    } fields[] = {{"dimension", params.dimension},
                  {"population size", params.populationSize},
                  {"gene bits", params.geneBits}};
    for (const auto& field : fields) {
        const std::uint32_t theirs = in.u32();
        if (theirs != field.ours) {
            return std::string("island snapshot: ") + field.name + " " + std::to_string(theirs) +
                   ", this run's is " + std::to_string(field.ours);
        }
    }
    return "";
}

// What a snapshot holds of the island's arrays, read aside so that a bad
// snapshot changes nothing.
struct IslandArrays {
    float firstValue = 0.0f;
    float secondValue = 0.0f;
    std::vector<Gene> firstParent, secondParent, chromosomes;
    std::vector<float> floats, fitness;
};

// The lengths come from the prepared island and not from the bytes, so the header must have
// matched and state's arrays must be allocated first.
void takeArrays(ByteReader& in, IslandArrays& arrays, const IslandState& state) {
    arrays.firstValue = in.f32();
    arrays.secondValue = in.f32();
    arrays.firstParent.resize(state.firstParent.size());
    arrays.secondParent.resize(state.secondParent.size());
    arrays.chromosomes.resize(state.chromosomes.size());
    arrays.floats.resize(state.floats.size());
    arrays.fitness.resize(state.fitness.size());
    for (auto* genes : {&arrays.firstParent, &arrays.secondParent, &arrays.chromosomes}) {
        in.array(std::span<Gene>(*genes));
    }
    for (auto* values : {&arrays.floats, &arrays.fitness}) in.array(std::span<float>(*values));
}

// Swaps need no memory and can't fail halfway. They also exchange the buffers, so a pointer taken
// earlier from state's vectors no longer points into the island's arrays.
void commitArrays(IslandArrays& arrays, IslandState& state) {
    state.firstValue = arrays.firstValue;
    state.secondValue = arrays.secondValue;
    state.firstParent.swap(arrays.firstParent);
    state.secondParent.swap(arrays.secondParent);
    state.chromosomes.swap(arrays.chromosomes);
    state.floats.swap(arrays.floats);
    state.fitness.swap(arrays.fitness);
}

}  // namespace

std::size_t islandSnapshotFixedSize(const GaParameters& params) {
    const std::size_t dimension = params.dimension;
    const std::size_t genes = std::size_t{params.populationSize} * dimension;
    // 68 is the header's 20, generation 4, countdowns 8, migrants 8, generator 20 and parents'
    // values 8. Each gene of the population takes 4 bytes and its decoded value 4 more. For P =
    // 256 and D = 100: 68 + 800 + 204800 + 1024 = 206692.
    return 68 + 8 * dimension + 8 * genes + 4 * std::size_t{params.populationSize};
}

std::vector<std::uint8_t> captureIsland(IslandState& state, const GaParameters& params,
                                        const IslandPosition& position, const IslandLog* log) {
    const std::vector<std::uint8_t> kept = state.breeder->keptAtBoundary();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(islandSnapshotFixedSize(params) + kept.size() + 8);
    ByteWriter out(bytes);
    out.bytes(snapshotMagic);
    for (const std::uint32_t field :
         {islandSnapshotVersion, params.dimension, params.populationSize, params.geneBits,
          position.generation}) {
        out.u32(field);
    }
    out.i32(position.countdowns.migration);
    out.i32(position.countdowns.stagnation);
    out.u64(position.migrantsReceived);
    // The generator is the process's own, not part of state, so nothing may draw between the
    // boundary and this call.
    out.u64(processRandom.counter);
    out.u64(processRandom.output);
    out.u32(processRandom.remaining);
    out.f32(state.firstValue);
    out.f32(state.secondValue);
    for (const auto* genes : {&state.firstParent, &state.secondParent, &state.chromosomes}) {
        out.array(std::span<const Gene>(*genes));
    }
    for (const auto* values : {&state.floats, &state.fitness}) {
        out.array(std::span<const float>(*values));
    }
    out.u32(static_cast<std::uint32_t>(kept.size()));
    out.bytes(kept);
    out.u32(log ? 1u : 0u);
    if (log) putIslandLog(out, *log);
    return bytes;
}

bool restoreIsland(IslandState& state, const GaParameters& params, IslandPosition& position,
                   IslandLog* log, const std::uint8_t* bytes, std::size_t size,
                   std::string& error) {
    if (size < headerBytes) {
        error = "island snapshot: " + std::to_string(size) + " bytes, shorter than its header";
        return false;
    }
    ByteReader in(std::span(bytes, size));
    error = headerMismatch(in, params);
    if (!error.empty()) return false;
    // Comes after the header check, which makes the size computed from params the right one for
    // these bytes, and before the arrays are allocated.
    if (size < islandSnapshotFixedSize(params) + 8) {
        error = "island snapshot: " + std::to_string(size) + " bytes, truncated (a " +
                std::to_string(params.populationSize) + " x " + std::to_string(params.dimension) +
                " island takes at least " + std::to_string(islandSnapshotFixedSize(params) + 8) +
                ")";
        return false;
    }
    IslandPosition at;
    at.generation = in.u32();
    at.countdowns.migration = in.i32();
    at.countdowns.stagnation = in.i32();
    at.migrantsReceived = in.u64();
    Rand15State generator;
    generator.counter = in.u64();
    generator.output = in.u64();
    generator.remaining = in.u32();
    IslandArrays arrays;
    takeArrays(in, arrays, state);
    const std::span<const std::uint8_t> kept = in.bytes(in.u32());
    const std::uint32_t hasLog = in.u32();
    // A copy of the started log keeps what the snapshot lacks, such as exactValues. Without a log
    // to restore, the snapshot's log is still read, into a throwaway, so that the end of the bytes
    // can be checked.
    IslandLog restoredLog = log ? *log : IslandLog{};
    if (!in.ok()) {
        error = "island snapshot: " + std::to_string(size) + " bytes, truncated";
        return false;
    }
    if (generator.remaining > 4 || hasLog > 1) {
        error = "island snapshot: its generator or log field holds a value no snapshot has";
        return false;
    }
    if (log && hasLog == 0) {
        error = "island snapshot: it holds no island log, and this run keeps one";
        return false;
    }
    if (hasLog == 1 && !takeIslandLog(in, restoredLog, error)) return false;
    if (!in.ok() || in.remaining() != 0) {
        error = "island snapshot: " + std::to_string(size) + " bytes, " +
                (in.ok() ? std::to_string(in.remaining()) + " more than its fields"
                         : std::string("truncated"));
        return false;
    }
    // The last step that can refuse, and the first that touches the island: once the breeder has
    // taken its state, the lines below must not fail, or breeder and arrays would come from
    // different generations.
    if (!state.breeder->restoreKeptAtBoundary(kept)) {
        error = "island snapshot: its breeder's state (" + std::to_string(kept.size()) +
                " bytes) is not this run's breeder's";
        return false;
    }
    commitArrays(arrays, state);
    // Preparing the island drew its initial population from this generator; overwriting it makes
    // the next draw the one the captured island would have made.
    processRandom = generator;
    position = at;
    if (log) *log = std::move(restoredLog);
    return true;
}
