// The hot loops of the host are compiled twice, for AVX2 and for the plain
// x86-64 the portable build targets, and the loader picks the version the CPU
// runs: the build stays portable while a CPU with AVX2 gets twice the lanes.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ARCHIPEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ARCHIPEL_VECTOR_CLONES
#endif

// Hand-written AVX2 loops, for the few places where the compiler's own
// vectors leave much undone: each is taken only where the CPU runs AVX2
// (cpuRunsAvx2, asked at run time) and has a plain way with the same values
// beside it.
#if defined(__x86_64__) && defined(__GNUC__)
#define ARCHIPEL_AVX2_LANES 1
#define ARCHIPEL_AVX2 __attribute__((target("avx2")))
inline bool cpuRunsAvx2() {
    return __builtin_cpu_supports("avx2");
}
#else
#define ARCHIPEL_AVX2_LANES 0
inline bool cpuRunsAvx2() {
    return false;
}
#endif
