// The island's breeding in one kernel, for the fused device sequence: the
// crossover, mutation and decoding of kernels.cl, whose text this follows in
// the program (remainderOf, mixBits, decode_real, MAX_GENE and the
// contraction setting come from there), with the same operations and
// roundings, so that the genes and values equal the three kernels' bit for
// bit. One work-item per gene, as there.
//
// parents holds the first parent's genes, then the second's. A random word
// holds the gene's crossover mask in its low bits (at most 30) and, in bit
// 31, whether the gene's mutation value was the trigger. Parents lie in
// 0..MAX_GENE, so no mask bit above the gene's width reaches the child, the
// trigger bit included.
kernel void breedGeneration(global const uint* restrict parents,
                            global const uint* restrict randomWords,
                            global uint* restrict chromosomes, global float* restrict memory,
                            global const uint* restrict dimension, global const float* restrict min,
                            global const float* restrict max,
                            global const float* restrict max_int_value) {
    const uint gid = (uint)get_global_id(0);
    const uint position = remainderOf(gid, dimension[0]);
    const uint first = parents[position];
    const uint second = parents[dimension[0] + position];
    const uint word = randomWords[gid];
    uint gene = ((first & second) | ((first ^ second) & word)) & MAX_GENE;
    if ((word >> 31) != 0u) {
        gene ^= 1u + mixBits(gid * 16u + gene) % MAX_GENE;
    }
    chromosomes[gid] = gene;
    const decode_real quotient = (decode_real)gene / (decode_real)max_int_value[0];
    const decode_real width = (decode_real)max[0] - (decode_real)min[0];
    memory[gid] = (float)(quotient * width + (decode_real)min[0]);
}
