// Least-squares fit of a model to measured points, for archipel --fitness.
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
// The data are NIST's Misra1a (Statistical Reference Datasets, dental
// research monomolecular adsorption): 14 points (x, y) and the model
// y = b1 (1 - exp(-b2 x)). The certified solution is b1 = 238.94212918,
// b2 = 5.5015643181e-4, with a residual sum of squares of 0.12455138894.
// One domain holds every variable, so the parameters are scaled into it:
// b1 = 100 x[0], and x[1] = 10 b1 b2 is the curve's initial slope (times
// 10), which the early points fix on their own; b1 and b2 themselves lie
// along a narrow curved valley. The certified point is x = (2.389, 1.315).
// With two variables of 12-bit genes over 0..10 (a grid step of 0.0024) and
// larger islands:
//   mpiexec -n 3 archipel --fitness examples/fitness/data_fit.cl --dimension 2 \
//       --gene-bits 12 --min 0 --max 10 --population 1024 --generations 2000 --seed 1
// the islands end below 0.5, often within a few percent of 0.12455: a GA on
// a grid stops short of the valley's floor, where it stops depends on
// when migrants arrive.

constant float measuredX[14] = {77.6f,  114.9f, 141.1f, 190.8f, 239.9f, 289.0f, 332.8f,
                                378.4f, 434.8f, 477.3f, 536.8f, 593.1f, 689.1f, 760.0f};
constant float measuredY[14] = {10.07f, 14.73f, 17.94f, 23.93f, 29.61f, 35.18f, 40.02f,
                                44.82f, 50.76f, 55.05f, 61.01f, 66.40f, 75.47f, 81.78f};

float fitness(const global float* x, uint dimension) {
    if (dimension < 2) return NAN;
    const double b1 = 100.0 * x[0];
    const double b2 = 0.1 * x[1] / b1;
    double squares = 0.0;
    for (int i = 0; i < 14; ++i) {
        const double residual = measuredY[i] - b1 * (1.0 - exp(-b2 * measuredX[i]));
        squares += residual * residual;
    }
    return (float)squares;
}
