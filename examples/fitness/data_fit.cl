// Least-squares fit of a model to measured points, for archipel --fitness.
//
// The contract every fitness file keeps:
// - float fitness(const global float* x, uint dimension) is called once per
//   individual, on the island's OpenCL device; x holds that individual's
//   dimension decoded values, each within its bounds (--bounds FILE, one
//   pair per variable; without it every variable within --min..--max).
// - Smaller is better. NaN never wins (every comparison is strict; archipel
//   counts it as +infinity), so it is a safe answer for an invalid point.
// - It must be deterministic: the server records the values the islands
//   send, and an island compares values computed at different times.
//
// The data are NIST's Misra1a (Statistical Reference Datasets, dental
// research monomolecular adsorption): 14 points (x, y) and the model
// y = b1 (1 - exp(-b2 x)). The certified solution is b1 = 238.94212918,
// b2 = 5.5015643181e-4, with a residual sum of squares of 0.12455138894.
// The GA searches b1 and b2 themselves, each within its own bounds
// (data_fit.bounds.csv beside this file: b1 in 100..400, b2 in 1e-4..1e-3):
//   mpiexec -n 3 archipel --fitness examples/fitness/data_fit.cl \
//       --bounds examples/fitness/data_fit.bounds.csv --dimension 2 \
//       --gene-bits 16 --population 1024 --generations 2000 --seed 1
// both islands end at 0.125560, 0.8 % above the certified 0.12455: the grid
// of 16-bit genes over each parameter's own range reaches the valley's floor
// (with one domain for both, the parameters scaled into it, 0.126 to 0.226).

constant float measuredX[14] = {77.6f,  114.9f, 141.1f, 190.8f, 239.9f, 289.0f, 332.8f,
                                378.4f, 434.8f, 477.3f, 536.8f, 593.1f, 689.1f, 760.0f};
constant float measuredY[14] = {10.07f, 14.73f, 17.94f, 23.93f, 29.61f, 35.18f, 40.02f,
                                44.82f, 50.76f, 55.05f, 61.01f, 66.40f, 75.47f, 81.78f};

float fitness(const global float* x, uint dimension) {
    if (dimension < 2) return NAN;
    const double b1 = x[0];
    const double b2 = x[1];
    double squares = 0.0;
    for (int i = 0; i < 14; ++i) {
        const double residual = measuredY[i] - b1 * (1.0 - exp(-b2 * measuredX[i]));
        squares += residual * residual;
    }
    return (float)squares;
}
