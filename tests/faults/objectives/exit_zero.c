/* An objective that ends its process as if the job were done. */
#include <stdlib.h>

#include "archipel/objective.h"

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    (void)x;
    (void)rows;
    (void)dimension;
    (void)values;
    exit(0);
}
