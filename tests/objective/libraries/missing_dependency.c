/* Calls a function that no library loaded with it defines. */
#include <archipel/objective.h>

extern float helper_from_elsewhere(float value);

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    for (uint32_t i = 0; i < rows; ++i) values[i] = helper_from_elsewhere(x[i * dimension]);
}
