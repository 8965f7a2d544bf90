/* A good objective: the sum of squares of (x_j - shift), with shift taken
 * from the argument, and bounds -1 - j .. 2 + j for variable j. */
#include <archipel/objective.h>
#include <stdio.h>
#include <stdlib.h>

static float shift = 0.0f;
static char reason[64] = "";

int archipel_init(uint32_t dimension, const char* argument) {
    if (dimension == 0 || dimension > 100) {
        snprintf(reason, sizeof reason, "dimension %u is not 1..100", dimension);
        return 3;
    }
    shift = strtof(argument, NULL);
    return 0;
}

const char* archipel_last_error(void) {
    return reason;
}

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    for (uint32_t i = 0; i < rows; ++i) {
        double sum = 0.0;
        for (uint32_t j = 0; j < dimension; ++j) {
            const double d = (double)x[i * dimension + j] - shift;
            sum += d * d;
        }
        values[i] = (float)sum;
    }
}

int archipel_bounds(uint32_t dimension, float* lower, float* upper) {
    for (uint32_t j = 0; j < dimension; ++j) {
        lower[j] = -1.0f - (float)j;
        upper[j] = 2.0f + (float)j;
    }
    return 0;
}
