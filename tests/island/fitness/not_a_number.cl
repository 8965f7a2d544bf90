// NaN for every individual whose first variable is negative, +infinity where
// the second is, else the sphere: selection must skip both kinds.
float fitness(const global float* x, uint dimension) {
    if (x[0] < 0.0f) return NAN;
    if (dimension > 1 && x[1] < 0.0f) return INFINITY;
    float sum = 0.0f;
    for (uint i = 0; i < dimension; ++i) sum += x[i] * x[i];
    return sum;
}
