// The built-in rastrigin as a user fitness, with the host's double terms and
// float running sum, for the device-versus-host comparison.
float fitness(const global float* x, uint dimension) {
    float sum = (float)(dimension * 10u);
    for (uint i = 0; i < dimension; ++i) {
        const double v = x[i];
        sum = (float)((double)sum + (v * v - 10.0 * cos(v * 6.2831853)));
    }
    return sum;
}
