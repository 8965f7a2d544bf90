// A shifted and rotated ellipsoid for archipel --fitness.
//
// The contract every fitness file keeps:
// - float fitness(const global float* x, uint dimension) is called once per
//   individual, on the island's OpenCL device; x holds that individual's
//   dimension decoded values, each within --min..--max.
// - Smaller is better. NaN never wins (every comparison is strict; archipel
//   counts it as +infinity), so it is a safe answer for an invalid point.
// - It must be deterministic: the server records the values the islands
//   send, and an island compares values computed at different times.
// - Helpers, constants and `constant` tables may sit next to it; `double` is
//   available where the device has cl_khr_fp64.
//
// The optimum is at every x_i = 1.024, away from the centre of the domain,
// and the rotation couples each pair of neighbouring variables, so the
// problem cannot be solved one variable at a time. 1.024 is a point of the
// default grid (4-bit genes over -5.12..5.12), so the optimum value 0 can be
// reached:
//   mpiexec -n 3 archipel --fitness examples/fitness/shifted_rotated.cl \
//       --dimension 6 --generations 3000 --seed 1
// ends with 0 on every island.

constant float optimum = 1.024f;

// cos and sin of 30 degrees: each pair (x_2k, x_2k+1) is turned by it.
constant float turnCos = 0.8660254f;
constant float turnSin = 0.5f;

float fitness(const global float* x, uint dimension) {
    float sum = 0.0f;
    for (uint i = 0; i < dimension; i += 2) {
        const float a = x[i] - optimum;
        const float b = i + 1 < dimension ? x[i + 1] - optimum : 0.0f;
        const float u = turnCos * a - turnSin * b;
        const float v = turnSin * a + turnCos * b;
        // Steeper along one axis of each pair than along the other.
        sum += u * u + 10.0f * v * v;
    }
    return sum;
}
