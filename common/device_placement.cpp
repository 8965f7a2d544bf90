/*
 * Lets the processes of a job pick their devices and agree on the outcome. placeDevices picks
 * locally, then finds the lowest rank whose pick failed and shares that rank's message, so that
 * they all return the same error. Only when no pick failed and devices go by local rank are the
 * counts gathered at rank 0, where describeSharedDevices turns them into a warning. Every process
 * must pass the same choice, because it decides which collective steps are taken.
 */
#include "common/device_placement.h"

#include <cstdio>
#include <map>
#include <vector>

#include "common/device_inventory.h"
#include "common/node_place.h"

namespace {

struct NodeLoad {
    int members = 0;
    int devices = 0;
};

void warnOfSharedDevices(const DevicePick& pick, const NodePlace& place, bool usesDevice, int rank,
                         std::string_view program, std::string_view members) {
    const std::int32_t mine[] = {place.nodeLeader, static_cast<std::int32_t>(pick.deviceCount),
                                 usesDevice ? 1 : 0};
    const std::vector<std::int32_t> places = gatherAtRankZero(mine);
    // Other ranks may leave only after the gather, in which they take part.
    if (rank != 0) return;
    const std::string warning = describeSharedDevices(places, members);
    if (!warning.empty()) {
        std::fprintf(stderr, "%.*s: warning: %s\n", static_cast<int>(program.size()),
                     program.data(), warning.c_str());
    }
}

}  // namespace

DevicePlacement placeDevices(const DeviceChoice& choice, int rank, bool usesDevice,
                             std::string_view program, std::string_view members) {
    DevicePlacement placement;
    if (isStandardChoice(choice)) return placement;
    placement.standard = false;
    const NodePlace place = choice.perLocalRank ? findNodePlace(usesDevice) : NodePlace{};
    // A process without a device keeps an empty error and so counts as a success below.
    if (usesDevice) {
        placement.pick = chooseDevice(choice, queryDeviceInventory(), rank, place.localRank);
    }
    const bool failed = !placement.pick.error.empty();
    const int firstFailure = lowestRankWhere(failed);
    if (firstFailure >= 0) {
        const std::string line = "rank " + std::to_string(rank) + ": " + placement.pick.error;
        placement.error = shareText(rank == firstFailure ? line : std::string(), firstFailure);
        return placement;
    }
    if (choice.perLocalRank) {
        warnOfSharedDevices(placement.pick, place, usesDevice, rank, program, members);
    }
    return placement;
}

std::string describeSharedDevices(const std::vector<std::int32_t>& places,
                                  std::string_view members) {
    std::map<int, NodeLoad> nodes;
    for (std::size_t at = 0; at + 2 < places.size(); at += 3) {
        if (places[at + 2] == 0) continue;
        NodeLoad& load = nodes[places[at]];
        ++load.members;
        // Each process of a node overwrites the count, so the last one's stands for the node.
        load.devices = places[at + 1];
    }
    std::string crowded;
    for (const auto& [leader, load] : nodes) {
        // For the places 0,2,1, 0,2,1, 0,2,1, 3,2,1 the node of rank 0 has 3 members on 2 devices
        // and is named; the node of rank 3 has 1 on 2 and is passed over.
        if (load.members <= load.devices) continue;
        if (!crowded.empty()) crowded += "; ";
        crowded += "the node of rank " + std::to_string(leader) + " runs " +
                   std::to_string(load.members) + " " + std::string(members) + " on " +
                   std::to_string(load.devices) + " device" + (load.devices == 1 ? "" : "s");
    }
    if (crowded.empty()) return {};
    return crowded + ", so some of them share a device (--device-per-local-rank)";
}
