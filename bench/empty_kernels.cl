// The island's kernels with their argument lists and empty bodies: launching
// them costs what the OpenCL commands of a generation cost without any work.
kernel void crossover(global const uint* firstParent, global const uint* secondParent,
                      global uint* chromosomes, global const uint* random_cross,
                      global const uint* dimension) {}

kernel void mutation(global uint* chromosomes, global const uint* random_mutate) {}

kernel void calculateFloats(global const uint* chromosomes, global float* memory,
                            global const float* min, global const float* max,
                            global const float* max_int_value) {}
