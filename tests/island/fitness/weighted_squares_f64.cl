// The sum of (j + 1) (x_j - 1/3)^2 in double precision, as
// tests/objective/libraries/weighted_squares_f64.c computes it. Its float
// entry gives 1000 more, so that a real strategy which called it would
// record values that are not the objective's.
double fitness_f64(const global double* x, uint dimension) {
    double sum = 0.0;
    for (uint j = 0; j < dimension; ++j) {
        const double d = x[j] - 1.0 / 3.0;
        sum += (double)(j + 1) * d * d;
    }
    return sum;
}

float fitness(const global float* x, uint dimension) {
    double sum = 1000.0;
    for (uint j = 0; j < dimension; ++j) {
        const double d = x[j] - 1.0 / 3.0;
        sum += (double)(j + 1) * d * d;
    }
    return (float)sum;
}
