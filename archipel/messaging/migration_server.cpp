#include "archipel/messaging/migration_server.h"

#include <cstdio>

void runServer(int size, const GaParameters& params, float* scratchRow) {
    (void)size; (void)params; (void)scratchRow;
    std::printf("Running server\n");
    std::printf("\n");
}
