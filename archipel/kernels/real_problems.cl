// The built-in problems in double precision for the real-valued strategies'
// rows on the device (device_real_rows.h): the host's formulas
// (problem.cpp's problemValue) term for term, one chosen by REAL_PROBLEM,
// the order of ProblemId. Sums and products round as the host's do; cos,
// sin, exp and sqrt are the device's.
#if REAL_PROBLEM == 0
double fitness_f64(const global double* x, uint dimension) {
    double sum = 10.0 * dimension;
    for (uint i = 0; i < dimension; ++i) sum += x[i] * x[i] - 10.0 * cos(2.0 * M_PI * x[i]);
    return sum;
}
#elif REAL_PROBLEM == 1
double fitness_f64(const global double* x, uint dimension) {
    double sum = 0.0;
    for (uint i = 0; i < dimension; ++i) sum += x[i] * x[i];
    return sum;
}
#elif REAL_PROBLEM == 2
double fitness_f64(const global double* x, uint dimension) {
    double sum = 0.0;
    for (uint i = 0; i + 1 < dimension; ++i) {
        const double valley = x[i + 1] - x[i] * x[i];
        const double slope = 1.0 - x[i];
        sum += 100.0 * valley * valley + slope * slope;
    }
    return sum;
}
#elif REAL_PROBLEM == 3
double fitness_f64(const global double* x, uint dimension) {
    double squares = 0.0;
    double cosines = 0.0;
    for (uint i = 0; i < dimension; ++i) {
        squares += x[i] * x[i];
        cosines += cos(2.0 * M_PI * x[i]);
    }
    const double n = dimension;
    return 20.0 * (1.0 - exp(-0.2 * sqrt(squares / n))) + M_E - exp(cosines / n);
}
#elif REAL_PROBLEM == 4
double fitness_f64(const global double* x, uint dimension) {
    double squares = 0.0;
    double cosines = 1.0;
    for (uint i = 0; i < dimension; ++i) {
        squares += x[i] * x[i];
        cosines *= cos(x[i] / sqrt((double)i + 1.0));
    }
    return 1.0 + squares / 4000.0 - cosines;
}
#elif REAL_PROBLEM == 5
double fitness_f64(const global double* x, uint dimension) {
    double sum = 418.9829 * dimension;
    for (uint i = 0; i < dimension; ++i) sum -= x[i] * sin(sqrt(fabs(x[i])));
    return sum;
}
#endif
