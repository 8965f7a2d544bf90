/* The Rastrigin function as an objective in a shared library, with the
 * built-in problem's arithmetic (rastriginFitness): a float running sum,
 * each term formed in double. */
#include <archipel/objective.h>
#include <math.h>
#include <stddef.h>

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    for (uint32_t i = 0; i < rows; ++i) {
        const float* row = x + (size_t)i * dimension;
        float sum = (float)(dimension * 10u);
        for (uint32_t j = 0; j < dimension; ++j) {
            const double v = row[j];
            sum = (float)((double)sum + (v * v - 10.0 * cos(v * 6.2831853)));
        }
        values[i] = sum;
    }
}
