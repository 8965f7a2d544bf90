// A fitness that prints: the driver would write the lines on the job's
// standard output.
float fitness(const global float* x, uint dimension) {
    printf("x0 %f\n", x[0]);
    return x[0] * x[0] + (float)dimension;
}
