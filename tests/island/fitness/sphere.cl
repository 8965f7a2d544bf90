// The built-in sphere as a user fitness (double terms, float running sum).
float fitness(const global float* x, uint dimension) {
    float sum = 0.0f;
    for (uint i = 0; i < dimension; ++i) {
        const double v = x[i];
        sum = (float)((double)sum + v * v);
    }
    return sum;
}
