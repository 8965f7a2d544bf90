// pagmo2's simple GA run once as a whole process, to be timed beside a whole
// archipel job (bench/peer-speed):
//
//   pagmo_sga_run [seed [island-like|defaults]]   (default: 1 island-like)
//
// Prints "evolve_ms <t> best <f>": the time of the 1000 generations alone
// and the best fitness reached (settings: bench/pagmo_sga.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/pagmo_sga.h"

int main(int argc, char** argv) {
    char* end = nullptr;
    const unsigned long seed = argc > 1 ? std::strtoul(argv[1], &end, 10) : 1;
    if (argc > 3 || (argc > 1 && (*argv[1] == '\0' || *end != '\0' || seed > 0xffffffffUL))) {
        std::fprintf(stderr, "pagmo_sga_run: seed '%s': allowed: a whole number 0 to 4294967295\n",
                     argc > 1 ? argv[1] : "");
        return 2;
    }
    PagmoSettings settings = PagmoSettings::islandLike;
    if (argc > 2) {
        if (std::strcmp(argv[2], pagmoSettingsName(PagmoSettings::pagmoDefaults)) == 0) {
            settings = PagmoSettings::pagmoDefaults;
        } else if (std::strcmp(argv[2], pagmoSettingsName(PagmoSettings::islandLike)) != 0) {
            std::fprintf(stderr, "pagmo_sga_run: settings '%s': allowed: island-like, defaults\n",
                         argv[2]);
            return 2;
        }
    }
    const PagmoSgaRun run = runPagmoSga(static_cast<std::uint32_t>(seed), settings);
    std::printf("evolve_ms %.3f best %.6f\n", 1e3 * run.evolveSeconds, run.bestFitness);
    return 0;
}
