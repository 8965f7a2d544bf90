// The built-in ackley as a user fitness: double sums, one rounding at the end.
float fitness(const global float* x, uint dimension) {
    double squares = 0.0;
    double cosines = 0.0;
    for (uint i = 0; i < dimension; ++i) {
        const double v = x[i];
        squares += v * v;
        cosines += cos(2.0 * M_PI * v);
    }
    const double n = dimension;
    const double spread = 20.0 * (1.0 - exp(-0.2 * sqrt(squares / n)));
    const double waves = M_E - exp(cosines / n);
    return (float)(spread + waves);
}
