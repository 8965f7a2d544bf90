// A helper that is fine, then a fitness with an error on line 7.
float twice(float value) {
    return 2.0f * value;
}

float fitness(const global float* x, uint dimension) {
    return twice(x[0]) + undeclared_weight;
}
