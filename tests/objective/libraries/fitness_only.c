/* The least an objective defines: archipel_fitness, the first variable. */
#include <archipel/objective.h>

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    for (uint32_t i = 0; i < rows; ++i) values[i] = x[i * dimension];
}
