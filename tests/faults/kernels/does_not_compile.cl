// The three island kernels' names, but a crossover that the compiler rejects:
// the mask it applies is never declared.
kernel void crossover(global uint* chromosomes) {
    chromosomes[get_global_id(0)] &= undeclaredMask;
}
kernel void mutation(global uint* chromosomes) {}
kernel void calculateFloats(global uint* chromosomes) {}
