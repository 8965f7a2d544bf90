// Defines a function, but not fitness.
float objective(const global float* x, uint dimension) {
    return x[0];
}
