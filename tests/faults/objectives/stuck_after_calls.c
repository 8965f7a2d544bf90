/* The sphere for its first 20 calls (generations), then a call that never
 * returns: a library stuck in a loop or a wait. */
#include <unistd.h>

#include "archipel/objective.h"

static unsigned calls = 0;

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    if (++calls > 20) {
        for (;;) pause();
    }
    for (uint32_t row = 0; row < rows; ++row) {
        float sum = 0.0f;
        for (uint32_t i = 0; i < dimension; ++i) sum += x[row * dimension + i] * x[row * dimension + i];
        values[row] = sum;
    }
}
