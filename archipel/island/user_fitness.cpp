/*
 * Scores rows of decoded values with the evaluateFitness kernel on the island's device, where
 * lower fitness is better. One path uploads its rows first, the other scores what device memory
 * already holds; both then launch the kernel and wait for the results.
 */
#include "archipel/island/user_fitness.h"

#include <limits>

void DeviceFitnessEvaluator::evaluateRows(const Gene*, const float* values, std::uint32_t rows,
                                          std::uint32_t dimension, float* fitness) {
    ClDevice& device = island_.device;
    // The write need not block, since the blocking read below returns only after it on an in-order
    // queue. For 3 rows of dimension 10 it covers 3 * 10 * 4 = 120 bytes from the buffer's start.
    checkCl(device,
            clEnqueueWriteBuffer(device.command_queue, island_.buffers[memoryBuffer], CL_FALSE, 0,
                                 sizeof(float) * rows * dimension, values, 0, nullptr, nullptr),
            "clEnqueueWriteBuffer");
    island_.launchFitness(rows);
    checkCl(device,
            clEnqueueReadBuffer(device.command_queue, island_.buffers[fitnessBuffer], CL_TRUE, 0,
                                sizeof(float) * rows, fitness, 0, nullptr, nullptr),
            "clEnqueueReadBuffer");
    // A value that never wins stands in for one the device could not give.
    if (device.failed) {
        for (std::uint32_t r = 0; r < rows; ++r)
            fitness[r] = std::numeric_limits<float>::infinity();
        return;
    }
    countNaNAsWorst(fitness, rows);
}

// Nothing is uploaded here, so this must run before evaluateRows overwrites the first rows.
void DeviceFitnessEvaluator::evaluateInitialPopulation(const Gene*, const float*,
                                                       std::uint32_t rows, std::uint32_t,
                                                       float* fitness) {
    island_.launchFitness(rows);
    checkCl(island_.device,
            clEnqueueReadBuffer(island_.device.command_queue, island_.buffers[fitnessBuffer],
                                CL_TRUE, 0, sizeof(float) * rows, fitness, 0, nullptr, nullptr),
            "clEnqueueReadBuffer");
    countNaNAsWorst(fitness, rows);
}
