// A fitness that reads outside every buffer: address 0, which a CPU driver's
// process cannot read.
float fitness(const global float* x, uint dimension) {
    return ((const global float*)0)[dimension * 7919u] + x[0];
}
