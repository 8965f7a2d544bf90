// A double entry that never returns: the loop's condition holds for every
// number (x[0] == x[0]) and the loop writes memory, so no compiler may drop
// it.
double fitness_f64(const global double* x, uint dimension) {
    double sum = 0.0;
    for (uint i = 0; x[0] == x[0] || i < dimension; ++i) sum += x[i % dimension];
    return sum;
}
