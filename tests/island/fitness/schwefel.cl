// The built-in schwefel as a user fitness (double terms, float running sum).
float fitness(const global float* x, uint dimension) {
    float sum = (float)(418.9829 * (double)dimension);
    for (uint i = 0; i < dimension; ++i) {
        const double v = x[i];
        sum = (float)((double)sum + -(v * sin(sqrt(fabs(v)))));
    }
    return sum;
}
