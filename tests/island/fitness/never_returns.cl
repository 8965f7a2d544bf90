// A fitness that never returns: the loop's condition holds for every number
// (x[0] == x[0]) and the loop writes memory, so no compiler may drop it.
float fitness(const global float* x, uint dimension) {
    float sum = 0.0f;
    for (uint i = 0; x[0] == x[0] || i < dimension; ++i) sum += x[i % dimension];
    return sum;
}
