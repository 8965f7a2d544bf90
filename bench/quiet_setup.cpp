/*
 * Points descriptor 1 at /dev/null around prepareIsland, then restores it and returns its result.
 */
#include "bench/quiet_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "archipel/island/island_setup.h"

bool prepareIslandQuietly(IslandState& state, const GaParameters& params, std::uint64_t seed,
                          const char* kernelFile) {
    std::fflush(stdout);
    const int savedStdout = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    const bool ok = prepareIsland(state, params, 1, seed, kernelFile);
    // Empties stdio's buffer before the restore, or buffered set-up text would reach the real
    // output.
    std::fflush(stdout);
    dup2(savedStdout, 1);
    close(devNull);
    close(savedStdout);
    return ok;
}
