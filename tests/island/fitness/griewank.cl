// The built-in griewank as a user fitness: double sum and product.
float fitness(const global float* x, uint dimension) {
    double squares = 0.0;
    double cosines = 1.0;
    for (uint i = 0; i < dimension; ++i) {
        const double v = x[i];
        squares += v * v;
        cosines *= cos(v / sqrt((double)i + 1.0));
    }
    return (float)(1.0 + squares / 4000.0 - cosines);
}
