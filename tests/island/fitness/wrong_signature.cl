// fitness takes an int count and a writable row: not the function the
// islands call.
float fitness(global float* x, int dimension) {
    return x[0];
}
