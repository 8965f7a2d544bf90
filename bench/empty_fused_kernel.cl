// The fused sequence's kernel with its argument list and an empty body:
// launching it costs what the fused sequence's commands cost without work.
kernel void breedGeneration(global const uint* words, global const float* decodedGenes,
                            global uint* chromosomes, global float* memory) {}
