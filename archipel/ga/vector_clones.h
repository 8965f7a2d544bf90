// The hot loops of the host are compiled twice, for AVX2 and for the plain
// x86-64 the portable build targets, and the loader picks the version the CPU
// runs: the build stays portable while a CPU with AVX2 gets twice the lanes.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ARCHIPEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ARCHIPEL_VECTOR_CLONES
#endif
