// Kernels over a real-valued strategy's rows of doubles (device_real_rows.h).
// The arithmetic is written as the host's (lshade.cpp buildTrialRow), term
// for term and without contraction, so that the device's trials are the
// host's bit for bit.
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#pragma OPENCL FP_CONTRACT OFF

// Member m of the population, or archived row m - size when m >= size.
const global double* memberRow(const global double* rows, const global double* archive,
                               uint size, uint dimension, uint member) {
    return member < size ? rows + (size_t)member * dimension
                         : archive + (size_t)(member - size) * dimension;
}

// One work-item per component of every trial: current-to-pbest/1, the
// midpoint repair and binomial crossover from the picks the host drew.
kernel void buildTrialRows(global const double* rows, global const double* archive,
                           global const double* lower, global const double* upper,
                           global const double* f, global const double* cr,
                           global const uint* pbest, global const uint* r1, global const uint* r2,
                           global const uint* jrand, global const uint* crossoverWords, uint size,
                           uint dimension, global double* trials) {
    const size_t k = get_global_id(0);
    const uint i = (uint)(k / dimension);
    const uint j = (uint)(k % dimension);
    const double x = rows[k];
    const double fi = f[i];
    const double a = memberRow(rows, archive, size, dimension, pbest[i])[j];
    const double b = memberRow(rows, archive, size, dimension, r1[i])[j];
    const double c = memberRow(rows, archive, size, dimension, r2[i])[j];
    double v = x + fi * (a - x) + fi * (b - c);
    v = !(v >= lower[j]) ? 0.5 * lower[j] + 0.5 * x : v;
    v = v > upper[j] ? 0.5 * upper[j] + 0.5 * x : v;
    const bool takeAll = cr[i] >= 1.0;
    const uint threshold = takeAll ? 0u : (uint)(cr[i] * 0x1.0p32);
    const bool take = takeAll || crossoverWords[k] < threshold || j == jrand[i];
    trials[k] = take ? v : x;
}
