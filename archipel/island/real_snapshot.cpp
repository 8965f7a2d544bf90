/*
 * Writes an island's position, strategy state and optional log as one run of bytes, and reads them
 * back. Both directions walk the same fields in the same order, so a change to one needs the same
 * change in the other and a new layout version. The restore works on local copies and commits the
 * position and log after its last check.
 */
#include "archipel/island/real_snapshot.h"

#include <algorithm>

#include "archipel/island/island_log.h"
#include "archipel/island/island_snapshot.h"
#include "common/byte_fields.h"

namespace {

constexpr std::uint8_t realSnapshotMagic[4] = {'R', 'I', 'S', 'L'};

}  // namespace

std::vector<std::uint8_t> captureRealIsland(const RealStrategy& strategy,
                                            const GaParameters& params,
                                            const IslandPosition& position, const IslandLog* log) {
    std::vector<std::uint8_t> bytes;
    ByteWriter out(bytes);
    out.bytes(realSnapshotMagic);
    for (const std::uint32_t field : {realSnapshotVersion, params.dimension, position.generation}) {
        out.u32(field);
    }
    out.i32(position.countdowns.migration);
    out.i32(position.countdowns.stagnation);
    out.u64(position.migrantsReceived);
    const std::vector<std::uint8_t> state = strategy.saveState();
    // The state's size is the strategy's affair, so its byte count goes first and tells the reader
    // where the log flag begins.
    out.u32(static_cast<std::uint32_t>(state.size()));
    out.bytes(state);
    out.u32(log ? 1u : 0u);
    if (log) putIslandLog(out, *log);
    return bytes;
}

bool restoreRealIsland(RealStrategy& strategy, const GaParameters& params, IslandPosition& position,
                       IslandLog* log, std::span<const std::uint8_t> bytes, std::string& error) {
    ByteReader in(bytes);
    const std::span<const std::uint8_t> magic = in.bytes(sizeof realSnapshotMagic);
    if (!std::equal(magic.begin(), magic.end(), realSnapshotMagic)) {
        error = "real island snapshot: not one (its first bytes are not \"RISL\")";
        return false;
    }
    const std::uint32_t version = in.u32();
    const std::uint32_t dimension = in.u32();
    if (version != realSnapshotVersion || dimension != params.dimension) {
        error = "real island snapshot: version " + std::to_string(version) + ", dimension " +
                std::to_string(dimension) + "; this run reads version " +
                std::to_string(realSnapshotVersion) + ", dimension " +
                std::to_string(params.dimension);
        return false;
    }
    IslandPosition at;
    at.generation = in.u32();
    at.countdowns.migration = in.i32();
    at.countdowns.stagnation = in.i32();
    at.migrantsReceived = in.u64();
    // The inner call reads the count and the outer one then takes that many bytes.
    const std::span<const std::uint8_t> state = in.bytes(in.u32());
    const std::uint32_t hasLog = in.u32();
    // A snapshot with a log is accepted by a run that keeps none: the log is still parsed, then
    // dropped. The reverse is refused, since the run would have no past records to go on from.
    if (!in.ok() || hasLog > 1 || (log && hasLog == 0)) {
        error = "real island snapshot: truncated, or without the log this run keeps";
        return false;
    }
    IslandLog restoredLog = log ? *log : IslandLog{};
    if (hasLog == 1 && !takeIslandLog(in, restoredLog, error)) return false;
    // Bytes left over are refused as well as missing ones.
    if (!in.ok() || in.remaining() != 0) {
        error = "real island snapshot: " + std::to_string(bytes.size()) + " bytes, not its fields";
        return false;
    }
    // Last of the checks, because it changes the strategy in place: once it succeeds, nothing
    // after it can refuse the snapshot.
    if (!strategy.restoreState(state)) {
        error = "real island snapshot: its strategy's state is not this run's strategy's";
        return false;
    }
    position = at;
    if (log) *log = std::move(restoredLog);
    return true;
}
