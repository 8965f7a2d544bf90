// Island snapshot benchmark: the size of an island's snapshot
// (island_snapshot.h), the time to capture and to restore it, beside the
// time of one of its generations, for the island sizes a checkpoint's cost
// is judged at.
//
//   island_snapshot_bench [repeats]
//
// Each island is set up announcing nothing on the breeder named, runs three
// generations of its own loop (no server) so that its host engine keeps a
// bred fitness and its driver has compiled its kernels, then is captured and
// restored repeats times (default 20); the figures are the medians. The
// generation's time is the median of as many generations of the same
// island, measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archipel/ga/ga_parameters.h"
#include "archipel/island/generation_loop.h"
#include "archipel/island/island_setup.h"
#include "archipel/island/island_snapshot.h"
#include "bench/median_time.h"
#include "tests/support/island_alone.h"

namespace {

struct Island {
    const char* breeder;
    Engine engine;
    std::uint32_t populationSize, dimension;
};

constexpr Island islands[] = {
    {"host", Engine::host, 256, 100},
    {"device", Engine::device, 256, 100},
    {"host", Engine::host, 1024, 1000},
    {"device", Engine::device, 1024, 1000},
};

GaParameters parametersOf(const Island& island) {
    GaParameters params = makeGaParameters();
    params.engine = island.engine;
    params.populationSize = island.populationSize;
    params.dimension = island.dimension;
    params.geneBits = 10;
    params.max_int_value = deriveMaxIntValue(params.geneBits);
    params.kernelFile = ARCHIPEL_KERNEL_FILE;
    return params;
}

bool measure(const Island& island, int repeats) {
    const GaParameters params = parametersOf(island);
    IslandState state;
    if (!prepareIsland(state, params, 1, 1, params.kernelFile.c_str(), nullptr, nullptr)) {
        return false;
    }
    for (int warmUp = 0; warmUp < 3; ++warmUp) evolveIslandAlone(state, params);
    const double generation =
        medianTime<std::micro>(repeats, [&] { evolveIslandAlone(state, params); });
    const IslandPosition position{3u + static_cast<std::uint32_t>(repeats), startCountdowns(params),
                                  0};
    std::vector<std::uint8_t> bytes;
    const double capture = medianTime<std::micro>(
        repeats, [&] { bytes = captureIsland(state, params, position, nullptr); });
    IslandPosition restored;
    std::string error;
    bool ok = true;
    const double restore = medianTime<std::micro>(repeats, [&] {
        ok = ok &&
             restoreIsland(state, params, restored, nullptr, bytes.data(), bytes.size(), error);
    });
    if (!ok) {
        std::fprintf(stderr, "restore failed: %s\n", error.c_str());
        return false;
    }
    std::printf("%-7s %5u x %-5u %11zu %12.1f %12.1f %14.1f %9.3f\n", island.breeder,
                island.populationSize, island.dimension, bytes.size(), capture, restore, generation,
                capture / generation);
    tearDownIsland(state);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::printf("%-7s %13s %11s %12s %12s %14s %9s\n", "breeder", "island", "bytes", "capture(us)",
                "restore(us)", "generation(us)", "capt/gen");
    for (const Island& island : islands) {
        if (!measure(island, repeats)) return 1;
    }
    return 0;
}
