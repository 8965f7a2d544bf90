// pagmo2's simple GA run once as a whole process, to be timed beside a whole
// archipel job (bench/peer-speed):
//
//   pagmo_sga_run [seed]   (default: 1)
//
// Prints "evolve_ms <t> best <f>": the time of the 1000 generations alone
// and the best fitness reached.
#include <cstdio>
#include <cstdlib>

#include "bench/pagmo_sga.h"

int main(int argc, char** argv) {
    char* end = nullptr;
    const unsigned long seed = argc > 1 ? std::strtoul(argv[1], &end, 10) : 1;
    if (argc > 2 || (argc > 1 && (*argv[1] == '\0' || *end != '\0' || seed > 0xffffffffUL))) {
        std::fprintf(stderr, "pagmo_sga_run: seed '%s': allowed: a whole number 0 to 4294967295\n",
                     argc > 1 ? argv[1] : "");
        return 2;
    }
    const PagmoSgaRun run = runPagmoSga(static_cast<std::uint32_t>(seed));
    std::printf("evolve_ms %.3f best %.6f\n", 1e3 * run.evolveSeconds, run.bestFitness);
    return 0;
}
