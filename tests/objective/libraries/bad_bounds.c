/* Bounds with the second variable's lower bound above its upper one. */
#include <archipel/objective.h>

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    for (uint32_t i = 0; i < rows; ++i) values[i] = x[i * dimension];
}

int archipel_bounds(uint32_t dimension, float* lower, float* upper) {
    for (uint32_t j = 0; j < dimension; ++j) {
        lower[j] = j == 1 ? 3.0f : 0.0f;
        upper[j] = 1.0f;
    }
    return 0;
}
