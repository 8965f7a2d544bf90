// The built-in rosenbrock as a user fitness (double terms, float running sum).
float fitness(const global float* x, uint dimension) {
    float sum = 0.0f;
    for (uint i = 0; i + 1 < dimension; ++i) {
        const double v = x[i];
        const double next = x[i + 1];
        const double valley = next - v * v;
        const double slope = 1.0 - v;
        sum = (float)((double)sum + (100.0 * valley * valley + slope * slope));
    }
    return sum;
}
