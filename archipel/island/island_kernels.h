// The places of a device island's kernels and buffers, and where its
// population is evaluated: the vocabulary of island_buffers.h and of the
// device breeders.
#pragma once

#include <CL/cl.h>

#include <array>
#include <cstddef>

// Positions of the kernels in DeviceIsland::program.kernels. A run with a
// user fitness (GaParameters::fitnessFile) has one more, evaluateFitness.
enum IslandKernel : std::size_t {
    crossoverKernel = 0,
    calculateFloatsKernel = 1,
    mutationKernel = 2,
    islandKernelCount,  // the kernels of every run
    fitnessKernel = islandKernelCount,
    kernelCountWithFitness
};

// Positions of the device buffers in DeviceIsland::buffers; what each holds
// is described in island_buffers.cpp.
enum IslandBuffer : std::size_t {
    chromosomesBuffer,
    firstParentBuffer,
    secondParentBuffer,
    randomCrossBuffer,
    randomMutateBuffer,
    dimensionBuffer,
    minBuffer,
    maxBuffer,
    maxIntValueBuffer,
    memoryBuffer,
    islandBufferCount,                  // the buffers of every run
    fitnessBuffer = islandBufferCount,  // only with a user fitness
    bufferCountWithFitness
};

// A device island's buffers, at their IslandBuffer places; null until created.
using IslandBufferHandles = std::array<cl_mem, bufferCountWithFitness>;

// Where a device island's population is evaluated: on the host (the
// built-in problem), or by the user's fitness on the island's device, which
// adds the fitness kernel and buffer.
enum class Evaluation { host, device };
