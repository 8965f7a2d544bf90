/*
 * Draws a job's seed from the system's entropy; the closing mask clears only the top bit.
 */
#include "archipel/ga/job_seed.h"

#include <sys/random.h>

#include <random>

std::uint64_t drawJobSeed() {
    std::uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
        std::random_device device;
        seed = (std::uint64_t{device()} << 32) | device();
    }
    return seed & largestJobSeed;
}
