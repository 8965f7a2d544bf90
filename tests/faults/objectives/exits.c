/* An objective that ends its process during its first call, with the status
 * --fitness-argument gives (0 without it): as if the job were done, or with
 * the status of a stop that saved. */
#include <stdlib.h>

#include "archipel/objective.h"

static int exitStatus = 0;

int archipel_init(uint32_t dimension, const char* argument) {
    (void)dimension;
    exitStatus = atoi(argument);
    return 0;
}

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    (void)x;
    (void)rows;
    (void)dimension;
    (void)values;
    exit(exitStatus);
}
