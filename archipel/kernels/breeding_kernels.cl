// The island's breeding kernels. One work-item per gene: populationSize x
// dimension work-items over row-major populations (gene j of individual i at
// i * dimension + j). Each generation runs crossover, mutation and
// calculateFloats in this order on an in-order queue.

// The operators (crossGenes, mutationPattern, decodeGene), MAX_GENE,
// MUTATION_TRIGGER and the decoding's precision come from
// archipel/kernels/operators.h: the build writes the kernel file the programs
// read, kernels.cl, as that header's text followed by this file's, so that
// kernels.cl is complete in itself and the island compiles exactly its bytes.

// x % divisor without a division per work-item: a division keeps the
// device's compiler from turning a kernel into vector code. With magic =
// floor((2^32 - 1) / divisor), magic * divisor lies in 2^32 - divisor ..
// 2^32 - 1, so floor(x * magic / 2^32) is floor(x / divisor) or one less for
// every 32-bit x: one subtraction of the divisor at most corrects the
// remainder. The magic number depends on the divisor alone, so the compiler
// computes it once per work-group. The product is written out in 64 bits
// rather than as mul_hi, which the driver's library builds from 16-bit
// halves.
uint remainderOf(uint x, uint divisor) {
    const uint magic = 0xffffffffu / divisor;
    const uint quotient = (uint)(((ulong)x * magic) >> 32);
    const uint remainder = x - quotient * divisor;
    return remainder >= divisor ? remainder - divisor : remainder;
}

// Bitwise uniform crossover of the two elite parents: where the parents'
// bits agree the child keeps them, elsewhere it takes the bits of the gene's
// random mask. An island holds fewer than 2^32 genes, so a 32-bit index
// holds every work-item's.
kernel void crossover(global const uint* restrict firstParent,
                      global const uint* restrict secondParent, global uint* restrict chromosomes,
                      global const uint* restrict random_cross,
                      global const uint* restrict dimension) {
    const uint gid = (uint)get_global_id(0);
    const uint position = remainderOf(gid, dimension[0]);
    const uint first = firstParent[position];
    const uint second = secondParent[position];
    chromosomes[gid] = crossGenesBy(first, second, random_cross[gid], CROSSOVER);
}

// Mutation: a gene whose random value is MUTATION_TRIGGER is XORed with a
// pattern in 1..MAX_GENE, so it always changes and takes one of the other
// values of its width. The pattern is drawn from the gene's index in the
// population and its current value, so different children (and the same
// child with other values) move a gene to different values. Every gene
// leaves within 0..MAX_GENE.
kernel void mutation(global uint* restrict chromosomes,
                     global const uint* restrict random_mutate) {
    const size_t gid = get_global_id(0);
#if MUTATION_WORDS
    // The host drew each gene's mutation: random_mutate holds mutation words.
    chromosomes[gid] =
        mutateGeneByWord(chromosomes[gid], random_mutate[gid], (uint)gid, MAX_GENE, HASHED_PATTERN);
#else
    chromosomes[gid] = mutateGene(chromosomes[gid], random_mutate[gid], (uint)gid, MAX_GENE);
#endif
}

// Decoding: (gene / max_int_value) * (max - min) + min, formed in double from
// the float operands and rounded to float once, as the host does.
kernel void calculateFloats(global const uint* restrict chromosomes,
                            global float* restrict memory, global const float* restrict min,
                            global const float* restrict max,
                            global const float* restrict max_int_value) {
    const size_t gid = get_global_id(0);
    memory[gid] =
        decodeGene(gridPointOf(chromosomes[gid], GENE_CODE), min[0], max[0], max_int_value[0]);
}

// calculateFloats with each variable's own bounds (a bounds file, or the
// objective's): min and max hold one entry per variable, and gene gid is
// variable gid % dimension's. With every entry the same domain the values
// are calculateFloats' bit for bit.
kernel void calculateFloatsInBounds(global const uint* restrict chromosomes,
                                    global float* restrict memory,
                                    global const float* restrict min,
                                    global const float* restrict max,
                                    global const float* restrict max_int_value,
                                    global const uint* restrict dimension) {
    const size_t gid = get_global_id(0);
    const size_t variable = gid % dimension[0];
    memory[gid] = decodeGene(gridPointOf(chromosomes[gid], GENE_CODE), min[variable], max[variable],
                             max_int_value[0]);
}
