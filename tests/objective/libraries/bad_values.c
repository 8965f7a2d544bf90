/* NaN for every row whose first variable is negative, -inf for every row
 * whose first variable is above 2. */
#include <archipel/objective.h>
#include <math.h>

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    for (uint32_t i = 0; i < rows; ++i) {
        const float first = x[i * dimension];
        values[i] = first < 0.0f ? NAN : first > 2.0f ? -INFINITY : 1.0f;
    }
}
