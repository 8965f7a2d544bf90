/* An objective in double precision: the sum of (j + 1) (x_j - 1/3)^2, with
 * bounds -2 .. 3. Its float entry gives 1000 more, so that a job which calls
 * it where the double one should be called records values that are not the
 * objective's. */
#include <archipel/objective.h>

static double weightedSquares(const double* x, uint32_t dimension) {
    double sum = 0.0;
    for (uint32_t j = 0; j < dimension; ++j) {
        const double d = x[j] - 1.0 / 3.0;
        sum += (double)(j + 1) * d * d;
    }
    return sum;
}

void archipel_fitness_f64(const double* x, uint32_t rows, uint32_t dimension, double* values) {
    for (uint32_t i = 0; i < rows; ++i) values[i] = weightedSquares(x + i * dimension, dimension);
}

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    double row[100];
    for (uint32_t i = 0; i < rows; ++i) {
        for (uint32_t j = 0; j < dimension && j < 100; ++j) row[j] = x[i * dimension + j];
        values[i] = (float)(weightedSquares(row, dimension) + 1000.0);
    }
}

int archipel_bounds(uint32_t dimension, float* lower, float* upper) {
    for (uint32_t j = 0; j < dimension; ++j) {
        lower[j] = -2.0f;
        upper[j] = 3.0f;
    }
    return 0;
}
