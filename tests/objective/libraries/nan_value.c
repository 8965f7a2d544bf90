/* NaN for every row whose first variable is negative. */
#include <archipel/objective.h>
#include <math.h>

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    for (uint32_t i = 0; i < rows; ++i) {
        values[i] = x[i * dimension] < 0.0f ? NAN : 1.0f;
    }
}
