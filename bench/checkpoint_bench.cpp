// Checkpoint benchmark: what one checkpoint of a job of 8 islands costs, and
// what share of the run it takes at the default period
// (defaultCheckpointSeconds), for islands of 256 x 100 and 1024 x 1000.
//
//   checkpoint_bench [repeats] [folder]
//
// An island of each size is set up on the host engine and run three
// generations alone; then, repeats times (default 5; the figures are the
// medians):
//   capture  one island's captureIsland and its state message's words, as
//            each island does at once, in parallel with the others;
//   gather   the server's share for 8 islands: each message's words copied
//            as a receive copies them, decoded, and the checkpoint assembled
//            and encoded;
//   write    the file written whole (temporary file, fsync, rename) in
//            folder (default: the working folder).
// The share of the run is (capture + gather + write) / the default period.
// The MPI transfer itself (8 messages of the state's size) is not in the
// figures; over shared memory it moves at several GB/s.
#include <unistd.h>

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
#include "archipel/messaging/checkpoint_exchange.h"
#include "archipel/results/checkpoint_file.h"
#include "archipel/results/record_file.h"
#include "bench/median_time.h"
#include "tests/support/island_alone.h"

namespace {

constexpr int islandCount = 8;

struct Size {
    std::uint32_t populationSize, dimension;
};

constexpr Size sizes[] = {{256, 100}, {1024, 1000}};

GaParameters parametersOf(const Size& size) {
    GaParameters params = makeGaParameters();
    params.engine = Engine::host;
    params.populationSize = size.populationSize;
    params.dimension = size.dimension;
    params.geneBits = 10;
    params.max_int_value = deriveMaxIntValue(params.geneBits);
    params.kernelFile = ARCHIPEL_KERNEL_FILE;
    return params;
}

bool measure(const Size& size, int repeats, const std::string& folder) {
    const GaParameters params = parametersOf(size);
    IslandState state;
    if (!prepareIsland(state, params, 1, 1, params.kernelFile.c_str(), nullptr, nullptr)) {
        return false;
    }
    for (int warmUp = 0; warmUp < 3; ++warmUp) evolveIslandAlone(state, params);
    const IslandPosition position{3, startCountdowns(params), 0};
    std::vector<std::uint32_t> words;
    const double capture = medianTime<std::milli>(repeats, [&] {
        IslandStateMessage message;
        message.generation = position.generation;
        message.state = captureIsland(state, params, position, nullptr);
        words = encodeStateMessage(message);
    });
    std::string file;
    const double gather = medianTime<std::milli>(repeats, [&] {
        JobCheckpoint checkpoint;
        checkpoint.configuration = "benchmark";
        checkpoint.server.dimension = params.dimension;
        for (int island = 0; island < islandCount; ++island) {
            const std::vector<std::uint32_t> received(words.begin(), words.end());
            IslandStateMessage message = decodeStateMessage(received);
            checkpoint.server.fitness.push_back(0.0f);
            checkpoint.server.chromosomeIn.push_back(0);
            checkpoint.server.requestIn.push_back(0);
            checkpoint.server.genes.insert(checkpoint.server.genes.end(), params.dimension, 0);
            checkpoint.islands.push_back({{}, std::move(message.state)});
        }
        file = encodeCheckpoint(checkpoint);
    });
    const std::string path = folder + "/checkpoint_bench.ckpt";
    std::string error;
    const double write = medianTime<std::milli>(repeats, [&] {
        if (error.empty()) error = writeRecordFile(path, file);
    });
    unlink(path.c_str());
    if (!error.empty()) {
        std::fprintf(stderr, "writing %s failed: %s\n", path.c_str(), error.c_str());
        return false;
    }
    const double total = capture + gather + write;
    const double share = total / (defaultCheckpointSeconds * 1000.0) * 100.0;
    std::printf("%d x %4u x %-5u %12zu %11.2f %10.2f %10.2f %10.2f %13.4f%%\n", islandCount,
                size.populationSize, size.dimension, file.size(), capture, gather, write, total,
                share);
    tearDownIsland(state);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string folder = argc > 2 ? argv[2] : ".";
    std::printf("%-18s %12s %11s %10s %10s %10s %14s\n", "job", "file bytes", "capture(ms)",
                "gather(ms)", "write(ms)", "total(ms)", "of 600 s");
    for (const Size& size : sizes) {
        if (!measure(size, repeats, folder)) return 1;
    }
    return 0;
}
