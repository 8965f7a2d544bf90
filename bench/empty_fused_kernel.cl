// The fused sequence's kernel with its argument list and an empty body:
// launching it costs what the fused sequence's commands cost without work.
kernel void breedGeneration(global const uint* words, global uint* chromosomes, global float* memory,
                            global const uint* dimension, global const float* min,
                            global const float* max, global const float* max_int_value) {}
