// A constrained problem with a penalty, for archipel --fitness.
//
// The contract every fitness file keeps:
// - float fitness(const global float* x, uint dimension) is called once per
//   individual, on the island's OpenCL device; x holds that individual's
//   dimension decoded values, each within --min..--max.
// - Smaller is better. NaN never wins (every comparison is strict; archipel
//   counts it as +infinity), so it is a safe answer for an invalid point.
// - It must be deterministic: the server records the values the islands
//   send, and an island compares values computed at different times.
//
// Minimise sum (x_i - 2)^2 subject to sum x_i <= dimension. Unconstrained,
// every x_i would be 2; the constraint holds them to a mean of 1, and the
// optimum is every x_i = 1 with the value dimension. A point that breaks the
// constraint pays 100 per unit of excess: a weight above the constraint's
// multiplier (2) keeps the optimum on the boundary rather than beyond it.
// Over 0..3 with 4-bit genes the grid steps by 0.2, so 1 is a grid point:
//   mpiexec -n 3 archipel --fitness examples/fitness/constrained.cl \
//       --dimension 10 --min 0 --max 3 --generations 2000 --seed 3
// reaches 10; other seeds may stop at 10.08, the nearest feasible grid point
// (one variable at 0.8, one at 1.2). No island ends below 10: no point that
// breaks the constraint wins.

constant float penaltyWeight = 100.0f;

float fitness(const global float* x, uint dimension) {
    float objective = 0.0f;
    float total = 0.0f;
    for (uint i = 0; i < dimension; ++i) {
        const float offset = x[i] - 2.0f;
        objective += offset * offset;
        total += x[i];
    }
    const float excess = total - (float)dimension;
    return excess > 0.0f ? objective + penaltyWeight * excess : objective;
}
