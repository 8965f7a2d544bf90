/* An objective that prints to standard output as C code does. */
#include <stdio.h>

#include "archipel/objective.h"

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    for (uint32_t i = 0; i < rows; ++i) {
        values[i] = 0.0f;
        for (uint32_t j = 0; j < dimension; ++j) values[i] += x[i * dimension + j] * x[i * dimension + j];
    }
    printf("7.000000 7.000000 \n");
}
