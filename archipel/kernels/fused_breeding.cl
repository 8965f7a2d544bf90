// The island's breeding in one kernel, for the fused device sequence: the
// crossover, mutation and decoding of kernels.cl through the same operators
// (archipel/kernels/operators.h, which kernels.cl holds and which the island
// puts again, behind its include guard, before this kernel for a kernel file
// without it), so that the genes and values equal the three kernels' bit for
// bit.

// The decoded value of every 16-bit gene by calculateFloats' operations,
// launched once at set-up over 65536 work-items: breedGeneration then loads
// a child's value where it would divide in double precision, which costs a
// vector unit more than the load. The table holds every gene of the widest
// width whatever MAX_GENE is, so that no MAX_GENE a kernel file sets can
// take the load past its end.
#define DECODED_GENE_MASK 0xffffu

kernel void decodeGeneTable(global float* restrict decodedGenes, global const float* restrict min,
                            global const float* restrict max,
                            global const float* restrict max_int_value) {
    const uint gene = (uint)get_global_id(0);
    decodedGenes[gene] = decodeGene(gridPointOf(gene, GENE_CODE), min[0], max[0], max_int_value[0]);
}

// The range is two-dimensional, dimension x populationSize: work-item (j, i)
// breeds gene j of individual i, at i * dimension + j as there. Knowing its
// position, a work-item needs no remainder, and neighbouring work-items read
// neighbouring parent words, which the device's compiler loads as vectors.
//
// The words are the generation's inputs in one buffer: a random word for
// each gene, then a parent word for each position (after the random words,
// so that these start where the buffer does, aligned for vector loads), laid
// out as operators.h defines them (PARENT_WORD_SHIFT, TRIGGER_BIT): only the
// bits within MAX_GENE of a parent reach the child, whose gene is masked to
// them, and the mask's bits above MAX_GENE, the trigger bit among them,
// fall to the same mask.
uint breedGene(global const uint* restrict words, uint position, uint dimension, uint gid) {
    const uint pair = words[(uint)get_global_size(1) * dimension + position];
    const uint first = pair & PARENT_GENE_MASK;
    const uint second = pair >> PARENT_WORD_SHIFT;
    const uint word = words[gid];
    uint gene = crossGenesBy(first, second, word, CROSSOVER) & MAX_GENE;
#if MUTATION_WORDS
    // The word's low bits are the mask, the mutation word lies above them.
    gene ^= mutationOfWord(word >> MUTATION_WORD_SHIFT, gid, gene, MAX_GENE, HASHED_PATTERN);
#else
    if ((word >> TRIGGER_BIT) != 0u) gene ^= mutationPattern(gid, gene, MAX_GENE);
#endif
    return gene;
}

kernel void breedGeneration(global const uint* restrict words,
                            global const float* restrict decodedGenes,
                            global uint* restrict chromosomes, global float* restrict memory) {
    const uint position = (uint)get_global_id(0);
    const uint dimension = (uint)get_global_size(0);
    const uint gid = (uint)get_global_id(1) * dimension + position;
    const uint gene = breedGene(words, position, dimension, gid);
    chromosomes[gid] = gene;
    memory[gid] = decodedGenes[gene & DECODED_GENE_MASK];
}

// breedGeneration for a run with each variable's own bounds (min and max
// hold one entry per variable, as calculateFloatsInBounds takes them): no
// table of one domain, but each child's gene decoded as that kernel decodes
// it, in the bounds of its position's variable.
kernel void breedGenerationInBounds(global const uint* restrict words,
                                    global const float* restrict min,
                                    global const float* restrict max,
                                    global const float* restrict max_int_value,
                                    global uint* restrict chromosomes,
                                    global float* restrict memory) {
    const uint position = (uint)get_global_id(0);
    const uint dimension = (uint)get_global_size(0);
    const uint gid = (uint)get_global_id(1) * dimension + position;
    const uint gene = breedGene(words, position, dimension, gid);
    chromosomes[gid] = gene;
    memory[gid] = decodeGene(gridPointOf(gene, GENE_CODE), min[position], max[position],
                             max_int_value[0]);
}
